// The stand-in for DOS: drives and paths, handles with access and sharing modes, region locks,
// directory search, the critical-error path and running child programs. Every call answers the
// DOS error code DOS would give (0 for success), so that callers can follow DOS call for call.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ormb::dos {

using Handle = std::uint16_t;
constexpr Handle kNoHandle = 0xFFFF;

// DOS error codes.
enum Error : std::uint16_t {
    kOk = 0,
    kInvalidFunction = 1,
    kFileNotFound = 2,
    kPathNotFound = 3,
    kTooManyOpenFiles = 4,
    kAccessDenied = 5,
    kInvalidHandle = 6,
    kInsufficientMemory = 8,
    kInvalidAccessCode = 12,
    kInvalidDrive = 15,
    kRemoveCurrentDirectory = 16,
    kNotSameDevice = 17,
    kNoMoreFiles = 18,
    kDriveNotReady = 21,
    kWriteFault = 29,
    kReadFault = 30,
    kSharingViolation = 32,
    kLockViolation = 33,
    kFileExists = 80,
};

// The open-mode byte of function 3Dh: access in bits 0-2, sharing in bits 4-6, bit 7 no-inherit.
namespace mode {
constexpr std::uint8_t kRead = 0x00;
constexpr std::uint8_t kWrite = 0x01;
constexpr std::uint8_t kReadWrite = 0x02;
constexpr std::uint8_t kCompatibility = 0x00;
constexpr std::uint8_t kDenyAll = 0x10;
constexpr std::uint8_t kDenyWrite = 0x20;
constexpr std::uint8_t kDenyRead = 0x30;
constexpr std::uint8_t kDenyNone = 0x40;
constexpr std::uint8_t kNoInherit = 0x80;
}  // namespace mode

// File attributes.
namespace attr {
constexpr std::uint16_t kReadOnly = 0x01;
constexpr std::uint16_t kHidden = 0x02;
constexpr std::uint16_t kSystem = 0x04;
constexpr std::uint16_t kVolumeLabel = 0x08;
constexpr std::uint16_t kDirectory = 0x10;
constexpr std::uint16_t kArchive = 0x20;
constexpr std::uint16_t kAnyFile = 0x3F;
}  // namespace attr

enum class SeekOrigin : std::uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };

// ---- Drives and paths --------------------------------------------------------------------
// ORMB_DRIVES="C=/srv/bbs;D=/mnt/files" maps drive letters to Linux directories (default C=/).
// At first use the current drive and directory follow the process's working directory when it
// lies inside a mapped drive; otherwise drive C at its root.

// Whether the process's working directory lay inside a mapped drive at first use (the current
// drive and directory then follow it); a program that writes into its current directory refuses
// to run otherwise.
bool StartedInsideDrive();

// Drive numbers: 0 = default drive, 1 = A, 2 = B, 3 = C ...
std::uint8_t CurrentDrive();  // 0 = A, 1 = B, 2 = C (as function 19h answers)
std::uint16_t SetCurrentDrive(std::uint8_t drive);  // 0 = A; kInvalidDrive for an unmapped one
std::uint16_t GetCurrentDir(std::uint8_t drive, std::string& dir);  // "QX30\DATA", no drive, no leading "\"
std::uint16_t ChDir(std::string_view path);  // may name a drive: changes that drive's directory
std::uint16_t MkDir(std::string_view path);
std::uint16_t RmDir(std::string_view path);

// The full DOS form of a path ("C:\QX30\DATA\FILE.DAT"), or an error for a malformed name, an
// unmapped drive or a component past the 8.3 limits.
std::uint16_t FullPath(std::string_view path, std::string& full);

// The Linux path behind a DOS path; existing components are matched case-insensitively and a
// missing last component is upper-cased. Empty when the path cannot be mapped.
std::optional<std::string> HostPath(std::string_view path);

// Whether the drive's mapped directory exists (a drive that is not ready raises a critical error
// on the calls that touch it).
bool DriveReady(std::uint8_t drive);
std::uint16_t DiskFree(std::uint8_t drive, std::int64_t& free_bytes);  // drive 0 = default

// ---- Handles -----------------------------------------------------------------------------
std::uint16_t Create(std::string_view path, std::uint16_t attributes, Handle& handle);     // 3Ch
std::uint16_t CreateNew(std::string_view path, std::uint16_t attributes, Handle& handle);  // 5Bh
// 5Ah: a new file with a unique name in `directory`; `path` receives the full name.
std::uint16_t CreateUnique(std::string_view directory, std::uint16_t attributes, Handle& handle,
                           std::string& path);
std::uint16_t Open(std::string_view path, std::uint8_t open_mode, Handle& handle);  // 3Dh
std::uint16_t Close(Handle handle);
std::uint16_t Read(Handle handle, void* buffer, std::uint32_t count, std::uint32_t& done);
// A write of 0 bytes cuts the file at the current position.
std::uint16_t Write(Handle handle, const void* buffer, std::uint32_t count, std::uint32_t& done);
std::uint16_t Seek(Handle handle, std::int32_t offset, SeekOrigin origin, std::uint32_t& position);
// A seek from the start and a read or write as one positioned call; the handle's position is
// neither used nor moved. A write of 0 bytes cuts the file at `offset`.
std::uint16_t ReadAt(Handle handle, std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t& done);
std::uint16_t WriteAt(Handle handle, std::uint32_t offset, const void* buffer, std::uint32_t count,
                      std::uint32_t& done);
// The same write with its bytes gathered from `pieces`, one after the other.
std::uint16_t WriteGatherAt(Handle handle, std::uint32_t offset, std::span<const std::span<const std::uint8_t>> pieces,
                            std::uint32_t& done);
