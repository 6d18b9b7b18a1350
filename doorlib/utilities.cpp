/*
 * Wraps the DOS, clock and keyboard calls for the door programs. The searches, EraseFile and
 * LockRegion leave their error in DosCallError; ShareRetry then decides through IoErr and
 * IoErrCode whether the caller should repeat the operation. Copying and moving first expand both
 * names and rule out one file under two names, then share one copy loop, with a rename instead
 * when the drive is the same. The two keyboard routines share the pending half of an extended key.
 */
#include "doorlib/utilities.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <vector>

#include "doorlib/fatal_error.h"
#include "doorlib/text_utils.h"
#include "platform/clock/clock.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/heap.h"

namespace ormb::doorlib {

std::string StartDirectory;
std::uint16_t ShareRetryCount = 0;

namespace {

constexpr std::uint16_t kRetriedCodes[] = {5, 162, 163};
constexpr std::uint16_t kMostShareRetries = 100;
constexpr std::int32_t kMostCopyBuffer = 65520;
constexpr std::int32_t kLeastCopyBuffer = 1024;

bool Search(std::string_view name, dos::SearchRec& found) {
    DosCallError = dos::FindFirst(name, 0, found);
    return DosCallError == 0;
}

// Both names in full, or false when either cannot be expanded.
bool FullNames(std::string_view a, std::string_view b, std::string& full_a, std::string& full_b) {
    return dos::FullPath(a, full_a) == 0 && dos::FullPath(b, full_b) == 0;
}

// Two names of one file: equal in full, or the same file behind two names (case variants,
// overlapping drive roots, links), which a copy's create would otherwise truncate.
bool SameFile(const std::string& full_a, const std::string& full_b) {
    if (full_a == full_b) return true;
    auto host_a = dos::HostPath(full_a), host_b = dos::HostPath(full_b);
    struct stat sa, sb;
    // A destination that does not exist yet fails its stat and so counts as a different file.
    return host_a && host_b && ::stat(host_a->c_str(), &sa) == 0 &&
           ::stat(host_b->c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The copy of CopyOrAppendFile on full names.
bool CopyContents(const std::string& source, const std::string& destination, bool append) {
    std::int32_t size = std::min(rt::MaxAvail(), kMostCopyBuffer);
    // The reservation is paired with the HeapRelease at the end, so a failure after this point has
    // to run through to it instead of returning early.
    if (size < kLeastCopyBuffer || !rt::HeapReserve(size)) return false;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    dos::Handle in = dos::kNoHandle, out = dos::kNoHandle;
    std::uint16_t time = 0, date = 0;
    std::uint32_t position = 0;
    // The source's time is read up front, to be put on the finished copy.
    bool ok = dos::Open(source, dos::mode::kRead | dos::mode::kDenyNone, in) == 0 &&
              dos::GetFileTime(in, time, date) == 0;
    if (ok) {
        ok = append ? dos::Open(destination, dos::mode::kWrite | dos::mode::kDenyAll, out) == 0 &&
                          dos::Seek(out, 0, dos::SeekOrigin::kEnd, position) == 0
                    : dos::Create(destination, 0, out) == 0;
    }
    while (ok) {
        std::uint32_t got = 0, put = 0;
        ok = dos::Read(in, buffer.data(), static_cast<std::uint32_t>(buffer.size()), got) == 0;
        // Reading 0 bytes is the end of the file; ok stays true, so this exit counts as success.
        if (!ok || got == 0) break;
        // A full disk can show as a short write without an error code, so the count is compared
        // too.
        ok = dos::Write(out, buffer.data(), got, put) == 0 && put == got;
    }
    if (in != dos::kNoHandle) dos::Close(in);
    // Set after the last write, since writing would stamp the file with the current time again.
    if (ok && !append) ok = dos::SetFileTime(out, time, date) == 0;
    // Close stands before ok in the test so that the handle is closed after a failure too.
    if (out != dos::kNoHandle) ok = dos::Close(out) == 0 && ok;
    rt::HeapRelease(size);
    return ok;
}

// Renames over an existing destination without losing it when the rename fails: the
// destination is moved aside first and put back on failure.
bool RenameReplacing(const std::string& source, const std::string& destination) {
    if (dos::Rename(source, destination) == 0) return true;
    std::uint16_t attributes = 0;
    if (dos::GetAttributes(destination, attributes) != 0 ||
        (attributes & (dos::attr::kReadOnly | dos::attr::kDirectory)) != 0) {
        return false;  // absent, or a destination that could not have been erased
    }
    // The spare name is made in the destination's own directory, so that moving the file aside
    // stays a rename on one drive.
    std::string directory = destination.substr(0, destination.rfind('\\') + 1), aside;
    dos::Handle handle;
    if (dos::CreateUnique(directory, 0, handle, aside) != 0) return false;
    dos::Close(handle);
    // CreateUnique leaves an empty file behind; it must go first, because a rename needs its new
    // name to be free.
    if (dos::Delete(aside) != 0 || dos::Rename(destination, aside) != 0) return false;
    if (dos::Rename(source, destination) != 0) {
        dos::Rename(aside, destination);
        return false;
    }
    dos::Delete(aside);
    return true;
}

}  // namespace

void InitUtilityUnit() {
    StartDirectory = CurrentDirectory();
    DosCallError = 0;
}

std::string CurrentDirectory() {
    std::uint8_t drive = dos::CurrentDrive();
    std::string dir;
    // The drive is numbered from 0 for A above but from 1 here, where DOS takes 0 as the current
    // drive: C is 2, then 3.
    dos::GetCurrentDir(static_cast<std::uint8_t>(drive + 1), dir);
    return std::string(1, static_cast<char>('A' + drive)) + ":\\" + dir;
}

std::uint16_t ChangeDirectory(std::string_view path) {
    std::uint16_t error = dos::ChDir(path);
    // DOS keeps a directory for each drive, and changing it on another drive does not make that
    // drive current. For "c:\DOOR" the letter gives 'C' - 'A' = 2.
    if (error == 0 && path.size() >= 2 && path[1] == ':') {
        error =
            dos::SetCurrentDrive(static_cast<std::uint8_t>(UpperStr(path.substr(0, 1))[0] - 'A'));
    }
    return error;
}

bool ShareRetry() {
    if (IoErr() && std::find(std::begin(kRetriedCodes), std::end(kRetriedCodes), IoErrCode) !=
                       std::end(kRetriedCodes)) {
        ++ShareRetryCount;
        clock::WaitNextTick();
        // The 101st conflict in a row falls through after roughly 5.5 seconds of ticks: the count
        // restarts and the caller gets true with the error still to be tested.
        if (ShareRetryCount <= kMostShareRetries) return false;
    }
    ShareRetryCount = 0;
    return true;
}

bool LockRegion(dos::Handle file, std::uint32_t start, std::uint32_t length, bool lock) {
    do {
        std::uint16_t error =
            lock ? dos::LockRegion(file, start, length) : dos::UnlockRegion(file, start, length);
        // Whatever the lock call answered becomes 5, one of the retried codes, so each failure to
        // lock or unlock is tried again up to the limit.
        if (error != 0) DosCallError = 5;
    } while (!ShareRetry());
    return IoErrCode == 0;
}

void WaitSeconds(std::uint16_t n) {
    std::uint8_t second = clock::GetTime().second;
    // The first change may come at once, so one more than n is needed to wait n whole seconds: 2
    // waits for three changes, between 2 and 3 seconds. Testing for a difference also covers 59
    // going to 0.
    for (int changes = 0; changes <= n;) {
        clock::WaitNextTick();
        std::uint8_t now = clock::GetTime().second;
        if (now != second) ++changes;
        second = now;
    }
}

bool FileExists(std::string_view name) {
    dos::SearchRec found;
    return Search(name, found);
}

std::int32_t FileTimeOf(std::string_view name) {
    dos::SearchRec found;
    if (!Search(name, found)) return -1;
    // The date is widened before the shift to keep its top bit out of signed arithmetic; in the
    // high word it outweighs the time.
    return static_cast<std::int32_t>(std::uint32_t{found.date} << 16 | found.time);
}

std::int32_t FileSizeOf(std::string_view name) {
    dos::SearchRec found;
    return Search(name, found) ? found.size : -1;
}

std::uint16_t EraseFiles(std::string_view mask) {
    // Found names carry no directory, so the mask's own is put before them: "C:\TMP\*.BAK" gives
    // "C:\TMP\". Without a separator, npos + 1 wraps to 0 and the prefix is empty.
    std::string_view directory = mask.substr(0, mask.find_last_of("\\:") + 1);
    dos::SearchRec found;
    for (bool more = Search(mask, found); more; more = (DosCallError = dos::FindNext(found)) == 0) {
        dos::Delete(std::string(directory) + found.name);
    }
    // The loop ends only on a failed search, so this is nonzero even when files were erased.
    return DosCallError;
}

bool IsDirectory(std::string_view path) {
    if (path.empty()) return false;
    const std::string kept = CurrentDirectory();
    // The path is tried as given first, because a root needs its backslash; "C:\DOOR\" is then
    // tried again as "C:\DOOR".
    bool found = dos::ChDir(path) == 0 || (path.size() > 1 && path.back() == '\\' &&
                                           dos::ChDir(path.substr(0, path.size() - 1)) == 0);
    ChangeDirectory(kept);
    return found;
}

bool EraseFile(std::string_view name) {
    DosCallError = dos::Delete(name);
    return IoErr();
}

std::string AddBackslash(std::string_view path) {
    std::string result(path);
    // A backslash after "C:" would turn the drive's current directory into its root.
    if (!result.empty() && result.back() != '\\' && result.back() != ':') result += '\\';
    return result;
}

bool CopyOrAppendFile(std::string_view source, std::string_view destination, bool append) {
    std::string from, to;
    if (!FullNames(source, destination, from, to)) return false;
    // For one file under two names, append adds nothing and still answers true.
    return SameFile(from, to) || CopyContents(from, to, append);
}

bool CopyFile(std::string_view source, std::string_view destination) {
    return CopyOrAppendFile(source, destination, false);
}

bool MoveFile(std::string_view source, std::string_view destination) {
    std::string from, to;
    if (!FullNames(source, destination, from, to)) return false;
    if (SameFile(from, to)) return true;
    // Full names begin with the drive letter, and a rename cannot cross drives.
    if (from[0] == to[0]) return RenameReplacing(from, to);
    if (!CopyContents(from, to, false)) return false;
    // Reached only after a complete copy, so a failed one keeps the source.
    dos::Delete(from);
    return true;
}

std::string ArchiveType(std::string_view name) {
    dos::Handle handle;
    if (dos::Open(name, dos::mode::kRead, handle) != 0) return "";
    std::array<std::uint8_t, 5> head{};
    std::uint32_t got = 0;
    std::uint16_t error = dos::Read(handle, head.data(), head.size(), got);
    dos::Close(handle);
    // A file shorter than five bytes has no type, even if it begins with a signature.
    if (error != 0 || got < head.size()) return "";
    auto starts = [&](std::string_view bytes, std::size_t at) {
        // Plain char may be signed, so a byte such as 0xEA matches only after the cast.
        return std::equal(bytes.begin(), bytes.end(), head.begin() + at,
                          [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
    };
    std::string type;
    if (starts("PK\x03\x04", 0) || starts("PK\x05\x06", 0)) type = "ZIP";
    if (head[0] == 0x1A) type = "ARC";
    // Later tests win: an LZH file starts with its header size, which may itself be 0x1A and look
    // like ARC.
    if (starts("-lh", 2)) type = "LZH";
    if (starts("ZOO", 0)) type = "ZOO";
    if (starts("\x60\xEA", 0)) type = "ARJ";
    return type;
}

std::uint16_t DosExitCode() { return dos::DosExitCode(); }

namespace {
char g_pending_scan = 0;  // the second half of an extended key
}  // namespace

// The second half of an extended key counts as waiting, though the keyboard has already given up
// the key.
bool KeyPressedDos() { return g_pending_scan != 0 || kbd::KeyPressed(); }

char ReadKeyDos() {
    if (char scan = g_pending_scan) {
        g_pending_scan = 0;
        return scan;
    }
    kbd::KeyCode key = kbd::ReadKey();
    char c = static_cast<char>(key & 0xFF);
    // The low byte is the character and the high byte the scan code: F1, 0x3B00, answers 0 now and
    // 0x3B on the next call.
    if (c == 0) g_pending_scan = static_cast<char>(key >> 8);
    return c;
}

}  // namespace ormb::doorlib
