/*
 * Reads, writes and resizes files of equal-sized records through one DOS handle, and replaces a
 * one-record file by way of a temporary. Reads and writes turn a record number into a byte offset
 * and seek there first, so calls may come in any order once the file is open. Errors are passed up
 * as codes, not thrown.
 */
#include "config/records/record_file.h"

#include <vector>

namespace ormb::config {

RecordFile::~RecordFile() { Close(); }

std::uint16_t RecordFile::Create(std::string_view path) {
    Close();
    path_ = path;
    return dos::Create(path, 0, handle_);
}

std::uint16_t RecordFile::Open(std::string_view path, std::uint8_t open_mode) {
    Close();
    path_ = path;
    return dos::Open(path, open_mode, handle_);
}

// Closing twice is harmless. The handle is forgotten even when DOS reports an error, so the
// destructor does not close it again.
std::uint16_t RecordFile::Close() {
    if (!is_open()) return dos::kOk;
    const std::uint16_t e = dos::Close(handle_);
    handle_ = dos::kNoHandle;
    return e;
}

std::uint16_t RecordFile::Commit() { return dos::Commit(handle_); }

std::uint16_t RecordFile::Count(std::uint32_t& records) {
    std::uint32_t size = 0;
    // Leaves the file position at the end, which does not matter to Read and Write, as they seek
    // for themselves.
    if (auto e = dos::Seek(handle_, 0, dos::SeekOrigin::kEnd, size)) return e;
    records = size / record_size_;
    return dos::kOk;
}

std::uint16_t RecordFile::SeekRecord(std::uint32_t n) {
    // Multiplied in 64 bits because dos::Seek takes a signed 32-bit offset: with 592-byte records,
    // 3627506 is the last number accepted and 3627507 is refused instead of wrapping.
    const std::uint64_t offset = std::uint64_t{n} * record_size_;
    if (offset > INT32_MAX) return dos::kAccessDenied;
    std::uint32_t position = 0;
    return dos::Seek(handle_, static_cast<std::int32_t>(offset), dos::SeekOrigin::kStart, position);
}

std::uint16_t RecordFile::Read(std::uint32_t n, void* record) {
    if (auto e = SeekRecord(n)) return e;
    std::uint32_t done = 0;
    if (auto e = dos::Read(handle_, record, record_size_, done)) return e;
    return done == record_size_ ? std::uint16_t{dos::kOk} : kShortRead;
}

std::uint16_t RecordFile::Write(std::uint32_t n, const void* record) {
    if (auto e = SeekRecord(n)) return e;
    std::uint32_t done = 0;
    if (auto e = dos::Write(handle_, record, record_size_, done)) return e;
    // A write can succeed and still store fewer bytes, as DOS does on a full disk, so the count is
    // checked too.
    return done == record_size_ ? std::uint16_t{dos::kOk} : kShortWrite;
}

std::uint16_t RecordFile::Resize(std::uint32_t records, const RecordMaker& make) {
    std::uint32_t had = 0;
    if (auto e = Count(had)) return e;
    if (records == had) return dos::kOk;
    if (records < had) return Truncate(records);
    // One buffer serves all new records and is not cleared between them, so `make` must set every
    // byte that may differ. Growing from 3 to 5 writes records 3 and 4.
    std::vector<std::uint8_t> record(record_size_, 0);
    for (std::uint32_t n = had; n < records; ++n) {
        if (make) make(n, record.data());
        if (auto e = Write(n, record.data())) {
            // The result of the cut is dropped, so the caller gets the error that stopped the
            // growth.
            Truncate(had);
            return e;
        }
    }
    return dos::kOk;
}

std::uint16_t RecordFile::Truncate(std::uint32_t records) {
    if (auto e = SeekRecord(records)) return e;
    std::uint32_t done = 0;
    // In DOS a write of zero bytes sets the file's length to the current position.
    return dos::Write(handle_, nullptr, 0, done);
}

std::string TemporaryName(std::string_view path) {
    std::string name(path);
    const std::size_t slash = name.find_last_of("\\:");
    // The search starts after the last "\" or ":", so a dot in a directory name is not taken for
    // an extension. The temporary stays in the target's directory.
    const std::size_t dot = name.find('.', slash == std::string::npos ? 0 : slash + 1);
    if (dot == std::string::npos) return name + ".$$$";
    if (dot + 1 == name.size()) return name + "$$$";
    name.back() = '$';
    return name;
}

ReplaceResult ReplaceWithRecord(std::string_view path, const void* record, std::uint32_t size, Sync sync) {
    const std::string temporary = TemporaryName(path);
    RecordFile file(size);
    ReplaceResult r;
    r.error = file.Create(temporary);
    if (r.error == dos::kOk) r.error = file.Write(0, record);
    if (r.error == dos::kOk && sync == Sync::kCommit) r.error = file.Commit();
    // Closed whatever happened before, so the temporary is no longer open when it is renamed or
    // deleted. A close error counts only if nothing failed earlier.
    const std::uint16_t closed = file.Close();
    if (r.error == dos::kOk && closed != dos::kOk) r = {closed, true};
    if (r.error == dos::kOk) r.error = dos::ReplaceFile(temporary, path);
    if (r.error != dos::kOk) dos::Delete(temporary);
    return r;
}

bool FileExists(std::string_view path) {
    std::uint16_t attributes = 0;
    return dos::GetAttributes(path, attributes) == dos::kOk && (attributes & dos::attr::kDirectory) == 0;
}

bool DirectoryExists(std::string_view path) {
    // One trailing "\" is dropped, "C:\QX30\" becoming "C:\QX30", but "\" and "C:\" are kept
    // because there it names the root.
    if (path.size() > 1 && path.back() == '\\' && path[path.size() - 2] != ':') path.remove_suffix(1);
    std::uint16_t attributes = 0;
    return dos::GetAttributes(path, attributes) == dos::kOk && (attributes & dos::attr::kDirectory) != 0;
}

}  // namespace ormb::config
