// Sharing modes and region locks on open file descriptions. Both live as locks owned by the
// description (F_OFD_SETLK), so they hold between handles of one process as between processes
// and vanish when the last handle closes or the process dies.
#pragma once

#include <cstdint>

namespace ormb::dos::detail {

// Takes the sharing markers of an open with DOS `access` (0 read, 1 write, 2 both) and
// `sharing` (0 compatibility ... 4 deny none) on `fd`; false when the DOS sharing rules refuse
// the open because of another open of the same file. `writable` tells whether the fd was
// opened for writing at the OS level.
bool TakeSharing(int fd, bool writable, std::uint8_t access, std::uint8_t sharing);

// Whether any open description holds the file open.
bool OpenElsewhere(int fd);
// Whether `path` names the file behind `fd`. An open that took its markers on a file whose name
// a delete or a rename took first opens the name again.
bool NamesFile(const char* path, int fd);

// A change of names: a delete of `from`, a rename of `from` to the free name `to` (to another
// file system a copy, after which `from` is deleted), or a rename of `from` over `to`.
enum class NameChange : std::uint8_t { kDelete, kRename, kReplace };
// Makes the change unless an open holds a file it takes a name from (`from`, and `to` for a
// replace), checked and done under the gates that opens take their markers under, so that no
// open comes between: 0, EBUSY when such a file is open, else the change's errno.
int ChangeUnlessOpen(NameChange change, const char* from, const char* to = nullptr);

// An exclusive lock on [start, start + length), length > 0; false when another description
// holds a lock there.
bool LockBytes(int fd, bool writable, std::uint64_t start, std::uint64_t length);
// The same lock, waited for in the kernel while another description holds the bytes: granted as
// soon as the holder lets go, false when `wait_ms` milliseconds passed first.
bool LockBytesWithin(int fd, bool writable, std::uint64_t start, std::uint64_t length, std::uint32_t wait_ms);
// Waits in the kernel, up to `wait_ms`, while another description holds an exclusive lock on any
// of the bytes, taking none itself; false when the time passed first.
bool WaitBytesUnlocked(int fd, std::uint64_t start, std::uint64_t length, std::uint32_t wait_ms);
void UnlockBytes(int fd, std::uint64_t start, std::uint64_t length);

}  // namespace ormb::dos::detail
