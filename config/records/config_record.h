// The master configuration of an installation: the 5,379-byte record that is the whole of
// MAKEORMB.DAT. The configuration program edits it; the door programs, the upgrade and the
// renumbering utility read it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "config/records/bit_set.h"
#include "config/records/mdm_record.h"
#include "platform/runtime/pstring.h"

namespace ormb::config {

constexpr char kConfigVersion[] = "3.50M";
constexpr std::size_t kProtocolCount = 10;
constexpr std::size_t kMenuCount = 4;
constexpr std::size_t kMenuItemCount = 25;

// Ten external transfer protocols, k = 1..10 at index k - 1, in parallel arrays.
#pragma pack(push, 1)
struct ExternalProtocolTable {
    char letter[kProtocolCount];             // blank = entry unused
    PString<12> upload_batch[kProtocolCount];
    PString<12> download_batch[kProtocolCount];
    PString<12> name[kProtocolCount];
    std::uint8_t batch[kProtocolCount];      // 0 no, 1 yes
};

// One menu: item i = 1..25 at index i - 1 runs the menu's fixed activity i.
struct MenuBlock {
    PString<35> description[kMenuItemCount];
    std::uint8_t sequence[kMenuItemCount];   // listing position, unique in the menu
    char letter[kMenuItemCount];             // call letter, unique in the menu
    std::uint16_t level[kMenuItemCount];     // menu access level needed, 0-9999
};
#pragma pack(pop)

static_assert(sizeof(ExternalProtocolTable) == 410);
static_assert(offsetof(ExternalProtocolTable, upload_batch) == 393 - 383);
static_assert(offsetof(ExternalProtocolTable, download_batch) == 523 - 383);
static_assert(offsetof(ExternalProtocolTable, name) == 653 - 383);
static_assert(offsetof(ExternalProtocolTable, batch) == 783 - 383);
static_assert(sizeof(MenuBlock) == 1000);
static_assert(offsetof(MenuBlock, sequence) == 900);
static_assert(offsetof(MenuBlock, letter) == 925);
static_assert(offsetof(MenuBlock, level) == 950);

enum MenuNumber : std::uint8_t { kMainMenu = 0, kMessageMenu = 1, kFileMenu = 2, kSysopMenu = 3 };

// The option longint: 27 yes/no options in bits 0-14 and 16-27.
using OptionFlags = std::uint32_t;
enum OptionBit : std::uint8_t {
    kOptLogoffFailedVerify = 0,
    kOptRemoteDropToDos = 1,
    kOptQuoteOfTheDay = 2,
    kOptColourAnsiMenus = 3,
    kOptOffHookOnExit = 4,
    kOptCarried5 = 5,  // shown by no screen, kept as found
    kOptShowProtectedFiles = 6,
    kOptClearBeforeMenus = 7,
    kOptFreeFormPhone = 8,
    kOptSwapOnShell = 9,
    kOptOverlayInEms = 10,
    kOptSwapToEms = 11,
    kOptOverwriteChatFiles = 12,
    kOptLockoutOnFailure = 13,
    kOptVerifyLocation = 14,
    kOptDynamicKeywords = 16,
    kOptSysopReadsPrivate = 17,
    kOptShowProfile = 18,
    kOptCheckPrinter = 19,
    kOptOptionalBulletins = 20,
    kOptTerminateOnHooks = 21,
    kOptAutonode = 22,
    kOptSwapToXms = 23,
    kOptForce8N1 = 24,
    kOptTransferOverLimit = 25,
    kOptIndexedWildcards = 26,
    kOptCopyFromCdRom = 27,
};
constexpr std::size_t kOptionCount = 27;
using OptionArray = std::array<bool, kOptionCount>;

// Element i is bit i for i = 0..14 and bit i + 1 for i = 15..26.
OptionArray UnpackOptionFlags(OptionFlags flags);
// The reverse; bits 15 and 28-31 come out clear.
OptionFlags PackOptionFlags(const OptionArray& options);

// Conferences in use: bit n set when conference n has a name.
using ActiveConferences = AccessSet;

#pragma pack(push, 1)
struct ConfigRecord {
    PString<5> version;
    PString<15> sysop_first_name;
    PString<15> sysop_last_name;
    PString<25> first_call_date;      // free text
    PString<30> bbs_name;
    PString<67> file_database_path;   // directories end in "\"
    PString<67> user_database_path;
    PString<67> node_info_path;       // NODEINFO.DAT, DOOR.DAT
    PString<67> attachment_path;
    PString<10> new_user_profile;
    std::uint8_t video_type;          // 0 colour, 1 mono, 2 auto detect
    std::uint8_t bbs_type;            // 0 open, 1 closed, 2 closed comment, 3 closed questionnaire
    std::uint8_t network_type;        // 0 single line, 1 Novell, 2 DOS share
    std::uint8_t safety_mode;         // 0 none, 1 partial, 2 full
    std::uint8_t screen_blanker;      // 0 none, 1 box, 2 blank out, 3 fireworks
    ExternalProtocolTable protocols;
    std::uint8_t overlay_extra_k;
    std::uint8_t node_id;
    std::uint8_t password_attempts;
    std::uint8_t lines_per_page;
    std::uint16_t idle_program_count;
    std::uint16_t door_count;
    std::uint16_t file_area_count;
    std::uint16_t conference_count;   // user record length 4 x n + 870
    std::uint16_t carried_805;
    OptionFlags option_flags;
    PString<40> date_format;
    PString<40> time_format;
    ActiveConferences active_conferences;
    std::uint8_t reserved[8];
    std::uint16_t flex_idle_minutes;
    std::int32_t flex_force_time;     // seconds after midnight
    MenuBlock menus[kMenuCount];      // MenuNumber
    PString<3> default_extension;
    std::uint8_t carried_5037;
    PString<15> console_password;
    std::uint8_t console_security;    // 0 none, 1 password, 2 no console
    std::uint8_t change_phone;        // 0 yes, 1 note to sysop
    std::uint8_t change_alias;
    std::uint8_t change_birthdate;
    MdmRecord modem;
};
#pragma pack(pop)

static_assert(sizeof(ConfigRecord) == 5379);
static_assert(offsetof(ConfigRecord, sysop_first_name) == 6);
static_assert(offsetof(ConfigRecord, sysop_last_name) == 22);
static_assert(offsetof(ConfigRecord, first_call_date) == 38);
static_assert(offsetof(ConfigRecord, bbs_name) == 64);
static_assert(offsetof(ConfigRecord, file_database_path) == 95);
static_assert(offsetof(ConfigRecord, user_database_path) == 163);
static_assert(offsetof(ConfigRecord, node_info_path) == 231);
static_assert(offsetof(ConfigRecord, attachment_path) == 299);
static_assert(offsetof(ConfigRecord, new_user_profile) == 367);
static_assert(offsetof(ConfigRecord, video_type) == 378);
static_assert(offsetof(ConfigRecord, screen_blanker) == 382);
static_assert(offsetof(ConfigRecord, protocols) == 383);
static_assert(offsetof(ConfigRecord, overlay_extra_k) == 793);
static_assert(offsetof(ConfigRecord, node_id) == 794);
static_assert(offsetof(ConfigRecord, lines_per_page) == 796);
static_assert(offsetof(ConfigRecord, idle_program_count) == 797);
static_assert(offsetof(ConfigRecord, door_count) == 799);
static_assert(offsetof(ConfigRecord, file_area_count) == 801);
static_assert(offsetof(ConfigRecord, conference_count) == 803);
static_assert(offsetof(ConfigRecord, carried_805) == 805);
static_assert(offsetof(ConfigRecord, option_flags) == 807);
static_assert(offsetof(ConfigRecord, date_format) == 811);
static_assert(offsetof(ConfigRecord, time_format) == 852);
static_assert(offsetof(ConfigRecord, active_conferences) == 893);
static_assert(offsetof(ConfigRecord, reserved) == 1019);
static_assert(offsetof(ConfigRecord, flex_idle_minutes) == 1027);
static_assert(offsetof(ConfigRecord, flex_force_time) == 1029);
static_assert(offsetof(ConfigRecord, menus) == 1033);
static_assert(offsetof(ConfigRecord, default_extension) == 5033);
static_assert(offsetof(ConfigRecord, carried_5037) == 5037);
static_assert(offsetof(ConfigRecord, console_password) == 5038);
static_assert(offsetof(ConfigRecord, console_security) == 5054);
static_assert(offsetof(ConfigRecord, change_birthdate) == 5057);
static_assert(offsetof(ConfigRecord, modem) == 5058);

// The record of a new installation; its four paths start with `drive`.
ConfigRecord DefaultConfigRecord(char drive);

}  // namespace ormb::config
