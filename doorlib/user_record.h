// ALLUSERS records: one user of the board each, 870 bytes and a word pair per conference, and
// the keys of the user database's four indexes. The bytes not named are carried unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/records/bit_set.h"
#include "doorlib/key_forms.h"
#include "isam/isam.h"
#include "platform/runtime/pstring.h"

namespace ormb::doorlib {

constexpr std::size_t kUserFixedLength = 870;
constexpr std::size_t kMostConferences = 1000;

// Flags of a conference word.
namespace conference_flag {
constexpr std::uint16_t kClosed = 0x0008;      // the conference is closed to the user
constexpr std::uint16_t kNoUserText = 0x0010;  // messages to the user do not get the text at 299
constexpr std::uint16_t kMailWaiting = 0x0200;
}  // namespace conference_flag

// User flags at 812.
constexpr std::uint16_t kUserNotNetworked = 0x0800;  // never in the network user database

#pragma pack(push, 1)
struct ConferenceWord {
    std::uint16_t flags;
    std::uint16_t last_read;  // number of the last message read
};

// The longest record (1,000 conferences); a record of n conferences is its first 870 + 4n bytes.
struct UserRecord {
    std::int32_t free_link;  // 0 in every live record
    PString<25> name;        // upper case
    PString<30> city;
    PString<14> upgrade_text;
    PString<15> phone;
    PString<15> data_phone;
    PString<15> computer;
    PString<10> profile;
    PString<30> company;
    PString<30> address1;
    PString<30> address2;
    std::uint8_t carried_228[34];
    PString<36> postal_code;
    PString<10> message_text;  // copied into the messages to the user
    PString<25> alias;         // empty when none
    PString<8> net_login;      // network login name, for mail notices
    PString<30> memo1;
    PString<30> memo2;
    std::uint8_t carried_407;
    std::uint8_t settings[6];  // settings[3] (411) is the default protocol
    std::uint16_t last_call_day;
    std::int32_t last_call_time;
    std::uint16_t last_new_scan_day;
    std::int32_t last_new_scan_long;
    std::uint8_t carried_426[126];
    config::AccessSet conferences;          // opened beyond the profile's
    config::AccessSet upgrade_conferences;  // filled by the upgrade
    std::uint16_t expiration_day;           // 65535 = never
    std::uint16_t memo_day;
    std::uint16_t first_call_day;
    std::uint16_t birth_day;
    std::uint16_t flags;
    std::uint8_t carried_814[2];
    std::uint16_t messages_left;
    std::uint16_t uploads;
    std::uint16_t downloads;
    std::uint16_t calls;
    std::uint8_t carried_824[6];
    std::int32_t bytes_today;
    std::int32_t uploaded;
    std::int32_t downloaded;
    std::uint8_t carried_842[4];
    std::int32_t account_balance;
    std::int32_t net_balance;
    std::uint8_t door_block[16];  // the door's own block
    ConferenceWord conference[kMostConferences];
};
#pragma pack(pop)

static_assert(sizeof(UserRecord) == 4870);
static_assert(offsetof(UserRecord, name) == 4);
static_assert(offsetof(UserRecord, city) == 30);
static_assert(offsetof(UserRecord, upgrade_text) == 61);
static_assert(offsetof(UserRecord, phone) == 76);
static_assert(offsetof(UserRecord, data_phone) == 92);
static_assert(offsetof(UserRecord, computer) == 108);
static_assert(offsetof(UserRecord, profile) == 124);
static_assert(offsetof(UserRecord, company) == 135);
static_assert(offsetof(UserRecord, address1) == 166);
static_assert(offsetof(UserRecord, address2) == 197);
static_assert(offsetof(UserRecord, carried_228) == 228);
static_assert(offsetof(UserRecord, postal_code) == 262);
static_assert(offsetof(UserRecord, message_text) == 299);
static_assert(offsetof(UserRecord, alias) == 310);
static_assert(offsetof(UserRecord, net_login) == 336);
static_assert(offsetof(UserRecord, memo1) == 345);
static_assert(offsetof(UserRecord, memo2) == 376);
static_assert(offsetof(UserRecord, settings) == 408);
static_assert(offsetof(UserRecord, last_call_day) == 414);
static_assert(offsetof(UserRecord, last_call_time) == 416);
static_assert(offsetof(UserRecord, last_new_scan_day) == 420);
static_assert(offsetof(UserRecord, last_new_scan_long) == 422);
static_assert(offsetof(UserRecord, conferences) == 552);
static_assert(offsetof(UserRecord, upgrade_conferences) == 678);
static_assert(offsetof(UserRecord, expiration_day) == 804);
static_assert(offsetof(UserRecord, memo_day) == 806);
static_assert(offsetof(UserRecord, first_call_day) == 808);
static_assert(offsetof(UserRecord, birth_day) == 810);
static_assert(offsetof(UserRecord, flags) == 812);
static_assert(offsetof(UserRecord, messages_left) == 816);
static_assert(offsetof(UserRecord, uploads) == 818);
static_assert(offsetof(UserRecord, downloads) == 820);
static_assert(offsetof(UserRecord, calls) == 822);
static_assert(offsetof(UserRecord, bytes_today) == 830);
static_assert(offsetof(UserRecord, uploaded) == 834);
static_assert(offsetof(UserRecord, downloaded) == 838);
static_assert(offsetof(UserRecord, account_balance) == 846);
static_assert(offsetof(UserRecord, net_balance) == 850);
static_assert(offsetof(UserRecord, door_block) == 854);
static_assert(offsetof(UserRecord, conference) == kUserFixedLength);

// The record length for `conferences` conferences.
constexpr std::size_t UserRecordLength(std::size_t conferences) {
    return kUserFixedLength + 4 * conferences;
}

// The indexes of ALLUSERS: 1 name (last name first), 2 profile and name, 3 expiration day
// (duplicates), 4 alias.
constexpr std::uint16_t kUserIndexes = 4;
isam::IsamKeyDescr UserIndexKeys();
// The key of index `key` (1..4); empty for no key.
Key UserKey(std::uint16_t key, const UserRecord& user);

}  // namespace ormb::doorlib
