/*
 * Turns DOS paths into Linux paths and answers the DOS calls on drives and directories. The
 * drives' roots, their current directories and the current drive sit in one static state, filled
 * at first use from ORMB_DRIVES and then from the working directory. Resolve does the main work:
 * it picks the drive, starts from its current directory unless the path is rooted, checks the
 * parts as 8.3 names and looks for matching Linux entries without regard to case. Names are
 * compared in code page 437, so host names are converted first.
 */
#include "platform/dos/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <tuple>

#include "platform/dos/dos.h"
#include "platform/dos/errors.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/text.h"
#include "platform/video/cp437.h"

namespace ormb::dos {
namespace detail {
namespace {

constexpr std::size_t kDrives = 26;
constexpr std::size_t kMaxFullName = 79;  // "C:\" + directory part + "\" + 8.3 name
constexpr std::string_view kInvalidChars = "\"+,/:;<=>[\\]| ";

// Both arrays are indexed from 0 = A. A directory in `dirs` has neither drive nor leading
// backslash, and is empty at the root.
struct DriveState {
    bool loaded = false;
    std::array<std::string, kDrives> roots;  // Linux directory of each letter, empty if unmapped
    std::array<std::string, kDrives> dirs;   // current directory of each drive, DOS form
    std::uint8_t current = 2;                // C
    bool inside = false;                     // the working directory lay inside a drive
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Resolves symbolic links as well, because Inside compares roots as text with what getcwd answers,
// and that holds no links. A root that does not exist keeps its unresolved form; "/" keeps its
// slash.
std::string Absolute(std::string root) {
    if (root.empty() || root[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd)) root = std::string(cwd) + "/" + root;
    }
    char real[PATH_MAX];
    if (::realpath(root.c_str(), real)) root = real;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

// Empty parts are kept: "A\\B" gives "A", "" and "B", and an empty text gives one empty part. The
// parts are views, so `text` must outlive them.
std::vector<std::string_view> Split(std::string_view text, bool (*is_separator)(char)) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        // The loop runs one step past the last character so that the final part is pushed too.
        if (i == text.size() || is_separator(text[i])) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

void ParseDriveMap(DriveState& s) {
    const std::string map = rt::GetEnv("ORMB_DRIVES");
    for (std::string_view entry : Split(map, [](char c) { return c == ';'; })) {
        // An unset variable or a closing semicolon yields an empty entry, which is no error.
        if (entry.empty()) continue;
        const char letter = rt::UpperChar(entry[0]);
        // A mapping that is not understood stops the program rather than leave it on drive C=/.
        if (entry.size() < 3 || entry[1] != '=' || letter < 'A' || letter > 'Z') {
            rt::RefuseSetting("ORMB_DRIVES: \"" + std::string(entry) +
                              "\" is not a drive mapping such as C=/srv/bbs.");
        }
        // A letter given twice keeps its last mapping.
        s.roots[static_cast<std::size_t>(letter - 'A')] = Absolute(std::string(entry.substr(2)));
    }
    // With nothing mapped, C: is the whole Linux file system.
    if (std::all_of(s.roots.begin(), s.roots.end(), [](const auto& r) { return r.empty(); })) {
        s.roots[2] = "/";
    }
    // C is preferred, then the next mapped letter, wrapping from Z to A. The loop ends because at
    // least one root is set by now.
    s.current = 2;
    while (s.roots[s.current].empty()) s.current = static_cast<std::uint8_t>((s.current + 1) % kDrives);
}

// The part of `cwd` below `root`, when `cwd` lies inside it.
std::optional<std::string_view> Inside(std::string_view cwd, const std::string& root) {
    // "/" already ends in the separator that the test below expects after the root, so it needs
    // its own case.
    if (root == "/") return cwd.substr(1);
    if (cwd == root) return std::string_view();
    // The slash must follow the root directly, or /srv/bbs2 would count as inside /srv/bbs.
    if (cwd.size() > root.size() && cwd.starts_with(root) && cwd[root.size()] == '/') {
        return cwd.substr(root.size() + 1);
    }
    return std::nullopt;
}

// At first use the current drive and directory follow the process's working directory.
void FollowWorkingDirectory(DriveState& s) {
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer)) return;
    const std::string_view cwd = buffer;
    // kDrives, one past the last index, stands for no drive found.
    std::size_t best = kDrives;
    std::string_view rest;
    for (std::size_t d = 0; d < kDrives; ++d) {
        if (s.roots[d].empty()) continue;
        auto below = Inside(cwd, s.roots[d]);
        // The deepest root wins: with C=/ and D=/srv/bbs, /srv/bbs/data is on D. Equal roots go to
        // the lower letter.
        if (below && (best == kDrives || s.roots[d].size() > s.roots[best].size())) {
            best = d;
            rest = *below;
        }
    }
    // Outside every mapped root, the drive ParseDriveMap chose stays current, at its root
    // directory.
    if (best == kDrives) return;
    std::vector<std::string> components;
    bool valid = true;
    if (!rest.empty()) {
        for (std::string_view part : Split(rest, [](char c) { return c == '/'; })) {
            // DosComponent answers an empty string for a part that is no 8.3 name, so one long
            // directory name makes the whole working directory unusable.
            components.push_back(DosComponent(DosSpelling(part), false));
            if (components.back().empty()) valid = false;
        }
    }
    const std::string dir = JoinComponents(components, components.size());
    if (!valid || dir.size() > kMaxDirectory) {
        rt::RefuseSetting("The working directory " + std::string(cwd) + " has no DOS name on drive " +
                          static_cast<char>('A' + best) + ":.");
    }
    s.current = static_cast<std::uint8_t>(best);
    s.dirs[best] = dir;
    s.inside = true;
}

// Kept apart from State so that ResetPaths can clear the state without loading it first.
DriveState& Storage() {
    static DriveState state;
    return state;
}

// The drive map has to be parsed before the working directory is followed, since the latter is
// matched against the roots.
DriveState& State() {
    DriveState& state = Storage();
    if (!state.loaded) {
        state.loaded = true;
        ParseDriveMap(state);
        FollowWorkingDirectory(state);
    }
    return state;
}

// The upper case DOS gives a character of a name with code page 437's table: a-z, and the
// small accented letters to their capital or, where the code page has none, to the plain
// letter (8Ah e-grave to E).
char DosUpper(char c) {
    // 80h to A5h; the characters past them have no case.
    static constexpr std::uint8_t kUpper[] = {
        0x80, 0x9A, 0x90, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x8E, 0x8F,
        0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
        0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5,
    };
    // char may be signed, so the byte is made unsigned before it is compared and used as an index.
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte >= 0x80 && byte - 0x80u < std::size(kUpper)) return static_cast<char>(kUpper[byte - 0x80]);
    return rt::UpperChar(c);
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of `dir` that the DOS name denotes, as SeenBefore chooses among its case variants;
// empty when there is none. `directory` tells whether the entry is one.
std::string FindEntry(const std::string& dir, const std::string& name, bool& directory) {
    struct stat st;
    // An entry spelled exactly like the DOS name ranks first in SeenBefore as well, so the
    // directory need not be read.
    if (::stat((dir + "/" + name).c_str(), &st) == 0) {
        directory = S_ISDIR(st.st_mode);
        return name;
    }
    directory = false;
    // The directory read with getdents64 itself: opendir would ask for its status first.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string found;
    alignas(dirent64) char entries[32 * 1024];
    // Each call fills the buffer with records of varying length, stepped through by d_reclen. Both
    // the end of the directory (0) and an error (-1) stop the loop.
    for (ssize_t size; (size = ::getdents64(fd, entries, sizeof entries)) > 0;) {
        for (ssize_t at = 0; at < size;) {
            const auto* e = reinterpret_cast<const dirent64*>(entries + at);
            const bool same = SameName(DosSpelling(e->d_name), name);
            // Keeping the entry that ranks first makes the choice independent of the order in
            // which the file system lists them.
            if (same && (found.empty() || SeenBefore(e->d_name, found, name))) found = e->d_name;
            at += e->d_reclen;
        }
    }
    ::close(fd);
    // Asked with stat, which follows links, so a link to a directory counts as a directory.
    if (!found.empty()) directory = IsDirectory(dir + "/" + found);
    return found;
}

std::string Join(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

bool IsNulDevice(const std::string& component) {
    // The extension is ignored, so NUL.TXT is the device too. The component is already in upper
    // case.
    return component.substr(0, component.find('.')) == "NUL";
}

// Sets the host path of the mapped components below `root`; answers whether the first of them
// was found.
bool FindHost(const std::string& root, Mapped& out) {
    // The path is built to its end even when a part is missing: below /srv/bbs, DATA\NEW.TXT with
    // an entry "data" becomes /srv/bbs/data/NEW.TXT. A missing part keeps its DOS spelling.
    out.host = root;
    out.parent_found = true;
    bool first_found = false;
    for (std::size_t i = 0; i < out.components.size(); ++i) {
        const std::string& c = out.components[i];
        bool directory = false;
        const std::string entry = out.parent_found ? FindEntry(out.host, c, directory) : std::string();
        out.host = Join(out.host, entry.empty() ? c : entry);
        if (i == 0) first_found = !entry.empty();
        // Every part but the last must be a directory. A missing last part leaves parent_found
        // true, which lets callers tell a missing file from a missing path.
        if (i + 1 < out.components.size() && !directory) out.parent_found = false;
    }
    return first_found;
}

}  // namespace

// Compares byte by byte in code page 437, so a host name must go through DosSpelling first.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return DosUpper(x) == DosUpper(y); });
}

bool SeenBefore(std::string_view a, std::string_view b, std::string_view dos) {
    // false sorts before true: first the host name equal to the DOS name, then one equal after
    // conversion, then byte order. For README.TXT, "Readme.txt" comes before "readme.txt", as R is
    // 52h and r is 72h.
    const auto rank = [dos](std::string_view name) { return std::tuple(name != dos, DosSpelling(name) != dos, name); };
    return rank(a) < rank(b);
}

std::string DosSpelling(std::string_view host_name) {
    const bool ascii = std::all_of(host_name.begin(), host_name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // ASCII is the same in both encodings and needs no conversion.
    if (ascii) return std::string(host_name);
    // A name that cannot be converted keeps its bytes.
    return video::Utf8ToCp437(host_name).value_or(std::string(host_name));
}

// Answers the name in upper case, or an empty string when it is not valid 8.3. "readme.txt" gives
// README.TXT; "a.b.c" and "readme.text" give nothing.
std::string DosComponent(std::string_view text, bool wildcards) {
    std::string out;
    std::size_t dot = std::string::npos;
    for (char c : text) {
        if (c == '.') {
            if (dot != std::string::npos) return {};
            dot = out.size();
        } else if (static_cast<unsigned char>(c) < 0x20 || kInvalidChars.find(c) != kInvalidChars.npos ||
                   (!wildcards && (c == '*' || c == '?'))) {
            return {};
        }
        out += DosUpper(c);
    }
    const std::size_t name = dot == std::string::npos ? out.size() : dot;
    const std::size_t ext = dot == std::string::npos ? 0 : out.size() - dot - 1;
    if (name == 0 || name > 8 || ext > 3) return {};
    // A closing dot is dropped, so "README." and "README" are one name; a pattern keeps it.
    if (dot != std::string::npos && ext == 0 && !wildcards) out.pop_back();
    return out;
}

std::string JoinComponents(const std::vector<std::string>& components, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += '\\';
        out += components[i];
    }
    return out;
}

// A number past Z answers an empty root like an unmapped letter, so callers need one test for
// both.
const std::string& DriveRoot(std::uint8_t drive) {
    static const std::string none;
    return drive < kDrives ? State().roots[drive] : none;
}

// The index is not checked here: callers must have seen a non-empty DriveRoot for it first.
std::string& DriveDirectory(std::uint8_t drive) { return State().dirs[drive]; }

void SelectDrive(std::uint8_t drive) { State().current = drive; }

// Fails on a malformed path or a drive that is not ready, but not on a missing entry: callers
// check parent_found or the host path themselves.
std::uint16_t Resolve(std::string_view path, Mapped& out, LastPart last) {
    DriveState& s = State();
    out = Mapped{};
    out.drive = s.current;
    std::string_view rest = path;
    if (rest.size() >= 2 && rest[1] == ':') {
        const char letter = rt::UpperChar(rest[0]);
        if (letter < 'A' || letter > 'Z') return Fail(kPathNotFound);
        out.drive = static_cast<std::uint8_t>(letter - 'A');
        rest.remove_prefix(2);
    } else if (rest.empty()) {
        // An empty path is refused, while "D:" alone means the current directory of D.
        return Fail(kPathNotFound);
    }
    const std::string& root = s.roots[out.drive];
    if (root.empty()) return Fail(kPathNotFound);

    std::vector<std::string> components;
    // Without a leading separator the path starts at the drive's own current directory: with D at
    // GAMES, "D:X.TXT" becomes GAMES\X.TXT.
    if (!rest.empty() && IsSeparator(rest[0])) {
        rest.remove_prefix(1);
    } else if (!s.dirs[out.drive].empty()) {
        for (std::string_view part : Split(s.dirs[out.drive], IsSeparator)) components.emplace_back(part);
    }
    // After "C:\" nothing is left, and Split would answer one empty part that DosComponent
    // refuses. For the same reason a path ending in a separator, such as "C:\DATA\", fails.
    if (!rest.empty()) {
        const auto parts = Split(rest, IsSeparator);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (parts[i] == ".") continue;
            // Works on the names alone, before any Linux lookup. Going above the root is an error.
            if (parts[i] == "..") {
                if (components.empty()) return Fail(kPathNotFound);
                components.pop_back();
                continue;
            }
            // A name in UTF-8 (a Linux command line's) is taken as an entry's is, in code page 437.
            std::string c = DosComponent(DosSpelling(parts[i]), last == LastPart::kPattern && i + 1 == parts.size());
            if (c.empty()) return Fail(kPathNotFound);
            components.push_back(std::move(c));
        }
    }
    // Two limits apply: the directory part alone, and the whole name with 3 characters for "C:\",
    // which leaves 76 for the joined parts. The test for empty keeps size() - 1 from wrapping.
    if (!components.empty() &&
        (JoinComponents(components, components.size() - 1).size() > kMaxDirectory ||
         3 + JoinComponents(components, components.size()).size() > kMaxFullName)) {
        return Fail(kPathNotFound);
    }
    out.components = std::move(components);
    const bool device = !out.components.empty() && IsNulDevice(out.components.back());
    // An entry found below the root shows the drive ready; the root itself is looked at only
    // when none is.
    if ((device || !FindHost(root, out)) && !IsDirectory(root)) {
        // An answer of 0 means that the drive can be used after all.
        if (auto e = DriveNotReady(out.drive)) return e;
        if (!device) FindHost(root, out);  // the drive came back on a retry
    }
    if (device) {
        out.device = true;
        out.host = "/dev/null";
    }
    return kOk;
}

