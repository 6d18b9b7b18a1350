// Security profiles: SECLEVEL.DAT holds the profiles, SECLEVEL.IX their names, record for
// record in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/records/bit_set.h"
#include "platform/runtime/pstring.h"

namespace ormb::config {

// `ProtocolFlags`, the word at 576.
namespace protocol_flag {
constexpr std::uint16_t kAscii = 1u << 0;
constexpr std::uint16_t kXmodem = 1u << 1;
constexpr std::uint16_t kXmodemCrc = 1u << 2;
constexpr std::uint16_t kXmodem1k = 1u << 3;
constexpr std::uint16_t kXmodem1kG = 1u << 4;
constexpr std::uint16_t kYmodem = 1u << 5;
constexpr std::uint16_t kYmodemG = 1u << 6;
constexpr std::uint16_t kKermit = 1u << 7;
constexpr std::uint16_t kZmodem = 1u << 8;
constexpr std::uint16_t kExternal = 1u << 9;
constexpr std::uint16_t kAll = 0x03FF;
}  // namespace protocol_flag
using ProtocolFlags = std::uint16_t;

// The flags byte at 570; MAKEORMB writes back bits 0-2 only and never changes bit 2.
namespace profile_flag {
constexpr std::uint8_t kFastLogin = 0x01;
constexpr std::uint8_t kUploadOverwrite = 0x02;
constexpr std::uint8_t kNetworkSecurity = 0x04;
constexpr std::uint8_t kStored = 0x07;
}  // namespace profile_flag

#pragma pack(push, 1)
struct SecLevelRecord {
    PString<10> name;                  // upper case, unique in the file
    PString<10> expire_profile;
    PString<8> display_file;
    AccessSet conferences;             // bit n = conference n, from 0
    AccessSet download_areas;          // bit n = file area n, from 1
    AccessSet upload_areas;
    AccessSet doors;                   // bit n = door n, from 1
    NodeSet nodes;                     // bit n = node n, from 1
    std::uint8_t reserved_567;
    std::uint8_t sysop_access;         // 0 no, 1 yes, 2 master
    std::uint8_t download_warning;     // 0 ignore, 1 warning, 2 disable
    std::uint8_t flags;                // profile_flag
    std::uint8_t upload_compensation;
    std::uint8_t max_ratio;
    char display_set;                  // DOS file-name character or blank
    std::uint16_t menu_level;          // 0-9999
    ProtocolFlags protocols;
    std::uint16_t daily_time;          // minutes, 0-999
    std::uint16_t logon_time;          // minutes, 0-999
    std::uint16_t verify_birthday_calls;
    std::uint16_t verify_phone_calls;
    std::uint16_t reserved_586;
    std::uint16_t max_daily_downloads;
    std::uint16_t max_daily_download_k;
};

// A record of SECLEVEL.IX: the first 11 bytes of the SECLEVEL.DAT record of the same number.
struct SecLevelIndex {
    PString<10> name;
};
#pragma pack(pop)

static_assert(sizeof(SecLevelRecord) == 592);
static_assert(offsetof(SecLevelRecord, expire_profile) == 11);
static_assert(offsetof(SecLevelRecord, display_file) == 22);
static_assert(offsetof(SecLevelRecord, conferences) == 31);
static_assert(offsetof(SecLevelRecord, download_areas) == 157);
static_assert(offsetof(SecLevelRecord, upload_areas) == 283);
static_assert(offsetof(SecLevelRecord, doors) == 409);
static_assert(offsetof(SecLevelRecord, nodes) == 535);
static_assert(offsetof(SecLevelRecord, reserved_567) == 567);
static_assert(offsetof(SecLevelRecord, sysop_access) == 568);
static_assert(offsetof(SecLevelRecord, download_warning) == 569);
static_assert(offsetof(SecLevelRecord, flags) == 570);
static_assert(offsetof(SecLevelRecord, upload_compensation) == 571);
static_assert(offsetof(SecLevelRecord, max_ratio) == 572);
static_assert(offsetof(SecLevelRecord, display_set) == 573);
static_assert(offsetof(SecLevelRecord, menu_level) == 574);
static_assert(offsetof(SecLevelRecord, protocols) == 576);
static_assert(offsetof(SecLevelRecord, daily_time) == 578);
static_assert(offsetof(SecLevelRecord, logon_time) == 580);
static_assert(offsetof(SecLevelRecord, verify_birthday_calls) == 582);
static_assert(offsetof(SecLevelRecord, verify_phone_calls) == 584);
static_assert(offsetof(SecLevelRecord, reserved_586) == 586);
static_assert(offsetof(SecLevelRecord, max_daily_downloads) == 588);
static_assert(offsetof(SecLevelRecord, max_daily_download_k) == 590);
static_assert(sizeof(SecLevelIndex) == 11);

// A new profile: its name, display set "5", level 10, every protocol, 30 minutes a day,
// 999 minutes a logon and 9999 downloads and K a day; every other byte 0.
SecLevelRecord NewSecLevelRecord(std::string_view name);

// The index record of a profile.
SecLevelIndex IndexOf(const SecLevelRecord& profile);

// Whether `c` may stand as a menu display set: a DOS file-name character (letters upper
// case) or a blank.
bool IsDisplaySetChar(char c);

}  // namespace ormb::config
