/*
 * Keeps a table of buffers indexed by DOS handle and puts it between the engine and the plain DOS
 * calls. Create and Open go to the base class first and hand the new handle to Track; later calls
 * look it up with Find and use its buffer, or fall through to the base call when there is none.
 * Commit and Duplicate flush the buffer before DOS acts on the handle. Closing must empty the
 * slot, because DOS gives handle numbers out again.
 */
#include "isam/buffered_entry.h"

namespace ormb::isam {

// The handle is already open here, so a buffer that cannot start closes it again and the caller is
// left with the error alone.
std::uint16_t BufferedDosEntry::Track(dos::Handle handle) {
    auto file = std::make_unique<dos::BufferedFile>(handle, capacity_);
    if (auto e = file->Start()) {
        dos::Close(handle);
        return e;
    }
    // Handle 7 on an empty table makes 8 slots; 0 to 6 hold null, which Find reports as not
    // buffered.
    if (handle >= files_.size()) files_.resize(handle + 1);
    files_[handle] = std::move(file);
    return dos::kOk;
}

dos::BufferedFile* BufferedDosEntry::Find(dos::Handle handle) {
    return handle < files_.size() ? files_[handle].get() : nullptr;
}

std::uint16_t BufferedDosEntry::Create(std::string_view path, Creating creating, dos::Handle& handle) {
    if (auto e = DosEntry::Create(path, creating, handle)) return e;
    return Track(handle);
}

std::uint16_t BufferedDosEntry::Open(std::string_view path, std::uint8_t mode, dos::Handle& handle) {
    if (auto e = DosEntry::Open(path, mode, handle)) return e;
    return Track(handle);
}

std::uint16_t BufferedDosEntry::Close(dos::Handle handle) {
    dos::BufferedFile* file = Find(handle);
    if (file == nullptr) return DosEntry::Close(handle);
    // As a DOS close, one whose write-out fails still lets the handle go: kept, it would hold
    // the file open and its sharing lock with it, so that not even its delete could follow.
    const std::uint16_t flushed = file->Flush();
    files_[handle].reset();
    const std::uint16_t closed = DosEntry::Close(handle);
    // The flush error goes first: it tells of data that did not reach the file.
    return flushed != dos::kOk ? flushed : closed;
}

std::uint16_t BufferedDosEntry::Seek(dos::Handle handle, std::int32_t offset, dos::SeekOrigin origin,
                                     std::uint32_t& position) {
    dos::BufferedFile* file = Find(handle);
    // The engine seeks only to learn a file's size.
    if (file == nullptr || origin != dos::SeekOrigin::kEnd) {
        return DosEntry::Seek(handle, offset, origin, position);
    }
    // Added in 64 bits so that nothing wraps: size 100 with offset -101 gives -1 and is refused.
    const std::int64_t to = std::int64_t{file->Size()} + offset;
    if (to < 0 || to > INT32_MAX) return dos::kInvalidFunction;
    position = static_cast<std::uint32_t>(to);
    return dos::kOk;
}

std::uint16_t BufferedDosEntry::ReadAt(dos::Handle handle, std::uint32_t offset, void* buffer,
                                       std::uint32_t count, std::uint32_t& done) {
    dos::BufferedFile* file = Find(handle);
    if (file == nullptr) return DosEntry::ReadAt(handle, offset, buffer, count, done);
    return file->ReadAt(offset, buffer, count, done);
}

std::uint16_t BufferedDosEntry::WriteAt(dos::Handle handle, std::uint32_t offset, const void* buffer,
                                        std::uint32_t count, std::uint32_t& done) {
    dos::BufferedFile* file = Find(handle);
    if (file == nullptr) return DosEntry::WriteAt(handle, offset, buffer, count, done);
    // As in DOS, a write of no bytes sets the end of the file at the offset.
    if (count == 0) {
        done = 0;
        return file->Truncate(offset);
    }
    return file->WriteAt(offset, buffer, count, done);
}

std::uint16_t BufferedDosEntry::WriteZerosAt(dos::Handle handle, std::uint32_t offset, std::uint32_t count,
                                             std::uint32_t& done) {
    dos::BufferedFile* file = Find(handle);
    if (file == nullptr) return DosEntry::WriteZerosAt(handle, offset, count, done);
    return file->WriteZeros(offset, count, done);
}

std::uint16_t BufferedDosEntry::Commit(dos::Handle handle) {
    if (dos::BufferedFile* file = Find(handle)) {
        if (auto e = file->Flush()) return e;
    }
    return DosEntry::Commit(handle);
}

std::uint16_t BufferedDosEntry::Duplicate(dos::Handle handle, dos::Handle& copy) {
    if (dos::BufferedFile* file = Find(handle)) {
        // The copy gets no buffer of its own, as it never passes through Track, so waiting bytes
        // must reach DOS first.
        if (auto e = file->Flush()) return e;
    }
    return DosEntry::Duplicate(handle, copy);
}

std::uint16_t BufferedDosEntry::CloseUnwritten(dos::Handle handle) {
    // Leaves out the flush that Close makes.
    if (Find(handle) != nullptr) files_[handle].reset();
    return DosEntry::Close(handle);
}

std::uint16_t BufferedDosEntry::WriteOut(dos::Handle handle) {
    dos::BufferedFile* file = Find(handle);
    return file != nullptr ? file->Flush() : DosEntry::WriteOut(handle);
}

}  // namespace ormb::isam