// A drive's root comes out as "C:\". A device keeps the DOS path it was named by, not /dev/null.
std::string DosForm(const Mapped& mapped) {
    return std::string(1, static_cast<char>('A' + mapped.drive)) + ":\\" +
           JoinComponents(mapped.components, mapped.components.size());
}

// The next use reads ORMB_DRIVES and the working directory afresh.
void ResetPaths() { Storage() = DriveState{}; }

}  // namespace detail

bool StartedInsideDrive() { return detail::State().inside; }

std::uint8_t CurrentDrive() { return detail::State().current; }

// Counts from 0 = A, unlike the calls below that go through DriveIndex.
std::uint16_t SetCurrentDrive(std::uint8_t drive) {
    if (detail::DriveRoot(drive).empty()) return detail::Fail(kInvalidDrive);
    detail::SelectDrive(drive);
    return kOk;
}

// The path need not exist; `full` is left alone on failure.
std::uint16_t FullPath(std::string_view path, std::string& full) {
    detail::Mapped mapped;
    if (auto e = detail::Resolve(path, mapped)) return e;
    full = detail::DosForm(mapped);
    return kOk;
}

std::optional<std::string> HostPath(std::string_view path) {
    detail::Mapped mapped;
    if (detail::Resolve(path, mapped)) return std::nullopt;
    return mapped.host;
}

