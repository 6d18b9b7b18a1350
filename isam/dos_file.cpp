/*
 * Turns the engine's file operations into DOS calls and DOS errors into the engine's own. The free
 * functions call the current entry through Dos(), which is the plain platform one until
 * SetDosEntry puts another in its place, and hand the answer to Check. The critical-error handler
 * runs in the middle of a DOS call and can only leave a flag behind, which Check looks at
 * afterwards. Long transfers are cut into pieces, each tested for its offset and for a short
 * count.
 */
#include "isam/dos_file.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "isam/status.h"

namespace ormb::isam {
namespace {

DosEntry g_platform_entry;
// Never null, as SetDosEntry turns null into the platform entry. The entry is not owned here and
// must outlive its use.
DosEntry* g_entry = &g_platform_entry;

// Set by the handler during a DOS call; the next Check reports and clears it.
bool g_drive_not_ready = false;
bool g_lock_conflict = false;
// Holds a value as long as the engine's handler is installed, even if the handler saved in it is
// empty.
std::optional<dos::CriticalHandler> g_previous_handler;

// The most bytes one DOS call is asked for: 100000 bytes go as 65520 and then 34480.
constexpr std::int64_t kPiece = 65520;

enum class Op { kCreate, kOpen, kClose, kDelete, kHandle };

// The operation decides the meaning: a path not found is an invalid path name for a create, but a
// missing file for an open or a delete. Whatever a case does not name ends as an access error.
std::uint16_t MapDosError(Op op, std::uint16_t error) {
    switch (op) {
    case Op::kCreate:
        if (error == dos::kPathNotFound) return kErrInvalidPathName;
        if (error == dos::kTooManyOpenFiles) return kErrTooManyOpenFiles;
        break;
    case Op::kOpen:
        if (error == dos::kFileNotFound || error == dos::kPathNotFound) return kErrFileNotFound;
        if (error == dos::kTooManyOpenFiles) return kErrTooManyOpenFiles;
        if (error == dos::kInvalidAccessCode) return kErrInvalidAccessCode;
        break;
    case Op::kDelete:
        if (error == dos::kFileNotFound || error == dos::kPathNotFound) return kErrFileNotFound;
        break;
    case Op::kClose:
    case Op::kHandle:
        if (error == dos::kInvalidHandle) return kErrInvalidHandle;
        break;
    }
    return kErrAccess;
}

// The critical-error flags come first: a drive that was not ready or a lock conflict fails
// the call whatever DOS answered.
bool Check(Op op, std::uint16_t error) {
    if (g_drive_not_ready) {
        // Cleared as it is reported, or the next call would fail for it too.
        ClearCriticalErrorFlags();
        return Fail(kErrDriveNotReady);
    }
    if (g_lock_conflict) {
        g_lock_conflict = false;
        return Fail(kErrAccess);
    }
    if (error == dos::kOk) return true;
    return Fail(MapDosError(op, error));
}

// DOS offsets are 32-bit; the engine's stay below 2 GB.
bool ValidOffset(std::int64_t offset) {
    return (offset >= 0 && offset <= std::numeric_limits<std::int32_t>::max()) || Fail(kErrAccess);
}

// Writes `count` bytes at `offset` by `write(at, done)`, the DOS call.
template <typename Write>
bool WritePiece(std::int64_t offset, std::uint32_t count, Write write) {
    std::uint32_t done = 0;
    // The offset is tested before the cast to 32 bits, so a bad one makes no call. A full disk is
    // no error to DOS, only a short count, hence the comparison below.
    if (!ValidOffset(offset) || !Check(Op::kHandle, write(static_cast<std::uint32_t>(offset), done))) {
        return false;
    }
    return done == count || Fail(kErrWrite);
}

}  // namespace

std::uint16_t DosEntry::Create(std::string_view path, Creating creating, dos::Handle& handle) {
    // A plain DOS create empties a file already there; CreateNew refuses it, which DosCreateNew
    // relies on.
    return creating == Creating::kNew ? dos::CreateNew(path, 0, handle) : dos::Create(path, 0, handle);
}
std::uint16_t DosEntry::Open(std::string_view path, std::uint8_t mode, dos::Handle& handle) {
    return dos::Open(path, mode, handle);
}
std::uint16_t DosEntry::Close(dos::Handle handle) { return dos::Close(handle); }
std::uint16_t DosEntry::Delete(std::string_view path) { return dos::Delete(path); }
std::uint16_t DosEntry::Seek(dos::Handle handle, std::int32_t offset, dos::SeekOrigin origin,
                             std::uint32_t& position) {
    return dos::Seek(handle, offset, origin, position);
}
std::uint16_t DosEntry::ReadAt(dos::Handle handle, std::uint32_t offset, void* buffer,
                               std::uint32_t count, std::uint32_t& done) {
    return dos::ReadAt(handle, offset, buffer, count, done);
}
std::uint16_t DosEntry::WriteAt(dos::Handle handle, std::uint32_t offset, const void* buffer,
                                std::uint32_t count, std::uint32_t& done) {
    return dos::WriteAt(handle, offset, buffer, count, done);
}
std::uint16_t DosEntry::WriteZerosAt(dos::Handle handle, std::uint32_t offset, std::uint32_t count,
                                     std::uint32_t& done) {
    static constexpr std::array<std::uint8_t, kPiece> kZeros{};
    // Writes one piece at most, however large the count, and `done` shows it; WriteZeros never
    // asks for more. WriteAt is virtual, so an entry that overrides only WriteAt still gets its
    // zeros that way.
    return WriteAt(handle, offset, kZeros.data(), std::min<std::uint32_t>(count, kPiece), done);
}
std::uint16_t DosEntry::Commit(dos::Handle handle) { return dos::Commit(handle); }
std::uint16_t DosEntry::Duplicate(dos::Handle handle, dos::Handle& copy) {
    return dos::Duplicate(handle, copy);
}
// The plain entry holds no bytes back, so there is nothing to write.
std::uint16_t DosEntry::WriteOut(dos::Handle) { return dos::kOk; }
std::uint16_t DosEntry::CloseUnwritten(dos::Handle handle) { return Close(handle); }
std::uint16_t DosEntry::LockRegionWithin(dos::Handle handle, std::uint32_t offset,
                                         std::uint32_t length, std::uint32_t wait_ms) {
    return dos::LockRegionWithin(handle, offset, length, wait_ms);
}
std::uint16_t DosEntry::UnlockRegions(dos::Handle handle, std::span<const dos::ByteRange> regions) {
    return dos::UnlockRegions(handle, regions);
}
std::uint16_t DosEntry::WaitRegionUnlocked(dos::Handle handle, std::uint32_t offset,
                                           std::uint32_t length, std::uint32_t wait_ms) {
    return dos::WaitRegionUnlocked(handle, offset, length, wait_ms);
}

DosEntry& Dos() { return *g_entry; }
// Change the entry only while no engine file is open: a buffering entry would keep bytes of which
// the next one knows nothing.
void SetDosEntry(DosEntry* entry) { g_entry = entry != nullptr ? entry : &g_platform_entry; }

bool DosCreate(IsamDosFile& file) {
    // A local handle, copied into the file only after Check, so that a failed call leaves
    // file.handle as it was.
    dos::Handle handle = dos::kNoHandle;
    if (!Check(Op::kCreate, Dos().Create(file.name, DosEntry::Creating::kReplace, handle))) return false;
    file.handle = handle;
    return true;
}

bool DosCreateNew(IsamDosFile& file, bool& existed) {
    dos::Handle handle = dos::kNoHandle;
    const std::uint16_t error = Dos().Create(file.name, DosEntry::Creating::kNew, handle);
    // A file already there is an answer, not a failure: the result is true and the handle stays
    // untouched, so the caller must look at `existed` before using the file. With a critical-error
    // flag set, the case is left to Check.
    existed = error == dos::kFileExists && !g_drive_not_ready && !g_lock_conflict;
    if (existed) return true;
    if (!Check(Op::kCreate, error)) return false;
    file.handle = handle;
    return true;
}

bool DosOpen(IsamDosFile& file, bool read_write, bool shared) {
    // Without deny-none the sharing bits are zero, which is DOS compatibility mode. kNoInherit
    // keeps the handle from child programs.
    std::uint8_t mode = (read_write ? dos::mode::kReadWrite : dos::mode::kRead) |
                        (shared ? dos::mode::kDenyNone : 0) | dos::mode::kNoInherit;
    dos::Handle handle = dos::kNoHandle;
    if (!Check(Op::kOpen, Dos().Open(file.name, mode, handle))) return false;
    file.handle = handle;
    return true;
}

bool DosClose(IsamDosFile& file) {
    // The handle is gone even when the close fails.
    const std::uint16_t error = Dos().Close(file.handle);
    file.handle = dos::kNoHandle;
    return Check(Op::kClose, error);
}

// Bytes an entry still buffers are given up, so this suits only a file whose contents no longer
// count.
bool DosCloseUnwritten(IsamDosFile& file) {
    const std::uint16_t error = Dos().CloseUnwritten(file.handle);
    file.handle = dos::kNoHandle;
    return Check(Op::kClose, error);
}

bool DosWriteOut(IsamDosFile& file) { return Check(Op::kHandle, Dos().WriteOut(file.handle)); }

bool DosDelete(const std::string& name) { return Check(Op::kDelete, Dos().Delete(name)); }

bool DosFileSize(IsamDosFile& file, std::int64_t& size) {
    std::uint32_t position = 0;
    // Seeking to the end yields the size. Moving the file pointer does not matter to the reads and
    // writes here, as each names its own offset.
    if (!Check(Op::kHandle, Dos().Seek(file.handle, 0, dos::SeekOrigin::kEnd, position))) {
        return false;
    }
    size = position;
    return true;
}

bool ReadAtPosition(IsamDosFile& file, std::int64_t offset, void* buffer, std::int64_t length) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    do {
        auto count = static_cast<std::uint32_t>(std::min(length, kPiece));
        std::uint32_t done = 0;
        if (!ValidOffset(offset) ||
            !Check(Op::kHandle, Dos().ReadAt(file.handle, static_cast<std::uint32_t>(offset), p,
                                             count, done))) {
            return false;
        }
        // The end of the file is no DOS error: asking for 100 bytes where 40 are left gives done =
        // 40, which becomes a read error here.
        if (done != count) return Fail(kErrRead);
        p += count;
        offset += count;
        length -= count;
    } while (length > 0);
    return true;
}

