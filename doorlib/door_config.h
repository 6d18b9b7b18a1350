// The mail-network door's settings: DoorConfig with its defaults, read from VARNOK.CFG (and a
// node's VRNODE.CFG) and written back whole as keyword lines. The door and VRMAINT share it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/pstring.h"

namespace ormb::doorlib {

struct PackerEntry {
    char letter = 0;  // 0 = unused
    PString<30> description;
    PString<3> extension;
    PString<8> packer;
    PString<40> packer_parameters;
    PString<8> unpacker;
    PString<40> unpacker_parameters;
    bool operator==(const PackerEntry& other) const;
};

PackerEntry MakePacker(char letter, std::string_view description, std::string_view extension,
                       std::string_view packer, std::string_view packer_parameters,
                       std::string_view unpacker, std::string_view unpacker_parameters);

struct BaudLimit {
    std::uint16_t max_packet = 0;
    std::uint16_t max_conferences = 0;
    bool operator==(const BaudLimit&) const = default;
};

struct NoBullEntry {
    std::uint16_t conference = 0;
    std::uint16_t bulletin = 0;  // 0 = free slot
    bool operator==(const NoBullEntry&) const = default;
};

namespace door_flag {
constexpr std::uint16_t kBulletins = 0x01;
constexpr std::uint16_t kNews = 0x02;
constexpr std::uint16_t kFiles = 0x04;
constexpr std::uint16_t kDetailDl = 0x08;
constexpr std::uint16_t kCheckDupes = 0x10;
}  // namespace door_flag

constexpr std::size_t kPackerCount = 6;
constexpr std::size_t kSpeedCount = 10;
constexpr std::size_t kNoBullCount = 20;
// The speed of each MaxBaud slot; slot 1 (index 0) is a local call.
constexpr std::array<std::uint16_t, kSpeedCount> kSlotSpeeds = {0,    300,   1200,  2400,  4800,
                                                                9600, 14400, 19200, 38400, 57600};

struct DoorConfigRecord {
    PString<8> id;
    PString<25> city;
    PString<25> phone;
    PString<64> local_directory;
    PString<64> work_directory;
    std::array<PackerEntry, kPackerCount> packers;
    std::uint16_t flags = 0;
    std::uint8_t propeller = 0;  // 0 None, 1 Simple, 2 Varied, 3 Dots, 4 Count
    std::uint16_t prescan_area = 0;
    std::uint8_t save_packets = 0;  // 0 None, 1 Net Status Only, 2 All
    std::array<BaudLimit, kSpeedCount> max_baud;
    std::vector<PString<10>> short_names;  // one per conference
    std::array<NoBullEntry, kNoBullCount> no_bull;
    bool operator==(const DoorConfigRecord& other) const;
};

// The built-in settings, without short names.
DoorConfigRecord DefaultDoorConfig();

extern DoorConfigRecord DoorConfig;
// The bulletin files the NOBULL lines leave out (".BBS" and ".SCR" of each).
extern std::vector<std::string> ExcludedBulletins;

// Empties the excluded-bulletin list.
void InitDoorConfigUnit();
// The short names from the conferences' names, then VARNOK.CFG (ending the program when it is
// missing and `required`) and, with `node_file`, the node work directory's VRNODE.CFG.
void ReadDoorConfig(bool required, bool node_file);
// Parses one file into DoorConfig; a missing file ends the program only when `required`.
void ParseDoorConfigFile(std::string_view name, bool required);
// The default short name of a conference: its name without file-name characters, at most 10.
std::string DefaultShortName(std::string_view conference_name);
// Rewrites VARNOK.CFG of the current directory from DoorConfig, replacing the old file only
// once the new one is complete.
void WriteDoorConfig();

}  // namespace ormb::doorlib