std::uint16_t Commit(Handle handle);                   // 68h
std::uint16_t Duplicate(Handle handle, Handle& copy);  // 45h: shares position and locks' owner
// 67h: lets the process hold at least `count` handles open, as far as the host allows; a larger
// table is kept and open handles stay as they are. kTooManyOpenFiles when it stops short.
std::uint16_t SetHandleCount(std::uint16_t count);
// Takes room on disk for [offset, offset + count) as a write there would, keeping the bytes the
// file holds; the file grows to reach it, bytes it did not hold reading as zeros. A disk without
// the room answers kWriteFault.
std::uint16_t Reserve(Handle handle, std::uint32_t offset, std::uint32_t count);
// Region locks are exclusive, even against the same handle; a lock of 0 bytes is refused with
// kInvalidFunction, and an unlock must name exactly a region the handle locked.
std::uint16_t LockRegion(Handle handle, std::uint32_t offset, std::uint32_t length);    // 5Ch/0
// The same lock, waiting up to `wait_ms` milliseconds of the clock while another handle holds the
// region: it is granted as soon as the holder lets go.
std::uint16_t LockRegionWithin(Handle handle, std::uint32_t offset, std::uint32_t length, std::uint32_t wait_ms);
std::uint16_t UnlockRegion(Handle handle, std::uint32_t offset, std::uint32_t length);  // 5Ch/1
struct ByteRange {
    std::uint32_t offset;
    std::uint32_t length;
};
// Unlocks regions as UnlockRegion does one after the other, in one step where it can: other
// handles see them come free together. The result is that of the first unlock that failed.
std::uint16_t UnlockRegions(Handle handle, std::span<const ByteRange> regions);
// Waits up to `wait_ms` milliseconds of the clock while another handle holds a lock on any byte
// of the region, locking nothing itself: kOk once the region is free, else kLockViolation.
std::uint16_t WaitRegionUnlocked(Handle handle, std::uint32_t offset, std::uint32_t length, std::uint32_t wait_ms);
std::uint16_t GetFileTime(Handle handle, std::uint16_t& time, std::uint16_t& date);  // packed DOS
std::uint16_t SetFileTime(Handle handle, std::uint16_t time, std::uint16_t date);

// ---- Names -------------------------------------------------------------------------------
std::uint16_t Delete(std::string_view path);
std::uint16_t Rename(std::string_view from, std::string_view to);
// Renames `from` over `to` in one step: the atomic replace of a whole file, so that `to` is
// either the old file or the new one, never half written. Refused (5) where DOS would refuse
// to delete `to`: open by any handle, read-only, or a directory.
std::uint16_t ReplaceFile(std::string_view from, std::string_view to);
std::uint16_t GetAttributes(std::string_view path, std::uint16_t& attributes);
// The host's identity of an existing file or directory: two names with the same identity are
// one file, whatever drive, case or link they reach it through.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};
std::uint16_t GetFileIdentity(std::string_view path, FileIdentity& identity);
std::uint16_t SetAttributes(std::string_view path, std::uint16_t attributes);

// Find first/next with DOS 8.3 wildcards ("*", "?") and the attribute rules of function 4Eh.
struct SearchRec {
    std::uint8_t attributes = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::int32_t size = 0;
    std::string name;  // upper-case 8.3 name as DOS shows it
    // search state
    std::string host_directory;
    std::string pattern;
    std::uint16_t wanted = 0;
    std::vector<std::string> matches;  // the Linux names FindFirst found, in DOS name order
    std::size_t next = 0;
};
std::uint16_t FindFirst(std::string_view pattern, std::uint16_t attributes, SearchRec& rec);
std::uint16_t FindNext(SearchRec& rec);  // kNoMoreFiles at the end

// ---- Errors --------------------------------------------------------------------------------
// Function 59h: the last error with its class (1 out of resource ... 2 temporary situation,
// as for a sharing or lock conflict; 3 authorization ...).
struct ExtendedError {
    std::uint16_t code = 0;
    std::uint8_t error_class = 0;
    std::uint8_t action = 0;
    std::uint8_t locus = 0;
};
ExtendedError GetExtendedError();

// The critical-error interrupt. A call that meets a drive that is not ready (its mapped
// directory is missing) raises a critical error with code 2 before it fails; the handler
// decides. Fail makes the call return kDriveNotReady; the default handler fails as well.
enum class CriticalAction : std::uint8_t { kIgnore = 0, kRetry = 1, kAbort = 2, kFail = 3 };
struct CriticalError {
    std::uint8_t drive = 0;       // 0 = A
    std::uint8_t code = 0;        // low byte of DI: 2 drive not ready ...
    std::uint16_t extended = 0;   // the DOS error the call would answer
};
using CriticalHandler = std::function<CriticalAction(const CriticalError&)>;
CriticalHandler SetCriticalErrorHandler(CriticalHandler handler);  // returns the previous one

// ---- Child programs ----------------------------------------------------------------------
// Runs `command` through the command interpreter named by COMSPEC (default /bin/sh, given
// "-c command"). Answers the DOS error of the start (0 when it ran); the exit code and the
// termination type (0 normal, 1 killed) are then read by DosExitCode. The child starts in the
// current directory of the current drive and inherits only standard input, output and error.
std::uint16_t Exec(std::string_view command);
std::uint16_t DosExitCode();  // 4Dh: low byte exit code, high byte termination type

// ---- Tests -------------------------------------------------------------------------------
// Makes the nth handle or name call from now (1 = the next) fail with `error`; 0 turns it off.
void InjectFailure(int nth_call, std::uint16_t error);
// Forgets the drive map, current directories and open handles' process table so that the next
// call reads ORMB_DRIVES and the working directory again. Closes every open handle.
void ResetForTests();

}  // namespace ormb::dos