bool WriteAtPosition(IsamDosFile& file, std::int64_t offset, const void* buffer,
                     std::int64_t length) {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    // The body runs once even for length 0, and that write of no bytes sets the end of the file at
    // `offset`.
    do {
        auto count = static_cast<std::uint32_t>(std::min(length, kPiece));
        const bool written = WritePiece(offset, count, [&](std::uint32_t at, std::uint32_t& done) {
            return Dos().WriteAt(file.handle, at, p, count, done);
        });
        if (!written) return false;
        p += count;
        offset += count;
        length -= count;
    } while (length > 0);
    return true;
}

bool WriteZeros(IsamDosFile& file, std::int64_t offset, std::int64_t length) {
    // Tested before the first pass, unlike WriteAtPosition: length 0 must make no call, or the
    // file would be cut off at `offset`.
    while (length > 0) {
        auto count = static_cast<std::uint32_t>(std::min(length, kPiece));
        const bool written = WritePiece(offset, count, [&](std::uint32_t at, std::uint32_t& done) {
            return Dos().WriteZerosAt(file.handle, at, count, done);
        });
        if (!written) return false;
        offset += count;
        length -= count;
    }
    return true;
}

bool FlushHandle(IsamDosFile& file, bool in_network, bool& same_handle) {
    same_handle = true;
    // Commit and Duplicate bypass Check, because their failure only leads to the next way of
    // flushing. A drive-not-ready flag they raise still fails the next Check.
    if (Dos().Commit(file.handle) == dos::kOk) return true;
    dos::Handle copy = dos::kNoHandle;
    if (Dos().Duplicate(file.handle, copy) == dos::kOk) {
        // Closing a duplicate makes DOS write out the file's data and directory entry while the
        // original handle stays open.
        return Check(Op::kClose, Dos().Close(copy));
    }
    // A real close would drop the locks held on the file, so the last way is refused in a network.
    if (in_network) return Fail(kErrFlushHandles);
    // Tells the caller that the handle may be another one now. If the reopening fails, file.handle
    // is left at kNoHandle.
    same_handle = false;
    return DosClose(file) && DosOpen(file, true, false);
}

void ClearCriticalErrorFlags() {
    g_drive_not_ready = false;
    g_lock_conflict = false;
}

void InstallCriticalErrorHandler() {
    // A second installation would save the engine's own handler as the previous one, and it would
    // then call itself without end.
    if (g_previous_handler) return;
    g_previous_handler = dos::SetCriticalErrorHandler(
        [](const dos::CriticalError& error) -> dos::CriticalAction {
            constexpr std::uint8_t kDriveNotReadyCode = 2;
            if (error.code == kDriveNotReadyCode) {
                g_drive_not_ready = true;
                // Failing the call returns control to the engine; the flag tells Check why.
                return dos::CriticalAction::kFail;
            }
            // Other errors go to the handler that was there before, if there was one.
            if (g_previous_handler && *g_previous_handler) return (*g_previous_handler)(error);
            return dos::CriticalAction::kFail;
        });
}

void RestoreCriticalErrorHandler() {
    if (!g_previous_handler) return;
    dos::SetCriticalErrorHandler(std::move(*g_previous_handler));
    // Moving the handler out leaves the optional still holding a value, so without the reset a
    // later installation would be skipped.
    g_previous_handler.reset();
}

}  // namespace ormb::isam
