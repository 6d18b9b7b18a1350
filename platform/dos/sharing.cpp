#include "platform/dos/sharing.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "platform/dos/dos.h"

namespace ormb::dos::detail {
namespace {

// Marker bytes far past any DOS offset (DOS files stay below 4 GB). Every open holds shared
// locks on the markers that describe it; an open checks the others' markers under the gate.
constexpr std::uint64_t kMarkers = std::uint64_t{1} << 62;
enum Marker : std::uint64_t {
    kGate = kMarkers,
    kCompatibility = kMarkers + 1,  // a compatibility-mode open
    kSharingMode = kMarkers + 2,    // an open with a sharing mode
    kReads = kMarkers + 3,          // ... whose access includes reading
    kWrites = kMarkers + 4,         // ... whose access includes writing
    kDeniesRead = kMarkers + 5,
    kDeniesWrite = kMarkers + 6,
};

struct flock Request(short type, std::uint64_t start, std::uint64_t length) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(start);
    lock.l_len = static_cast<off_t>(length);
    return lock;
}

bool SetLock(int fd, short type, std::uint64_t start, std::uint64_t length, bool wait = false) {
    struct flock lock = Request(type, start, length);
    int rc;
    do {
        rc = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    } while (rc != 0 && wait && errno == EINTR);
    return rc == 0;
}

// Whether another description holds any lock on the byte.
bool HeldByOthers(int fd, std::uint64_t byte) {
    struct flock probe = Request(F_WRLCK, byte, 1);
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// A timer that interrupts this thread's blocking lock call when a wait runs out: its signal has a
// handler that does nothing, installed without restarting, so the call returns with EINTR. After
// the first expiry it fires every millisecond, in case a signal came just before the call slept.
// Each thread makes its timer once; a forked child, which inherits none, makes its own.
class WakeTimer {
public:
    explicit WakeTimer(std::uint32_t ms) : timer_(ThisThreadsTimer()) {
        if (timer_ == nullptr) return;
        struct itimerspec when = {};
        when.it_value = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
        when.it_interval = {0, 1000000};
        if (::timer_settime(*timer_, 0, &when, nullptr) != 0) timer_ = nullptr;
    }
    ~WakeTimer() {
        const struct itimerspec off = {};
        if (timer_ != nullptr) ::timer_settime(*timer_, 0, &off, nullptr);
    }
    WakeTimer(const WakeTimer&) = delete;
    WakeTimer& operator=(const WakeTimer&) = delete;

    bool armed() const { return timer_ != nullptr; }

private:
    static int Signal() { return SIGRTMIN + 3; }

    static timer_t* ThisThreadsTimer() {
        static const bool installed = [] {
            struct sigaction action = {};
            action.sa_handler = [](int) {};
            sigemptyset(&action.sa_mask);
            return ::sigaction(Signal(), &action, nullptr) == 0;
        }();
        thread_local pid_t made_in = 0;
        thread_local timer_t timer{};
        if (made_in != ::getpid()) {
            struct sigevent event = {};
            event.sigev_notify = SIGEV_THREAD_ID;
            event.sigev_signo = Signal();
            event._sigev_un._tid = ::gettid();  // sigev_notify_thread_id
            if (!installed || ::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) return nullptr;
            made_in = ::getpid();
        }
        return &timer;
    }

    timer_t* timer_;
};

bool Hold(int fd, std::uint64_t byte) { return SetLock(fd, F_RDLCK, byte, 1); }

// The gate makes the check and the taking of markers one step against other openers and against
// changes of names. It needs a writable fd; without one the small race between check and take is
// accepted.
class Gate {
public:
    Gate(int fd, bool writable) : fd_(fd), held_(writable && SetLock(fd, F_WRLCK, kGate, 1, true)) {}
    ~Gate() {
        if (held_) SetLock(fd_, F_UNLCK, kGate, 1);
    }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

private:
    int fd_;
    bool held_;
};

}  // namespace

bool TakeSharing(int fd, bool writable, std::uint8_t access, std::uint8_t sharing) {
    const Gate gate(fd, writable);
    if (sharing == 0) {
        if (HeldByOthers(fd, kSharingMode)) return false;
        return Hold(fd, kCompatibility);
    }
    const bool reads = access != 1;
    const bool writes = access != 0;
    const bool denies_read = sharing == 1 || sharing == 3;
    const bool denies_write = sharing == 1 || sharing == 2;
    if (HeldByOthers(fd, kCompatibility) || (reads && HeldByOthers(fd, kDeniesRead)) ||
        (writes && HeldByOthers(fd, kDeniesWrite)) || (denies_read && HeldByOthers(fd, kReads)) ||
        (denies_write && HeldByOthers(fd, kWrites))) {
        return false;
    }
    return Hold(fd, kSharingMode) && (!reads || Hold(fd, kReads)) && (!writes || Hold(fd, kWrites)) &&
           (!denies_read || Hold(fd, kDeniesRead)) && (!denies_write || Hold(fd, kDeniesWrite));
}

bool OpenElsewhere(int fd) { return HeldByOthers(fd, kCompatibility) || HeldByOthers(fd, kSharingMode); }

namespace {

// The identity a stat call answered, none when it failed.
std::optional<FileIdentity> IdentityOf(int status, const struct stat& st) {
    if (status != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}
std::optional<FileIdentity> IdentityOf(int fd) {
    struct stat st;
    return IdentityOf(::fstat(fd, &st), st);
}
std::optional<FileIdentity> IdentityOf(const char* path) {
    struct stat st;
    return IdentityOf(::stat(path, &st), st);
}

// The file a name stood for when a change of names looked, opened to check for its opens under
// its gate. A null path names nothing.
class Named {
public:
    explicit Named(const char* path) : path_(path) {
        if (path == nullptr) return;
        // A file that opens only for reading takes no gate, nor one that does not open. A name
        // found free is taken as free: a file made under it meanwhile gets no gate here, and the
        // look under the gates sees the name changed.
        fd_ = ::open(path, O_RDWR | O_CLOEXEC);
        if (fd_ < 0 && errno != ENOENT) {
            fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
            writable_ = false;
        }
        if (fd_ >= 0) {
            identity_ = IdentityOf(fd_);
        } else if (errno != ENOENT) {
            identity_ = IdentityOf(path);
        }
    }
    ~Named() {
        if (fd_ >= 0) ::close(fd_);
    }
    Named(const Named&) = delete;
    Named& operator=(const Named&) = delete;

    bool Exists() const { return identity_.has_value(); }
    bool SameFile(const Named& other) const { return Exists() && identity_ == other.identity_; }
    bool Before(const Named& other) const { return identity_ < other.identity_; }
    // Whether the name still stands for that file (or for none).
    bool Unchanged() const { return path_ == nullptr || IdentityOf(path_) == identity_; }
    bool InUse() const { return fd_ >= 0 && OpenElsewhere(fd_); }
    // Moves the file to the free name `to` on another file system: a copy of its bytes, time
    // and permissions, then its old name `path_` goes; 0 or the errno.
    int MoveAcross(const char* to) const;

    // Gates the file, if the open allows it.
    void TakeGate(std::optional<Gate>& gate) const { gate.emplace(fd_, fd_ >= 0 && writable_); }

private:
    const char* path_;
    int fd_ = -1;
    bool writable_ = true;
    std::optional<FileIdentity> identity_;
};

// Copies the whole of `in` to `out`; 0 or the errno.
int CopyBytes(int in, int out) {
    char buffer[64 * 1024];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(in, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return 0;
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = ::write(out, buffer + put, static_cast<std::size_t>(got - put));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            put += n;
        }
        at += got;
    }
}

int Named::MoveAcross(const char* to) const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EXDEV;
    const int out = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) return errno;
    // The new file's mode lost what the umask masks; a rename keeps it whole.
    int error = ::fchmod(out, st.st_mode & 07777) == 0 ? CopyBytes(fd_, out) : errno;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (error == 0 && ::futimens(out, times) != 0) error = errno;
    if (::close(out) != 0 && error == 0) error = errno;
    if (error == 0 && ::unlink(path_) != 0) error = errno;
    if (error != 0) ::unlink(to);
    return error;
}

}  // namespace