namespace {
// 0 = default, 1 = A ... to 0 = A; 26 for a number past Z.
std::uint8_t DriveIndex(std::uint8_t drive) {
    // 3 gives 2, which is C. Large numbers stop at 26, which DriveRoot answers with an empty root.
    return drive == 0 ? CurrentDrive() : static_cast<std::uint8_t>(std::min<int>(drive - 1, 26));
}
}  // namespace

// Answers false for an unmapped drive and for a missing root directory alike, without going
// through DriveNotReady.
bool DriveReady(std::uint8_t drive) {
    const std::string& root = detail::DriveRoot(DriveIndex(drive));
    return !root.empty() && detail::IsDirectory(root);
}

std::uint16_t DiskFree(std::uint8_t drive, std::int64_t& free_bytes) {
    const std::uint8_t index = DriveIndex(drive);
    const std::string& root = detail::DriveRoot(index);
    if (root.empty()) return detail::Fail(kInvalidDrive);
    if (auto e = detail::DriveNotReady(index)) return e;
    struct statvfs vfs;
    if (::statvfs(root.c_str(), &vfs) != 0) return detail::Fail(detail::FromErrno(errno, kReadFault));
    // Counts the blocks open to unprivileged users, in units of f_frsize. Both are widened before
    // multiplying: 1,000 blocks of 4,096 bytes give 4,096,000.
    free_bytes = static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
    return kOk;
}

std::uint16_t GetCurrentDir(std::uint8_t drive, std::string& dir) {
    const std::uint8_t index = DriveIndex(drive);
    // This test also keeps index 26 from reaching DriveDirectory, which would read past the array.
    if (detail::DriveRoot(index).empty()) return detail::Fail(kInvalidDrive);
    dir = detail::DriveDirectory(index);
    return kOk;
}

}  // namespace ormb::dos
