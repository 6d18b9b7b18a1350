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
// Whether the file behind `fd` lost its last name. An open that took its markers on such a file
// met a delete that came first and opens the name again.
bool Unlinked(int fd);
// Removes the name unless an open holds the file, checked and done under the gate that opens
// take their markers under: 0, EBUSY when the file is open, else the unlink's errno.
int UnlinkUnlessOpen(const char* path);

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
