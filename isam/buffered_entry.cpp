#include "isam/buffered_entry.h"

namespace ormb::isam {

std::uint16_t BufferedDosEntry::Track(dos::Handle handle) {
    auto file = std::make_unique<dos::BufferedFile>(handle, capacity_);
    if (auto e = file->Start()) {
        dos::Close(handle);
        return e;
    }
    files_[handle] = OpenFile{std::move(file), 0};
    return dos::kOk;
}

BufferedDosEntry::OpenFile* BufferedDosEntry::Find(dos::Handle handle) {
    auto it = files_.find(handle);
    return it == files_.end() ? nullptr : &it->second;
}

std::uint16_t BufferedDosEntry::Create(std::string_view path, dos::Handle& handle) {
    if (auto e = DosEntry::Create(path, handle)) return e;
    return Track(handle);
}

std::uint16_t BufferedDosEntry::Open(std::string_view path, std::uint8_t mode, dos::Handle& handle) {
    if (auto e = DosEntry::Open(path, mode, handle)) return e;
    return Track(handle);
}

std::uint16_t BufferedDosEntry::Close(dos::Handle handle) {
    if (OpenFile* open = Find(handle)) {
        if (auto e = open->file->Flush()) return e;
        files_.erase(handle);
    }
    return DosEntry::Close(handle);
}

std::uint16_t BufferedDosEntry::Seek(dos::Handle handle, std::int32_t offset, dos::SeekOrigin origin,
                                     std::uint32_t& position) {
    OpenFile* open = Find(handle);
    if (open == nullptr) return DosEntry::Seek(handle, offset, origin, position);
    std::int64_t from = 0;
    if (origin == dos::SeekOrigin::kCurrent) from = open->position;
    if (origin == dos::SeekOrigin::kEnd) from = open->file->Size();
    const std::int64_t to = from + offset;
    if (to < 0 || to > INT32_MAX) return dos::kInvalidFunction;
    position = open->position = static_cast<std::uint32_t>(to);
    return dos::kOk;
}

std::uint16_t BufferedDosEntry::Read(dos::Handle handle, void* buffer, std::uint32_t count,
                                     std::uint32_t& done) {
    OpenFile* open = Find(handle);
    if (open == nullptr) return DosEntry::Read(handle, buffer, count, done);
    const std::uint16_t e = open->file->ReadAt(open->position, buffer, count, done);
    open->position += done;
    return e;
}

std::uint16_t BufferedDosEntry::Write(dos::Handle handle, const void* buffer, std::uint32_t count,
                                      std::uint32_t& done) {
    OpenFile* open = Find(handle);
    if (open == nullptr) return DosEntry::Write(handle, buffer, count, done);
    if (count == 0) {
        done = 0;
        return open->file->Truncate(open->position);
    }
    const std::uint16_t e = open->file->WriteAt(open->position, buffer, count, done);
    open->position += done;
    return e;
}

std::uint16_t BufferedDosEntry::Commit(dos::Handle handle) {
    if (OpenFile* open = Find(handle)) {
        if (auto e = open->file->Flush()) return e;
    }
    return DosEntry::Commit(handle);
}

std::uint16_t BufferedDosEntry::Duplicate(dos::Handle handle, dos::Handle& copy) {
    if (OpenFile* open = Find(handle)) {
        if (auto e = open->file->Flush()) return e;
    }
    return DosEntry::Duplicate(handle, copy);
}

}  // namespace ormb::isam
