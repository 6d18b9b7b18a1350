// The door's own records in the board's files: the user and file databases it opens, the
// caller's saved mail packet in the file database, the drop file USERINFO.DAT it updates when
// the call ends, the door's block in the caller's user record, and the caller's answers about
// where to start reading turned into message numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "doorlib/file_database.h"
#include "doorlib/message_database.h"
#include "doorlib/net_user_database.h"

namespace ormb::door {

// The file database the door opened (the user database is doorlib::DoorUserDatabase), and the
// network user database when it was wanted.
extern std::unique_ptr<doorlib::FileDatabase> DoorFileDatabase;
extern std::unique_ptr<doorlib::NetUserDatabase> DoorNetUsers;
extern bool NetUsersWanted;

// The caller's packet: its number, the packer it is made with (1..6 in the door settings) and
// the directory saved packets lie in.
extern std::int32_t PacketNumber;
extern std::uint16_t PacketPacker;
extern std::string PrescanDirectory;

// The stamp line 19 of the drop file gets when wanted.
extern bool DropFileStampWanted;
extern std::uint16_t DropFileDate;
extern std::int32_t DropFileTime;

// The door's block in the caller's user record (bytes 854-869 of doorlib::CurrentUser).
constexpr std::size_t kDoorBlockOffset = 854;
constexpr std::size_t kDoorBlockLength = 16;
constexpr std::size_t kDoorMarkDayOffset = 855;
constexpr std::size_t kDoorMarkTimeOffset = 857;
constexpr std::size_t kDoorFlagsOffset = 861;
// DoorUserFlags: the caller's packets carry the packer's extension instead of ".QWK".
constexpr std::uint16_t kDoorFlagPackerExtension = 0x0008;

// Opens ALLUSERS and ALLFILES of the configured paths, and the network users when asked and
// wanted; a database that will not open ends the program.
void OpenMainDatabases(bool with_net_users);

// The saved packet's file name: eight hex digits of the packet number and its extension.
std::string SavedPacketName();
// Whether the caller's packet is saved: listed in ALLFILES, not taken, and its file there. A
// listing without its file is removed.
bool PacketSaved();
// Removes the listing of the caller's saved packet with its file, and counts one file fewer.
void RemoveSavedPacket();

// Rewrites the work directory's drop file with the call's time adjustment, the goodbye mark and
// the stamp; nothing without a drop file.
void UpdateUserInfo();

// The check byte: AAh plus the other fifteen bytes of the block, modulo 256.
void ComputeDoorBlockCheck();
bool TestDoorFlag(std::uint16_t mask);
void SetDoorFlag(std::uint16_t mask);
void ClearDoorFlag(std::uint16_t mask);

// A date in the configured order of day, month and year, its parts apart by blanks, "-" or
// "/".
bool ParseDateText(std::string_view text, std::uint16_t& day);

// Where to start reading: kinds of ParseMessageLimit.
namespace message_limit {
constexpr std::uint8_t kInvalid = 0;
constexpr std::uint8_t kNumber = 1;   // "n": message n
constexpr std::uint8_t kBack = 2;     // "-n": n before the highest
constexpr std::uint8_t kPercent = 3;  // "n%": the last n per cent
constexpr std::uint8_t kDate = 4;     // a date: the first message written from then on
}  // namespace message_limit

bool ParseMessageLimit(std::string_view text, std::uint8_t& kind, std::int32_t& value);
// The last-read message number the limit gives.
std::uint16_t ApplyMessageLimit(doorlib::MessageDatabase& db, std::uint8_t kind,
                                std::int32_t value);

}  // namespace ormb::door
