// The class of medium behind a drive, as DOS's drive parameter block and the network shell would
// tell it: the host's file system and block device answer, and ORMB_DRIVE_CLASS ("A=1,D=11")
// names the class of drives whose medium the host cannot tell.
#pragma once

#include <cstdint>

namespace ormb::dos {

namespace drive_class {
inline constexpr std::uint8_t kRemovable = 1;      // the host tells no more of a removable medium
inline constexpr std::uint8_t kLastRemovable = 4;  // 0 to 4: removable media
inline constexpr std::uint8_t kFixed = 6;
inline constexpr std::uint8_t kRamDisk = 7;
inline constexpr std::uint8_t kSubstituted = 8;  // the drive is another one's directory
inline constexpr std::uint8_t kNoDrive = 10;
inline constexpr std::uint8_t kNetwork = 11;
inline constexpr std::uint8_t kLast = 11;
}  // namespace drive_class

struct DriveKind {
    std::uint8_t drive_class;
    char real_letter;  // the drive itself, or for a substituted one the drive behind it
};

// Reads ORMB_DRIVE_CLASS; a setting not of its form stops the program.
void ReadDriveClassSetting();

// The class of the drive `letter` (either case): the setting's, else the host's answer.
DriveKind ClassifyDrive(char letter);

}  // namespace ormb::dos
