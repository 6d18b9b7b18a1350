// The engine's own file access: DOS handle calls through a replaceable entry, each DOS error
// mapped to an engine number, block transfers, zero filling, the flush and the critical-error
// flags.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"

namespace ormb::isam {

// The DOS calls the engine makes. This base forwards to the platform; tests install a
// subclass to watch or fail calls.
class DosEntry {
public:
    virtual ~DosEntry() = default;
    // kNew fails with kFileExists where a file of the name exists; kReplace empties it.
    enum class Creating { kReplace, kNew };
    virtual std::uint16_t Create(std::string_view path, Creating creating, dos::Handle& handle);
    virtual std::uint16_t Open(std::string_view path, std::uint8_t mode, dos::Handle& handle);
    virtual std::uint16_t Close(dos::Handle handle);
    virtual std::uint16_t Delete(std::string_view path);
    virtual std::uint16_t Seek(dos::Handle handle, std::int32_t offset, dos::SeekOrigin origin,
                               std::uint32_t& position);
    // A seek and a read or write in one positioned call.
    virtual std::uint16_t ReadAt(dos::Handle handle, std::uint32_t offset, void* buffer,
                                 std::uint32_t count, std::uint32_t& done);
    virtual std::uint16_t WriteAt(dos::Handle handle, std::uint32_t offset, const void* buffer,
                                  std::uint32_t count, std::uint32_t& done);
    // A write of `count` zero bytes, at most 65520; this base writes them through WriteAt.
    virtual std::uint16_t WriteZerosAt(dos::Handle handle, std::uint32_t offset, std::uint32_t count,
                                       std::uint32_t& done);
    virtual std::uint16_t Commit(dos::Handle handle);
    virtual std::uint16_t Duplicate(dos::Handle handle, dos::Handle& copy);
    // Puts on disk what writes to the handle left in a buffer, without a commit; the platform
    // writes at once, so this base has nothing to do.
    virtual std::uint16_t WriteOut(dos::Handle handle);
    // Closes the handle, dropping what writes left in a buffer; this base closes it.
    virtual std::uint16_t CloseUnwritten(dos::Handle handle);
    // Region locks (5Ch), with the platform's waits.
    virtual std::uint16_t LockRegionWithin(dos::Handle handle, std::uint32_t offset,
                                           std::uint32_t length, std::uint32_t wait_ms);
    virtual std::uint16_t UnlockRegions(dos::Handle handle, std::span<const dos::ByteRange> regions);
    virtual std::uint16_t WaitRegionUnlocked(dos::Handle handle, std::uint32_t offset,
                                             std::uint32_t length, std::uint32_t wait_ms);
};

// The entry in use; nullptr puts the platform's back.
DosEntry& Dos();
void SetDosEntry(DosEntry* entry);

// One file of a file block: its handle (kNoHandle when closed) and name.
struct IsamDosFile {
    dos::Handle handle = dos::kNoHandle;
    std::string name;
    bool IsOpen() const { return handle != dos::kNoHandle; }
};

// Each answers true on success, else sets the engine's error and answers false.
bool DosCreate(IsamDosFile& file);
// Creates the file only where none of the name exists: `existed` tells that one did (no error).
bool DosCreateNew(IsamDosFile& file, bool& existed);
bool DosOpen(IsamDosFile& file, bool read_write, bool shared);
bool DosClose(IsamDosFile& file);
bool DosCloseUnwritten(IsamDosFile& file);
bool DosDelete(const std::string& name);
bool DosFileSize(IsamDosFile& file, std::int64_t& size);
// Reads or writes `length` bytes at `offset` in positioned pieces of at most 65520 bytes; a
// short read gives 10070 and a short write 10075. Writing 0 bytes cuts the file at `offset`.
bool ReadAtPosition(IsamDosFile& file, std::int64_t offset, void* buffer, std::int64_t length);
bool WriteAtPosition(IsamDosFile& file, std::int64_t offset, const void* buffer,
                     std::int64_t length);
bool WriteZeros(IsamDosFile& file, std::int64_t offset, std::int64_t length);
// Puts what the file's writes left in a buffer on disk (DosEntry::WriteOut).
bool DosWriteOut(IsamDosFile& file);
// Commits the file's buffers. `same_handle` is false when the file had to be opened again.
bool FlushHandle(IsamDosFile& file, bool in_network, bool& same_handle);

// The critical-error flags, set by the engine's handler and read after every DOS call.
void ClearCriticalErrorFlags();
// The engine's critical-error handler: a drive that is not ready fails the call (10110); any
// other critical error goes to the handler installed before.
void InstallCriticalErrorHandler();
void RestoreCriticalErrorHandler();

}  // namespace ormb::isam
