// The handle table: DOS word handles over Linux file descriptions, with the DOS access of each
// handle enforced here and sharing modes and region locks kept as description locks.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/errors.h"
#include "platform/dos/paths.h"
#include "platform/dos/sharing.h"

namespace ormb::dos {
namespace {

constexpr Handle kFirstHandle = 5;  // 0-4 are the standard devices

struct Region {
    std::uint64_t start;
    std::uint64_t length;
};

// One open of a file; duplicated handles share it (position and locks).
struct OpenFile {
    OpenFile(int fd, bool writable, std::uint8_t access) : fd(fd), writable(writable), access(access) {}
    // Runs when the last handle sharing this open is gone. The locks belong to the open file
    // description and go with it.
    ~OpenFile() { ::close(fd); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // The DOS access can be narrower than the descriptor's: a file opened for reading usually sits
    // on a read/write descriptor, so the kernel would not refuse a write and these tests must.
    bool CanRead() const { return access != mode::kWrite; }
    bool CanWrite() const { return access != mode::kRead; }

    int fd;
    // Handed to the sharing and region lock calls, since an exclusive fcntl lock needs a
    // descriptor open for writing.
    bool writable;  // the OS-level fd allows writing
    std::uint8_t access;
    // The regions locked through this open. They do not overlap one another, because
    // LockRegionWithin refuses a region that touches one already here.
    std::vector<Region> regions;
};

// The index is the handle and a null entry is a free one. The first five entries stay null, so
// Find answers nothing for the standard devices and calls on them through WithFile give
// kInvalidHandle.
std::vector<std::shared_ptr<OpenFile>>& Table() {
    static std::vector<std::shared_ptr<OpenFile>> table(kFirstHandle);
    return table;
}

// Gives out the lowest free handle from kFirstHandle up, and lengthens the table only when no
// entry is free. When it fails, its reference to the file is dropped, which closes a file that no
// other handle shares.
std::uint16_t Register(std::shared_ptr<OpenFile> file, Handle& handle) {
    auto& table = Table();
    auto slot = std::find(table.begin() + kFirstHandle, table.end(), nullptr);
    if (slot == table.end()) {
        // The new handle equals the old table size, so this keeps kNoHandle itself from being
        // given out.
        if (table.size() >= kNoHandle) return detail::Fail(kTooManyOpenFiles);
        // Growing may move the table, so the iterator is taken anew from insert.
        slot = table.insert(table.end(), nullptr);
    }
    *slot = std::move(file);
    handle = static_cast<Handle>(slot - table.begin());
    return kOk;
}

// The pointer is borrowed from the table and good only while some handle keeps the file open.
OpenFile* Find(Handle handle) {
    auto& table = Table();
    return handle < table.size() ? table[handle].get() : nullptr;
}

// The read-only attribute is the owner's write permission. It is tested apart from the open
// because a privileged user could open such a file for writing all the same.
bool ReadOnlyAttribute(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// Opens the file behind `mapped` at the OS level and applies the sharing rules.
std::uint16_t OpenDescription(const detail::Mapped& mapped, int create_flags, std::uint16_t attributes,
                              std::uint8_t access, std::uint8_t sharing, std::shared_ptr<OpenFile>& file) {
    // The permissions bind later opens only, so a file created read-only can still be written
    // through the handle that created it.
    const mode_t permissions = (attributes & attr::kReadOnly) ? 0444 : 0666;
    bool writable = true;
    int fd = ::open(mapped.host.c_str(), O_RDWR | O_CLOEXEC | create_flags, permissions);
    // Read/write is tried first even for a reader. Only a plain open for reading may fall back to
    // a read-only descriptor; a create or a wish to write has to fail instead.
    if (fd < 0 && access == mode::kRead && create_flags == 0 && (errno == EACCES || errno == EROFS)) {
        fd = ::open(mapped.host.c_str(), O_RDONLY | O_CLOEXEC);
        writable = false;
    }
    if (fd < 0) {
        // Comes from an exclusive create when the file appeared after CreateFile had looked for
        // it.
        if (errno == EEXIST) return detail::Fail(kFileExists);
        const bool missing = errno == ENOENT || errno == ENOTDIR;
        // An open that creates does not fail for want of the file itself, so a missing name there
        // means the directory is gone.
        if (missing) return detail::Fail(mapped.parent_found && create_flags == 0 ? kFileNotFound : kPathNotFound);
        return detail::Fail(detail::FromErrno(errno, kAccessDenied));
    }
    // From here the object owns the descriptor, and the error returns below close it by dropping
    // the object.
    file = std::make_shared<OpenFile>(fd, writable, access);
    if (!mapped.device && !detail::TakeSharing(fd, writable, access, sharing)) {
        file.reset();
        return detail::Fail(kAccessDenied, kSharingViolation);
    }
    // Checked after the sharing markers are taken, so a change of the name before that point is
    // noticed. On the second try a name that is gone ends a plain open with kFileNotFound, while a
    // create makes the file afresh.
    if (!mapped.device && !detail::NamesFile(mapped.host.c_str(), fd)) {
        // A delete or a rename came between the open and the markers: the name is opened again.
        file.reset();
        return OpenDescription(mapped, create_flags, attributes, access, sharing, file);
    }
    return kOk;
}

// 3Ch and 5Bh: a new or emptied file, open read/write in compatibility mode.
std::uint16_t CreateFile(std::string_view path, std::uint16_t attributes, bool exclusive, Handle& handle,
                         detail::Mapped& mapped) {
    if (attributes & (attr::kDirectory | attr::kVolumeLabel)) return detail::Fail(kAccessDenied);
    if (auto e = detail::Resolve(path, mapped)) return e;
    if (!mapped.parent_found) return detail::Fail(kPathNotFound);
    struct stat st;
    // Looks before opening, so that a directory or a read-only file is refused untouched. A file
    // that turns up after this look is caught for exclusive creates by O_EXCL.
    if (!mapped.device && ::stat(mapped.host.c_str(), &st) == 0) {
        if (exclusive) return detail::Fail(kFileExists);
        if (S_ISDIR(st.st_mode) || ReadOnlyAttribute(st)) return detail::Fail(kAccessDenied);
    }
    std::shared_ptr<OpenFile> file;
    // A device is opened as it stands: creation flags are for files.
    const int flags = mapped.device ? 0 : O_CREAT | (exclusive ? O_EXCL : 0);
    // O_TRUNC is not among the flags: the file may be emptied only after the sharing rules have
    // let this open through, or a refused create would already have wiped a file in use elsewhere.
    if (auto e = OpenDescription(mapped, flags, attributes, mode::kReadWrite, mode::kCompatibility, file)) return e;
    // Only a file that holds bytes is emptied: a truncate, even of an empty file, has some file
    // systems write the file out when it is closed, as for a file replaced in place.
    struct stat held;
    const bool empty = mapped.device || (::fstat(file->fd, &held) == 0 && held.st_size == 0);
    if (!empty && ::ftruncate(file->fd, 0) != 0) return detail::Fail(detail::FromErrno(errno, kAccessDenied));
    return Register(std::move(file), handle);
}

// The name CreateUnique tries next: eight hexadecimal digits.
std::string UniqueName() {
    // The process number goes into the upper half, so that programs started in the same second
    // begin at different names.
    static std::uint32_t seed = static_cast<std::uint32_t>(std::time(nullptr)) ^
                                (static_cast<std::uint32_t>(::getpid()) << 16);
    // Wraps modulo 2^32 by design. With a multiplier that is 1 modulo 4 and an odd addend, the
    // sequence passes through all 32-bit values before one repeats.
    seed = seed * 1664525u + 1013904223u;
    char name[9];
    std::snprintf(name, sizeof name, "%08X", static_cast<unsigned>(seed));
    return name;
}

// The common frame of the handle calls: the injected failure comes first, even for a bad handle,
// then the lookup, then the body. It counts one call for the injection, so a body must not go
// through another public handle call. The reference is valid only until the body drops the handle.
template <typename Body>
std::uint16_t WithFile(Handle handle, Body body) {
    if (auto e = detail::Injected()) return e;
    OpenFile* file = Find(handle);
    if (!file) return detail::Fail(kInvalidHandle);
    return body(*file);
}

// The ranges are half open, so neighbours do not overlap: 0 to 10 against a start of 10 fails at
// 10 < 10. The sums are 64 bits wide, so 32-bit offsets and lengths cannot wrap.
bool Overlaps(const Region& a, std::uint64_t start, std::uint64_t length) {
    return a.start < start + length && start < a.start + a.length;
}

// The handle's region that is exactly `range`, else regions.end().
std::vector<Region>::iterator Held(OpenFile& file, ByteRange range) {
    return std::find_if(file.regions.begin(), file.regions.end(),
                        [&](const Region& r) { return r.start == range.offset && r.length == range.length; });
}

// An unlock must name exactly a region the handle locked.
std::uint16_t UnlockHeld(OpenFile& file, ByteRange range) {
    auto held = Held(file, range);
    // Part of a region, or two adjoining regions named as one, is not found and counts as a lock
    // violation.
    if (held == file.regions.end()) return detail::Fail(kLockViolation);
    detail::UnlockBytes(file.fd, range.offset, range.length);
    file.regions.erase(held);
    return kOk;
}

// Reads at the position, or at `at` without moving it; a read that meets the end is short.
std::uint16_t ReadBytes(OpenFile& file, std::optional<off_t> at, void* buffer, std::uint32_t count,
                        std::uint32_t& done) {
    if (!file.CanRead()) return detail::Fail(kAccessDenied);
    auto* bytes = static_cast<char*>(buffer);
    // The host may give fewer bytes than asked, so the read goes on until the count is met or 0
    // marks the end. Callers set done to 0 beforehand; after an error it still tells how many
    // bytes arrived.
    while (done < count) {
        const ssize_t n = at ? ::pread(file.fd, bytes + done, count - done, *at + done)
                             : ::read(file.fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return detail::Fail(detail::FromErrno(errno, kReadFault));
        if (n == 0) break;
        done += static_cast<std::uint32_t>(n);
    }
    return kOk;
}

// A full disk, or the file size limit, shows as a short write.
bool OutOfRoom(int error) { return error == ENOSPC || error == EFBIG; }

// Writes at the position, or at `at` without moving it; 0 bytes cut the file there.
std::uint16_t WriteBytes(OpenFile& file, std::optional<off_t> at, const void* buffer, std::uint32_t count,
                         std::uint32_t& done) {
    if (!file.CanWrite()) return detail::Fail(kAccessDenied);
    if (count == 0) {
        // The cut can also lengthen: at position 100 a file of 40 bytes grows to 100, the new
        // bytes reading as zeros.
        const off_t position = at ? *at : ::lseek(file.fd, 0, SEEK_CUR);
        if (position < 0 || ::ftruncate(file.fd, position) != 0) {
            return detail::Fail(detail::FromErrno(errno, kWriteFault));
        }
        return kOk;
    }
    const auto* bytes = static_cast<const char*>(buffer);
    while (done < count) {
        const ssize_t n = at ? ::pwrite(file.fd, bytes + done, count - done, *at + done)
                             : ::write(file.fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // A full disk is answered with kOk and a done below count, so callers have to compare the
        // two.
        if (n < 0 && OutOfRoom(errno)) break;
        if (n < 0) return detail::Fail(detail::FromErrno(errno, kWriteFault));
        done += static_cast<std::uint32_t>(n);
    }
    return kOk;
}

// What `now` tries, at once or within the wait: `waiting` waits for it in the kernel. A virtual
// clock cannot pass while the kernel waits, so it jumps the whole wait and `now` tries again.
template <typename Now, typename Waiting>
bool AtOnceOrWithin(std::uint32_t wait_ms, Now now, Waiting waiting) {
    // A wait of 0 makes this the only try. On a virtual clock there are exactly two, one before
    // the jump and one after it.
    if (now()) return true;
    if (wait_ms == 0) return false;
    if (clock::IsVirtual()) {
        clock::SleepMilliseconds(wait_ms);
        return now();
    }
    return waiting();
}

}  // namespace

std::uint16_t Create(std::string_view path, std::uint16_t attributes, Handle& handle) {
    if (auto e = detail::Injected()) return e;
    detail::Mapped mapped;
    return CreateFile(path, attributes, false, handle, mapped);
}

std::uint16_t CreateNew(std::string_view path, std::uint16_t attributes, Handle& handle) {
    if (auto e = detail::Injected()) return e;
    detail::Mapped mapped;
    return CreateFile(path, attributes, true, handle, mapped);
}

std::uint16_t CreateUnique(std::string_view directory, std::uint16_t attributes, Handle& handle, std::string& path) {
    if (auto e = detail::Injected()) return e;
    std::string base(directory);
    // No backslash is put after a colon: "C:" means the drive's current directory, "C:\" its root.
    // An empty directory stays empty, so the bare name is resolved.
    if (!base.empty() && base.back() != '\\' && base.back() != '/' && base.back() != ':') base += '\\';
    for (;;) {
        detail::Mapped mapped;
        const std::uint16_t e = CreateFile(base + UniqueName(), attributes, true, handle, mapped);
        // Only a name already taken leads to another try; other errors end the loop, so a missing
        // directory cannot keep it running. The injection was asked once, before the loop, so the
        // tries count as one call.
        if (e == kFileExists) continue;
        if (e == kOk) path = detail::DosForm(mapped);
        return e;
    }
}

std::uint16_t Open(std::string_view path, std::uint8_t open_mode, Handle& handle) {
    if (auto e = detail::Injected()) return e;
    // Bits 0 to 2 are the access and bits 4 to 6 the sharing mode; bit 3 must be clear and bit 7
    // is not looked at. So 0x42 gives access 2 and sharing 4.
    const std::uint8_t access = open_mode & 0x07;
    const std::uint8_t sharing = (open_mode >> 4) & 0x07;
    if (access > mode::kReadWrite || sharing > (mode::kDenyNone >> 4) || (open_mode & 0x08)) {
        return detail::Fail(kInvalidAccessCode);
    }
    detail::Mapped mapped;
    if (auto e = detail::Resolve(path, mapped)) return e;
    struct stat st;
    if (!mapped.device) {
        if (::stat(mapped.host.c_str(), &st) != 0) {
            return detail::Fail(mapped.parent_found ? kFileNotFound : kPathNotFound);
        }
        // A read-only file may still be opened for reading.
        if (S_ISDIR(st.st_mode) || (access != mode::kRead && ReadOnlyAttribute(st))) {
            return detail::Fail(kAccessDenied);
        }
    }
    std::shared_ptr<OpenFile> file;
    if (auto e = OpenDescription(mapped, 0, 0, access, sharing, file)) return e;
    return Register(std::move(file), handle);
}

std::uint16_t Close(Handle handle) {
    return WithFile(handle, [&](OpenFile&) {
        // Only this handle's reference goes; a duplicate keeps the file and its locks. The body
        // leaves its OpenFile argument unnamed, since the object may be destroyed here.
        Table()[handle].reset();
        return std::uint16_t{kOk};
    });
}

std::uint16_t Read(Handle handle, void* buffer, std::uint32_t count, std::uint32_t& done) {
    // Set before the checks in WithFile, so a refused call also reports 0 bytes.
    done = 0;
    // Without an offset the read uses and moves the position, which duplicated handles share.
    return WithFile(handle, [&](OpenFile& file) { return ReadBytes(file, std::nullopt, buffer, count, done); });
}

std::uint16_t ReadAt(Handle handle, std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t& done) {
    done = 0;
    return WithFile(handle, [&](OpenFile& file) { return ReadBytes(file, offset, buffer, count, done); });
}

std::uint16_t Write(Handle handle, const void* buffer, std::uint32_t count, std::uint32_t& done) {
    done = 0;
    return WithFile(handle, [&](OpenFile& file) { return WriteBytes(file, std::nullopt, buffer, count, done); });
}

std::uint16_t WriteAt(Handle handle, std::uint32_t offset, const void* buffer, std::uint32_t count,
                      std::uint32_t& done) {
    done = 0;
    return WithFile(handle, [&](OpenFile& file) { return WriteBytes(file, offset, buffer, count, done); });
}

// Writes the pieces one after another from the offset and leaves the position alone. Unlike
// WriteAt with a count of 0, a call with no bytes to write does not cut the file.
std::uint16_t WriteGatherAt(Handle handle, std::uint32_t offset, std::span<const std::span<const std::uint8_t>> pieces,
                            std::uint32_t& done) {
    done = 0;
    return WithFile(handle, [&](OpenFile& file) -> std::uint16_t {
        if (!file.CanWrite()) return detail::Fail(kAccessDenied);
        // One system call takes up to 64 pieces, and longer lists go round the loop again.
        std::array<iovec, 64> vectors;
        std::size_t next = 0;     // the first piece not wholly written
        std::size_t written = 0;  // the bytes of it written
        while (next < pieces.size()) {
            std::size_t used = 0;
            for (std::size_t i = next; i < pieces.size() && used < vectors.size(); ++i, ++used) {
                // Only the first piece can be partly written, so only it starts further in.
                const std::size_t skip = i == next ? written : 0;
                vectors[used] = {const_cast<std::uint8_t*>(pieces[i].data()) + skip, pieces[i].size() - skip};
            }
            const ssize_t n = ::pwritev(file.fd, vectors.data(), static_cast<int>(used), off_t{offset} + done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && OutOfRoom(errno)) break;
            if (n < 0) return detail::Fail(detail::FromErrno(errno, kWriteFault));
            // Nothing has moved, so another round would repeat the same call without end.
            if (n == 0) break;
            done += static_cast<std::uint32_t>(n);
            // Steps over the pieces now complete. With pieces of 10 and 20 bytes and 15 written,
            // the first is taken off and written becomes 5, so the next call starts at byte 5 of
            // the second piece.
            for (written += static_cast<std::size_t>(n); next < pieces.size() && written >= pieces[next].size();) {
                written -= pieces[next++].size();
            }
        }
        return kOk;
    });
}

std::uint16_t Seek(Handle handle, std::int32_t offset, SeekOrigin origin, std::uint32_t& position) {
    return WithFile(handle, [&](OpenFile& file) -> std::uint16_t {
        static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        // The origin may be a number cast by the caller, so it is checked before it indexes the
        // table.
        if (static_cast<std::size_t>(origin) >= std::size(kWhence)) return detail::Fail(kInvalidFunction);
        // A target before the start of the file fails and leaves both the file position and the
        // caller's variable unchanged. One past the end is allowed, and the file grows only when
        // something is written there.
        const off_t result = ::lseek(file.fd, offset, kWhence[static_cast<std::size_t>(origin)]);
        if (result < 0) return detail::Fail(detail::FromErrno(errno, kInvalidFunction));
        position = static_cast<std::uint32_t>(result);
        return kOk;
    });
}

std::uint16_t Commit(Handle handle) {
    return WithFile(handle, [&](OpenFile& file) -> std::uint16_t {
        // EINVAL means the descriptor is of a kind that cannot be synced, which counts as done.
        if (::fsync(file.fd) != 0 && errno != EINVAL) return detail::Fail(detail::FromErrno(errno, kWriteFault));
        return kOk;
    });
}

std::uint16_t Duplicate(Handle handle, Handle& copy) {
    // The shared pointer is copied into Register's parameter before the table can grow and move
    // its entries. Both handles then use one OpenFile, so either can unlock what the other locked.
    return WithFile(handle, [&](OpenFile&) { return Register(Table()[handle], copy); });
}

// Every handle holds a host descriptor: the host's allowance of open files is the table's size.
std::uint16_t SetHandleCount(std::uint16_t count) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return detail::Fail(kTooManyOpenFiles);
    // A smaller count succeeds without lowering the limit.
    if (limit.rlim_cur >= count) return kOk;
    // The hard limit caps the request: with 4096 there and a count of 5000, the limit becomes 4096
    // and the call still answers kTooManyOpenFiles.
    limit.rlim_cur = std::min<rlim_t>(count, limit.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < count) return detail::Fail(kTooManyOpenFiles);
    return kOk;
}

std::uint16_t Reserve(Handle handle, std::uint32_t offset, std::uint32_t count) {
    return WithFile(handle, [&](OpenFile& file) -> std::uint16_t {
        if (!file.CanWrite()) return detail::Fail(kAccessDenied);
        if (count == 0) return kOk;
        const off_t end = off_t{offset} + count;
        int result = 0;
        do {
            // Mode 0 also extends the file to the end of the range and keeps the bytes it already
            // has.
            result = ::fallocate(file.fd, 0, offset, count);
        } while (result != 0 && errno == EINTR);
        if (result == 0) return kOk;
        if (errno != EOPNOTSUPP) return detail::Fail(detail::FromErrno(errno, kWriteFault));
        // A file system that cannot reserve room gets the zeros written past the file's end.
        struct stat st;
        if (::fstat(file.fd, &st) != 0) return detail::Fail(detail::FromErrno(errno, kWriteFault));
        static constexpr char kZeros[64 * 1024] = {};
        // Starts at the file's end, so existing bytes are not overwritten: for a file of 100
        // bytes, offset 50 and count 200, the zeros go from 100 to 250. A file already reaching
        // that far is left as it is.
        for (off_t at = std::max<off_t>(st.st_size, offset); at < end;) {
            const auto piece = static_cast<std::size_t>(std::min<off_t>(end - at, sizeof kZeros));
            const ssize_t n = ::pwrite(file.fd, kZeros, piece, at);
            if (n < 0 && errno == EINTR) continue;
            // A full disk is an error here, unlike in WriteBytes, because a reservation made in
            // part is of no use to the caller.
            if (n < 0) return detail::Fail(detail::FromErrno(errno, kWriteFault));
            at += n;
        }
        return kOk;
    });
}

std::uint16_t LockRegion(Handle handle, std::uint32_t offset, std::uint32_t length) {
    // Leaves the injection check to the call below, so one lock counts once.
    return LockRegionWithin(handle, offset, length, 0);
}

std::uint16_t LockRegionWithin(Handle handle, std::uint32_t offset, std::uint32_t length, std::uint32_t wait_ms) {
    return WithFile(handle, [&](OpenFile& file) -> std::uint16_t {
        // A lock of no bytes would cover the whole file at the OS level.
        if (length == 0) return detail::Fail(kInvalidFunction);
        // The host sees no conflict between locks of one open file description, so an overlap with
        // the handle's own regions, or those of its duplicates, has to be found here. It is
        // refused at once, without waiting.
        const bool own = std::any_of(file.regions.begin(), file.regions.end(),
                                     [&](const Region& r) { return Overlaps(r, offset, length); });
        const bool locked =
            !own && AtOnceOrWithin(
                        wait_ms, [&] { return detail::LockBytes(file.fd, file.writable, offset, length); },
                        [&] { return detail::LockBytesWithin(file.fd, file.writable, offset, length, wait_ms); });
        if (!locked) return detail::Fail(kLockViolation);
        // Recorded only once the host has granted the lock, so the list holds no region that was
        // refused.
        file.regions.push_back({offset, length});
        return kOk;
    });
}

// Takes no lock and records no region, so there is nothing to unlock afterwards, and another
// program may lock the bytes again as soon as this returns.
std::uint16_t WaitRegionUnlocked(Handle handle, std::uint32_t offset, std::uint32_t length, std::uint32_t wait_ms) {
    return WithFile(handle, [&](OpenFile& file) -> std::uint16_t {
        if (length == 0) return detail::Fail(kInvalidFunction);
        const bool free =
            AtOnceOrWithin(wait_ms, [&] { return detail::WaitBytesUnlocked(file.fd, offset, length, 0); },
                           [&] { return detail::WaitBytesUnlocked(file.fd, offset, length, wait_ms); });
        return free ? std::uint16_t{kOk} : detail::Fail(kLockViolation);
    });
}

std::uint16_t UnlockRegion(Handle handle, std::uint32_t offset, std::uint32_t length) {
    return WithFile(handle, [&](OpenFile& file) { return UnlockHeld(file, {offset, length}); });
}

std::uint16_t UnlockRegions(Handle handle, std::span<const ByteRange> ranges) {
    return WithFile(handle, [&](OpenFile& file) -> std::uint16_t {
        // One unlock over the span from the first region to the last serves when every region
        // is held and the span holds no other region of the handle.
        std::uint64_t start = std::numeric_limits<std::uint64_t>::max(), end = 0;
        bool all_held = true;
        for (const ByteRange& r : ranges) {
            all_held = all_held && Held(file, r) != file.regions.end();
            start = std::min<std::uint64_t>(start, r.offset);
            end = std::max<std::uint64_t>(end, std::uint64_t{r.offset} + r.length);
        }
        // With regions at 0, 20 and 40 of 10 bytes each, unlocking the first and last spans 0 to
        // 50 and counts three against two ranges, so they are released singly; one unlock would
        // free the middle region too. A range named twice also makes the counts differ.
        const auto in_span = std::count_if(file.regions.begin(), file.regions.end(),
                                           [&](const Region& r) { return Overlaps(r, start, end - start); });
        if (!all_held || static_cast<std::size_t>(in_span) != ranges.size()) {
            std::uint16_t first_error = kOk;
            for (const ByteRange& r : ranges) {
                // Goes on past a range that is not held, so the others are still released, and the
                // first error is the one answered.
                const std::uint16_t e = UnlockHeld(file, r);
                if (first_error == kOk) first_error = e;
            }
            return first_error;
        }
        detail::UnlockBytes(file.fd, start, end - start);
        // The counts matched, so the ranges are distinct and Held finds each one still in the
        // list.
        for (const ByteRange& r : ranges) file.regions.erase(Held(file, r));
        return kOk;
    });
}

std::uint16_t GetFileTime(Handle handle, std::uint16_t& time, std::uint16_t& date) {
    return WithFile(handle, [&](OpenFile& file) -> std::uint16_t {
        struct stat st;
        if (::fstat(file.fd, &st) != 0) return detail::Fail(detail::FromErrno(errno, kReadFault));
        const detail::PackedTime packed = detail::PackTime(st.st_mtime);
        time = packed.time;
        date = packed.date;
        return kOk;
    });
}

std::uint16_t SetFileTime(Handle handle, std::uint16_t time, std::uint16_t date) {
    return WithFile(handle, [&](OpenFile& file) -> std::uint16_t {
        // The access time is left as it is. A later write through the handle stamps the file with
        // the host's time again, so a time meant to last is set after the last write.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {detail::UnpackTime({time, date}), 0}};
        if (::futimens(file.fd, times) != 0) return detail::Fail(detail::FromErrno(errno, kWriteFault));
        return kOk;
    });
}

void ResetForTests() {
    // Dropping the references closes the open files, and with them go their locks.
    Table().assign(kFirstHandle, nullptr);
    detail::ResetPaths();
    detail::ResetErrors();
}

}  // namespace ormb::dos
