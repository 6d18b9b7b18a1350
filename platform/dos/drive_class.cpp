/*
 * Answers what class of medium a drive letter stands for. ReadDriveClassSetting fills a table with
 * one entry a letter, and ClassifyDrive looks there first, so a set class wins even for a letter
 * with no directory. For an unset letter it compares the drive's host directory with those of the
 * letters before it, and only then asks the host's file system and block device.
 */
#include "platform/dos/drive_class.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <array>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/text.h"

namespace ormb::dos {
namespace {

constexpr std::uint8_t kClassNotSet = 0xFF;

// The classes ORMB_DRIVE_CLASS sets, by letter.
std::array<std::uint8_t, 26> g_set_classes = [] {
    std::array<std::uint8_t, 26> none{};
    none.fill(kClassNotSet);
    return none;
}();

std::optional<std::string> DriveRoot(char letter) { return HostPath(std::string(1, letter) + ":\\"); }

// Whether the block device holding `path` says its medium can be removed.
bool OnRemovableMedium(const std::string& path) {
    // A path that cannot be examined counts as not removable, so HostClass falls back to a fixed
    // disk.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    const std::string device = "/sys/dev/block/" + std::to_string(major(info.st_dev)) + ":" +
                               std::to_string(minor(info.st_dev));
    // A partition's own directory in sysfs has no such file; the flag belongs to the whole disk,
    // one level up.
    for (const char* file : {"/removable", "/../removable"}) {
        std::ifstream flag(device + file);
        char c = 0;
        if (flag >> c) return c == '1';
    }
    return false;
}

// The class the host's file system gives: RAM disks and network file systems by their magic
// numbers, else removable or fixed by the block device.
std::uint8_t HostClass(const std::string& root) {
    struct statfs fs {};
    if (::statfs(root.c_str(), &fs) == 0) {
        // The cast keeps the low 32 bits, so a magic number with its top bit set matches even
        // where the field was sign-extended.
        switch (static_cast<std::uint32_t>(fs.f_type)) {
            case 0x01021994:  // tmpfs
            case 0x858458F6:  // ramfs
                return drive_class::kRamDisk;
            case 0x6969:      // nfs
            case 0x517B:      // smb
            case 0xFF534D42:  // cifs
            case 0xFE534D42:  // smb2
            case 0x65735546:  // fuse
                return drive_class::kNetwork;
            default:
                break;
        }
    }
    return OnRemovableMedium(root) ? drive_class::kRemovable : drive_class::kFixed;
}

}  // namespace

void ReadDriveClassSetting() {
    const std::string setting = rt::GetEnv("ORMB_DRIVE_CLASS");
    // Cleared first, so a second reading keeps nothing of the one before.
    g_set_classes.fill(kClassNotSet);
    std::string_view rest = setting;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const char letter = item.empty() ? 0 : rt::UpperChar(item[0]);
        const auto kind = item.size() > 2 && item[1] == '=' ? rt::NumberSetting(item.substr(2), 0, drive_class::kLast)
                                                             : std::nullopt;
        // An empty item is refused, as in "A=1,,D=11", but a comma at the very end passes, because
        // the loop stops once nothing is left.
        if (letter < 'A' || letter > 'Z' || !kind) {
            rt::RefuseSetting("ORMB_DRIVE_CLASS: \"" + setting +
                              "\" is not a list of drives and classes 0 to 11 such as A=1,D=11.");
        }
        g_set_classes[static_cast<std::size_t>(letter - 'A')] = static_cast<std::uint8_t>(*kind);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
}

DriveKind ClassifyDrive(char letter) {
    letter = rt::UpperChar(letter);
    if (letter < 'A' || letter > 'Z') return {drive_class::kNoDrive, letter};
    const std::uint8_t set = g_set_classes[static_cast<std::size_t>(letter - 'A')];
    if (set != kClassNotSet) return {set, letter};
    const std::optional<std::string> root = DriveRoot(letter);
    if (!root) return {drive_class::kNoDrive, letter};
    // The lowest letter of a shared directory is the real drive: with C and E on one directory, E
    // answers kSubstituted with C, and C goes on to HostClass.
    for (char other = 'A'; other < letter; ++other) {
        if (DriveRoot(other) == root) return {drive_class::kSubstituted, other};
    }
    return {HostClass(*root), letter};
}

}  // namespace ormb::dos