bool NamesFile(const char* path, int fd) {
    const auto named = IdentityOf(path);
    return named && named == IdentityOf(fd);
}

int ChangeUnlessOpen(NameChange change, const char* from, const char* to) {
    for (;;) {
        const Named source(from);
        const Named target(change == NameChange::kReplace ? to : nullptr);
        // Changes take the gates of two files in the order of their identities, so that two of
        // them never wait for each other; one file under both names takes one gate.
        const bool target_first = target.Before(source);
        std::optional<Gate> first, second;
        (target_first ? target : source).TakeGate(first);
        if (!target.SameFile(source)) (target_first ? source : target).TakeGate(second);
        // Another change may have moved a name before the gates held: look again.
        if (!source.Unchanged() || !target.Unchanged()) continue;
        // A file made under a name found free would be changed without its gate.
        if (!source.Exists()) return ENOENT;
        if (source.InUse() || target.InUse()) return EBUSY;
        int status;
        if (change == NameChange::kDelete) {
            status = ::unlink(from);
        } else {
            const unsigned flags = target.Exists() ? 0 : RENAME_NOREPLACE;
            status = ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
            // A replace whose target was made since it looked checks that file's opens.
            if (status != 0 && errno == EEXIST && change == NameChange::kReplace) continue;
            // One drive may span Linux file systems, which DOS's rename does not know of.
            if (status != 0 && errno == EXDEV && change == NameChange::kRename) return source.MoveAcross(to);
        }
        return status == 0 ? 0 : errno;
    }
}

