// Small routines the door programs share: the start directory, retries of sharing conflicts and
// region locks, waiting for clock seconds, file tests, copying and moving, archive types.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"

namespace ormb::doorlib {

// The current directory of the current drive when the program started ("C:\QX30\NODE1").
extern std::string StartDirectory;
// Consecutive sharing conflicts seen by ShareRetry.
extern std::uint16_t ShareRetryCount;

// Keeps the start directory and clears DosCallError.
void InitUtilityUnit();

// The current directory of the current drive in full ("C:\" for a root).
std::string CurrentDirectory();
// Changes the directory, and the current drive when the path names one.
std::uint16_t ChangeDirectory(std::string_view path);

// Called right after a file operation: false ("try again") when it failed with code 5, 162 or
// 163 and no more than 100 such failures came in a row, after waiting for the next tick; true
// otherwise, with the count reset. The caller then tests IoErrCode.
bool ShareRetry();
// Locks or unlocks a byte range of an open file, retrying conflicts through ShareRetry.
bool LockRegion(dos::Handle file, std::uint32_t start, std::uint32_t length, bool lock);
// Waits until the clock's seconds have changed n + 1 times.
void WaitSeconds(std::uint16_t n);

// Directory searches for normal files; they leave their error in DosCallError.
bool FileExists(std::string_view name);
std::int32_t FileTimeOf(std::string_view name);  // packed DOS date and time, -1 when none
std::int32_t FileSizeOf(std::string_view name);  // -1 when none
// Erases every normal file matching the mask; answers the error of the last search.
std::uint16_t EraseFiles(std::string_view mask);

// Whether the directory can be changed to; the current directory is kept.
bool IsDirectory(std::string_view path);
// Erases the file; answers IoErr (true = failed).
bool EraseFile(std::string_view name);
// Appends "\" unless the path is empty or ends in "\" or ":".
std::string AddBackslash(std::string_view path);

// Copies (or appends) the source onto the destination through a heap buffer of at most 65,520
// bytes; a copy gets the source's date and time. Two names of one file answer true at once.
bool CopyOrAppendFile(std::string_view source, std::string_view destination, bool append);
bool CopyFile(std::string_view source, std::string_view destination);
// Renames on one drive (an existing destination is replaced only once the rename succeeds),
// copies and erases the source across drives.
bool MoveFile(std::string_view source, std::string_view destination);

// "ZIP", "ARC", "LZH", "ZOO" or "ARJ" by the file's first five bytes; empty otherwise.
std::string ArchiveType(std::string_view name);
// The exit code of the last program run (low byte) and how it ended (high byte).
std::uint16_t DosExitCode();
// Whether a character waits; the next character without echo, an extended key as 0 and then
// its scan code.
bool KeyPressedDos();
char ReadKeyDos();

}  // namespace ormb::doorlib
