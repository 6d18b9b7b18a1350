// Plain files of fixed-length records with no header, over DOS handles. Every call answers 0 or
// an error code: a DOS error, 100 for a short read, 101 for a short write.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"

namespace ormb::config {

constexpr std::uint16_t kShortRead = 100;
constexpr std::uint16_t kShortWrite = 101;

class RecordFile {
public:
    explicit RecordFile(std::uint32_t record_size) : record_size_(record_size) {}
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Creates the file empty, replacing one of that name, and keeps it open.
    std::uint16_t Create(std::string_view path);
    std::uint16_t Open(std::string_view path, std::uint8_t open_mode);
    std::uint16_t Close();
    // Makes what was written durable.
    std::uint16_t Commit();
    bool is_open() const { return handle_ != dos::kNoHandle; }
    const std::string& path() const { return path_; }

    // Whole records in the file; a trailing partial record does not count.
    std::uint16_t Count(std::uint32_t& records);
    std::uint16_t Read(std::uint32_t n, void* record);
    std::uint16_t Write(std::uint32_t n, const void* record);
    // Makes the file hold `records` whole records: it is cut after them, or the missing ones
    // are written after the last whole record, each made by `make` (zero bytes without one).
    // All or nothing: a growth that fails is cut back to the records the file had.
    using RecordMaker = std::function<void(std::uint32_t n, void* record)>;
    std::uint16_t Resize(std::uint32_t records, const RecordMaker& make = {});

    template <typename Record>
    std::uint16_t ReadRecord(std::uint32_t n, Record& r) {
        if (record_size_ != sizeof r) return dos::kInvalidFunction;
        return Read(n, &r);
    }
    template <typename Record>
    std::uint16_t WriteRecord(std::uint32_t n, const Record& r) {
        if (record_size_ != sizeof r) return dos::kInvalidFunction;
        return Write(n, &r);
    }

private:
    std::uint16_t SeekRecord(std::uint32_t n);
    std::uint16_t Truncate(std::uint32_t records);

    std::uint32_t record_size_;
    dos::Handle handle_ = dos::kNoHandle;
    std::string path_;
};

// The name a replacement is written under first: the last character of the extension becomes
// "$" ("MAKEORMB.DA$"), or ".$$$" is added to a name without one.
std::string TemporaryName(std::string_view path);

// Writes a file of the one record under its temporary name and then puts it in the place of
// `path` in one step, so that a failure leaves the old file as it was and no temporary behind.
// With kCommit the record is on the disk before it takes the old file's place; kNone leaves it to
// the system, for a file that stands only for a program cut short.
enum class Sync { kCommit, kNone };
struct ReplaceResult {
    std::uint16_t error = dos::kOk;  // 0 when the file was replaced, else the first error
    bool in_close = false;           // the error came when the temporary file was closed
};
ReplaceResult ReplaceWithRecord(std::string_view path, const void* record, std::uint32_t size,
                                Sync sync = Sync::kCommit);
template <typename Record>
ReplaceResult ReplaceWithRecord(std::string_view path, const Record& r) {
    return ReplaceWithRecord(path, &r, sizeof r);
}

// Whether a file (not a directory) of that name exists.
bool FileExists(std::string_view path);
// Whether a directory of that name exists; a trailing "\" is allowed.
bool DirectoryExists(std::string_view path);

}  // namespace ormb::config