bool LockBytes(int fd, bool writable, std::uint64_t start, std::uint64_t length) {
    return SetLock(fd, writable ? F_WRLCK : F_RDLCK, start, length);
}

namespace {

// Busy for a gap too short to sleep.
void Pause(std::chrono::microseconds gap) {
    const auto until = std::chrono::steady_clock::now() + gap;
    while (std::chrono::steady_clock::now() < until) {
    }
}

// Holders keep their locks for some tens of microseconds, so a waiter tries again for a short
// while before the kernel waits: that spares it the kernel's wake-up, which comes late on a busy
// machine. The gaps between the tries double: each try takes the kernel's lock over the file's
// locks, which the holder needs to let go, so waiters that try too often keep the holder longer.
// True as soon as `now` is; false when the while or the deadline passed first.
template <typename Now>
bool TriedShortly(Now now, std::chrono::steady_clock::time_point deadline) {
    using std::chrono::steady_clock;
    constexpr auto kTryingFor = std::chrono::microseconds(400);
    constexpr auto kFirstGap = std::chrono::microseconds(2);
    constexpr auto kLongestGap = std::chrono::microseconds(64);
    const auto trying_until = std::min(steady_clock::now() + kTryingFor, deadline);
    for (auto gap = kFirstGap; steady_clock::now() < trying_until; gap = std::min(2 * gap, kLongestGap)) {
        if (now()) return true;
        Pause(gap);
    }
    return false;
}

std::chrono::steady_clock::time_point After(std::uint32_t wait_ms) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
}

// Waits in the kernel for `lock` until it is granted or the deadline has passed.
bool KernelLockBefore(int fd, struct flock lock, std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const WakeTimer timer(static_cast<std::uint32_t>(left.count()));
    if (!timer.armed()) return false;
    while (::fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
        if (errno != EINTR || std::chrono::steady_clock::now() >= deadline) return false;
    }
    return true;
}

// Waits for `lock` until it is granted or `wait_ms` have passed.
bool SetLockWithin(int fd, struct flock lock, std::uint32_t wait_ms) {
    const auto deadline = After(wait_ms);
    return TriedShortly([&] { return ::fcntl(fd, F_OFD_SETLK, &lock) == 0; }, deadline) ||
           KernelLockBefore(fd, lock, deadline);
}

// Whether no other description holds an exclusive lock on any of the bytes: a shared lock
// conflicts only with an exclusive one.
bool NoExclusiveLock(int fd, std::uint64_t start, std::uint64_t length) {
    struct flock probe = Request(F_RDLCK, start, length);
    return ::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK;
}

}  // namespace

bool LockBytesWithin(int fd, bool writable, std::uint64_t start, std::uint64_t length, std::uint32_t wait_ms) {
    return SetLockWithin(fd, Request(writable ? F_WRLCK : F_RDLCK, start, length), wait_ms);
}

bool WaitBytesUnlocked(int fd, std::uint64_t start, std::uint64_t length, std::uint32_t wait_ms) {
    if (NoExclusiveLock(fd, start, length)) return true;
    if (wait_ms == 0) return false;
    const auto deadline = After(wait_ms);
    if (TriedShortly([&] { return NoExclusiveLock(fd, start, length); }, deadline)) return true;
    // The kernel waits for a shared lock, let go at once.
    if (!KernelLockBefore(fd, Request(F_RDLCK, start, length), deadline)) return false;
    SetLock(fd, F_UNLCK, start, length);
    return true;
}

void UnlockBytes(int fd, std::uint64_t start, std::uint64_t length) { SetLock(fd, F_UNLCK, start, length); }

}  // namespace ormb::dos::detail
