// The door programs' readers of the files the configuration program writes: the master
// configuration, conferences, file areas and security profiles (by name), the access tests on
// their bit sets, and the node's activity log. Apart from ReadMakeOrmb and OpenConfDesc they
// read the files InitOrmbrin opened, each into a current record the rest of the door uses.
#pragma once

#include <cstdint>
#include <string_view>

#include "config/records/bit_set.h"
#include "config/records/conf_desc_record.h"
#include "config/records/config_record.h"
#include "config/records/file_area_record.h"
#include "config/records/sec_level_record.h"

namespace ormb::doorlib {

extern config::ConfDescRecord CurrentConference;
extern config::FileAreaRecord CurrentFileArea;
extern config::SecLevelRecord CurrentProfile;

// Reads MAKEORMB.DAT of the current directory (read only, deny none); a missing or short file
// ends the program.
void ReadMakeOrmbInto(config::ConfigRecord& record);
// The same into the door data's configuration record.
void ReadMakeOrmb();

// Opens CONFDESC.DAT of the current directory read/write, deny none or, when exclusive, in
// compatibility mode. False for a sharing or lock conflict (codes 5, 162, 163); any other
// failure ends the program.
bool OpenConfDesc(bool exclusive);
// Conference n (from 0).
void ReadConfDesc(std::uint16_t n, config::ConfDescRecord& record);
void LoadConfDesc(std::uint16_t n);
// File area n (from 1).
void ReadFileArea(std::uint16_t n, config::FileAreaRecord& record);
void LoadFileArea(std::uint16_t n);

// The position (1..ProfileCount) of the profile with exactly this name; ProfileCount + 1 when
// there is none.
std::uint16_t FindSecLevel(std::string_view name);
// The profile of that name; a name not in the table gives a record of zeros (no access).
void ReadSecLevel(std::string_view name, config::SecLevelRecord& record);
void LoadSecLevel(std::string_view name);

// Whether conference n is in use and open to the current caller: granted by the current
// profile or by the caller's own conference set, and not barred in the caller's record.
bool ConferenceAllowed(std::uint16_t n);

template <std::size_t Bytes, std::size_t Bits>
void SetBit(config::BitSet<Bytes, Bits>& set, std::uint16_t n) {
    set.Set(n, true);
}
template <std::size_t Bytes, std::size_t Bits>
void ClearBit(config::BitSet<Bytes, Bits>& set, std::uint16_t n) {
    set.Set(n, false);
}
template <std::size_t Bytes, std::size_t Bits>
bool TestBit(const config::BitSet<Bytes, Bits>& set, std::uint16_t n) {
    return set.Test(n);
}

// Adds one line to the node's activity log, creating the log when it is missing.
void AppendActivity(std::string_view line);
// The same, indented by six blanks.
void AppendActivityIndented(std::string_view line);

}  // namespace ormb::doorlib
