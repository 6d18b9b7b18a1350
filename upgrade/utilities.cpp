/*
 * Small helpers for DOS names, directories, bit sets and text that the conversions build on. The
 * directory functions work by really changing directory and then putting back the drive and
 * directories they found, so they act on state the whole process shares.
 */
#include "upgrade/utilities.h"

#include <algorithm>

#include "platform/dos/dos.h"

namespace ormb::upgrade {

namespace {

constexpr std::size_t kMostForcedPath = 79;

// The drive a path names, 0 = A; the current drive when it names none.
std::uint8_t DriveOf(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':') {
        const char letter = rt::UpperChar(path[0]);
        if (letter >= 'A' && letter <= 'Z') return static_cast<std::uint8_t>(letter - 'A');
    }
    return dos::CurrentDrive();
}

}  // namespace

std::string DosName(std::string_view name) {
    // A name of blanks only gives an empty string; "MSGINFO.DAT " loses its last blank.
    const std::size_t end = name.find_last_not_of(' ');
    return std::string(name.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

bool IsPlainFile(std::string_view name) {
    if (name.empty()) return false;
    std::uint16_t attributes = 0;
    return dos::GetAttributes(DosName(name), attributes) == dos::kOk &&
           (attributes & (dos::attr::kDirectory | dos::attr::kVolumeLabel)) == 0;
}

bool DirectoryExists(std::string_view path) {
    const std::uint8_t start_drive = dos::CurrentDrive();
    const std::uint8_t drive = DriveOf(path);
    std::string start_dir;
    std::string drive_dir;
    // DOS keeps a current directory for each drive, so both the starting drive's and the probed
    // drive's are saved. GetCurrentDir counts drives from 1 = A, the other calls from 0 = A, hence
    // the + 1.
    dos::GetCurrentDir(static_cast<std::uint8_t>(start_drive + 1), start_dir);
    if (drive != start_drive && dos::SetCurrentDrive(drive) != dos::kOk) return false;
    dos::GetCurrentDir(static_cast<std::uint8_t>(drive + 1), drive_dir);
    const bool exists = !path.empty() && dos::ChDir(path) == dos::kOk;
    // The probed drive gets its directory back before the starting drive is selected again.
    dos::ChDir(std::string(1, static_cast<char>('A' + drive)) + ":\\" + drive_dir);
    dos::SetCurrentDrive(start_drive);
    dos::ChDir(std::string(1, static_cast<char>('A' + start_drive)) + ":\\" + start_dir);
    return exists;
}

bool ForceDirectories(std::string_view path) {
    path = path.substr(0, kMostForcedPath);
    if (DirectoryExists(path)) return true;
    for (std::size_t i = 1; i < path.size(); ++i) {
        // The "\" after a drive's colon is the root and needs no making. For "C:\BBS\DATA" the
        // loop makes "C:\BBS" and the last line the full path.
        if (path[i] != '\\' || path[i - 1] == ':') continue;
        const std::string_view part = path.substr(0, i);
        if (!DirectoryExists(part) && dos::MkDir(part) != dos::kOk) return false;
    }
    return DirectoryExists(path) || dos::MkDir(path) == dos::kOk;
}

std::string DirectoryPart(std::string_view name) {
    const std::size_t last = name.find_last_of("\\:");
    if (last == std::string_view::npos) return {};
    std::string part(name.substr(0, last + 1));
    // "C:\BBS\USERS" gives "C:\BBS", but "C:\USERS" keeps "C:\", since "C:" alone would mean the
    // drive's current directory.
    if (part.back() == '\\' && part.size() >= 2 && part[part.size() - 2] != ':') part.pop_back();
    return part;
}

std::string WithBackslash(std::string_view path) {
    std::string out(path);
    if (!out.empty() && out.back() != '\\' && out.back() != ':') out += '\\';
    return out;
}

std::string CurrentDirectory() {
    const std::uint8_t drive = dos::CurrentDrive();
    std::string dir;
    dos::GetCurrentDir(static_cast<std::uint8_t>(drive + 1), dir);
    // In a root directory `dir` is empty and the text already ends in "\", so none is added.
    return WithBackslash(std::string(1, static_cast<char>('A' + drive)) + ":\\" + dir);
}

void SetAllBits(config::AccessSet& set, std::size_t n) {
    // Whole bytes are set, so bits after n are set too: n = 26 fills 4 bytes, bits 0 to 31. The
    // count is held to the size of the set.
    std::fill_n(set.bytes, std::min((n + 8) / 8, sizeof set.bytes), std::uint8_t{0xFF});
}

void SetMaskBit(config::AccessSet& set, long n) {
    if (n >= 0 && static_cast<std::size_t>(n) < config::AccessSet::kBits) {
        set.Set(static_cast<std::size_t>(n));
    }
}

std::string PadRight(std::string_view text, std::size_t width) {
    std::string out(text.substr(0, width));
    out.resize(width, ' ');
    return out;
}

std::string RightAligned(std::string_view text, std::size_t width) {
    return text.size() >= width ? std::string(text)
                                : std::string(width - text.size(), ' ') + std::string(text);
}

}  // namespace ormb::upgrade
