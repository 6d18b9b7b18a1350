/*
 * Keeps the door's part of the board's files: it opens the databases, looks after the caller's
 * saved packet, rewrites the drop file, maintains the check byte of the caller's door block and
 * turns typed reading limits into message numbers. OpenMainDatabases comes first, as the packet
 * methods use DoorFileDatabase without testing it. The packet's name, built from the packet
 * globals, is the key to its listing and also names its file on disk. ParseMessageLimit turns a
 * typed limit into a kind and value for ApplyMessageLimit.
 */
#include "door/door_files.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "door/call_state.h"
#include "door/caller_record.h"
#include "door/decimal.h"
#include "door/prompts.h"
#include "door/standard_output.h"
#include "doorlib/door_config.h"
#include "doorlib/door_data.h"
#include "doorlib/fatal_error.h"
#include "doorlib/key_forms.h"
#include "doorlib/node_info.h"
#include "doorlib/record_view.h"
#include "doorlib/text_utils.h"
#include "doorlib/user_database.h"
#include "doorlib/utilities.h"
#include "isam/isam.h"
#include "platform/clock/dates.h"
#include "platform/dos/rtfile.h"

namespace ormb::door {

std::unique_ptr<doorlib::FileDatabase> DoorFileDatabase;
std::unique_ptr<doorlib::NetUserDatabase> DoorNetUsers;
bool NetUsersWanted = false;
std::int32_t PacketNumber = 0;
std::uint16_t PacketPacker = 0;
std::string PrescanDirectory;
bool DropFileStampWanted = false;
std::uint16_t DropFileDate = 0;
std::int32_t DropFileTime = 0;

namespace {

constexpr std::uint8_t kFullSafety = 2;

// The home directory as a directory can be changed to: no "\" at its end but for a root.
std::string HomeToChangeTo() {
    std::string home = doorlib::HomeDirectory;
    if (home.size() > 3 && home.back() == '\\') home.pop_back();
    return home;
}

template <typename T>
std::unique_ptr<T> OpenOrFail(const PString<67>& path, std::string_view base) {
    const std::string name = path.str() + std::string(base);
    auto database = doorlib::OpenDatabase<T>(HomeToChangeTo(), name,
                                             doorlib::ConfigRecord->safety_mode == kFullSafety);
    if (!database) {
        const std::uint16_t error = isam::IsamError;
        doorlib::FatalError(isam::IsamErrorText(error) + " (" + std::to_string(error) +
                            "): Error opening " + name);
    }
    return database;
}

// The saved packet's listing: found in ALLFILES and read; false when there is none to look at.
bool FindSavedPacket(std::int32_t& reference, doorlib::FileRecord& record) {
    // Area 0 means no saved packets, so the database is not touched.
    if (doorlib::DoorConfig.prescan_area == 0) return false;
    const std::string name = SavedPacketName();
    if (!DoorFileDatabase->FindKey(1, reference, doorlib::FileNameKey(name))) return false;
    std::uint16_t length = 0;
    DoorFileDatabase->GetVariableRecLen(reference, doorlib::BufferOf(record), length);
    return true;
}

// A drop-file line as the call changes it; `number` counts from 1.
std::string ChangedDropLine(int number, const std::string& line) {
    switch (number) {
        case 8:
            return std::to_string(doorlib::StrToInt(line) + TimeAdjustment);
        case 16:
            return EndReason == end_reason::kGoodbye ? "Y" : line;
        case 19:
            if (!DropFileStampWanted) return line;
            return clock::TimeText(DropFileTime, "hh:mm") + " " +
                   clock::DateText(DropFileDate, "mm/dd/yy");
        default:
            return line;
    }
}

std::vector<std::string> DateWords(std::string_view text) {
    // The last word is the one being built; it is empty only at the start or after a separator, so
    // a run of separators makes one gap. "3//15/1994" gives 3, 15 and 1994; characters past the
    // fourth of a word are dropped.
    std::vector<std::string> words(1);
    for (char c : text) {
        if (c == ' ' || c == '-' || c == '/') {
            if (!words.back().empty()) words.emplace_back();
        } else if (words.back().size() < 4) {
            words.back() += c;
        }
    }
    if (words.back().empty()) words.pop_back();
    return words;
}

// The day of the first message written on or after `day` less one; `high` when none is.
std::uint16_t NumberBeforeDay(doorlib::MessageDatabase& db, std::uint16_t day, std::uint16_t high) {
    static constexpr std::string_view kPropeller = "-\\|/";
    WriteOut("   ");
    std::uint16_t result = high;
    db.ClearKey(1);
    std::int32_t reference = 0;
    std::string key;
    std::size_t turn = 0;
    while (db.NextKey(1, reference, key)) {
        doorlib::MessageRecord header{};
        // Reads only the fields before the text, which are enough for the day and the number.
        db.GetVariableRec(reference,
                          doorlib::BufferOf(header, offsetof(doorlib::MessageRecord, text)),
                          offsetof(doorlib::MessageRecord, text));
        WriteOut(std::string{'\b', kPropeller[turn++ % kPropeller.size()]});
        if (header.written_day >= day) {
            // The result is a last-read number: when message 57 is the first from that day on, 56
            // makes it the next to read.
            result = static_cast<std::uint16_t>(header.number - 1);
            break;
        }
    }
    WriteOut("\b\b\b   \b\b\b");
    return result;
}

}  // namespace

void OpenMainDatabases(bool with_net_users) {
    doorlib::DoorUserDatabase =
        OpenOrFail<doorlib::UserDatabase>(doorlib::ConfigRecord->user_database_path, "ALLUSERS");
    DoorFileDatabase =
        OpenOrFail<doorlib::FileDatabase>(doorlib::ConfigRecord->file_database_path, "ALLFILES");
    if (with_net_users && NetUsersWanted) DoorNetUsers = doorlib::NetUserDatabase::Init();
}

std::string SavedPacketName() {
    std::string extension = ".QWK";
    const auto& packers = doorlib::DoorConfig.packers;
    // PacketPacker counts from 1, so 0 or a number past the table keeps .QWK rather than reading
    // outside the array.
    if (TestDoorFlag(kDoorFlagPackerExtension) && PacketPacker >= 1 &&
        PacketPacker <= packers.size()) {
        extension = ("." + packers[PacketPacker - 1].extension.str()).substr(0, 4);
    }
    return doorlib::LongToHex(PacketNumber, 8) + extension;
}

bool PacketSaved() {
    std::int32_t reference = 0;
    doorlib::FileRecord record{};
    if (!FindSavedPacket(reference, record)) return false;
    // Both must hold; otherwise the listing is removed, so asking this question can change the
    // database, the file count and the caller's screen.
    if (record.carried_139 == 0 && doorlib::FileExists(PrescanDirectory + SavedPacketName())) {
        return true;
    }
    RemoveSavedPacket();
    return false;
}

void RemoveSavedPacket() {
    std::int32_t reference = 0;
    doorlib::FileRecord record{};
    if (!FindSavedPacket(reference, record)) return;
    DoorFileDatabase->LockFileBlock();
    doorlib::DeleteFileRecord(*DoorFileDatabase, reference,
                              doorlib::StoredBytes(record, doorlib::FileRecordLength(record)),
                              true);
    DoorFileDatabase->UnlockFileBlock();
    doorlib::NodeInfoRecord system;
    // The lock spans the read, the count and the write; without it a change made by another node
    // in between would be lost.
    doorlib::LockNodeInfo(0);
    doorlib::ReadNodeInfo(0, system);
    --system.system.total_files;
    doorlib::WriteNodeInfo(0, system);
    doorlib::UnlockNodeInfo(0);
    WriteLnOut();
    WritePrompt(9);
    WriteLnOut();
}

void UpdateUserInfo() {
    const std::string drop_name = doorlib::WorkDirectory + "USERINFO.DAT";
    const std::string work_name = doorlib::WorkDirectory + "USERINFO.$$$";
    dos::TextFile drop;
    drop.Assign(drop_name);
    drop.Reset();
    if (doorlib::IoErr()) return;
    dos::TextFile work;
    work.Assign(work_name);
    work.Rewrite();
    if (doorlib::IoErr()) doorlib::IoFatal("creating USERINFO.$$$");
    for (int number = 1; !drop.Eof(); ++number) {
        work.WriteLn(ChangedDropLine(number, drop.ReadLn()));
    }
    // Both files are closed before the replace, so the new text is written out and neither file is
    // still in use here.
    drop.Close();
    work.Close();
    if (doorlib::IoErr()) doorlib::IoFatal("writing USERINFO.$$$");
    // One step, so that USERINFO.DAT is never missing.
    doorlib::DosCallError = dos::ReplaceFile(work_name, drop_name);
    if (doorlib::IoErr()) doorlib::IoFatal("renaming USERINFO.$$$");
}

void ComputeDoorBlockCheck() {
    // The sum starts at the byte after the check byte, which must not count itself. With the other
    // bytes adding up to 60h, AAh + 60h = 10Ah is kept as 0Ah. SetDoorFlag and ClearDoorFlag
    // change bytes in this range without renewing the check, so call this after the last change.
    std::uint8_t check = 0xAA;
    for (std::size_t i = 1; i < kDoorBlockLength; ++i) {
        check = static_cast<std::uint8_t>(check + doorlib::CurrentUser[kDoorBlockOffset + i]);
    }
    doorlib::CurrentUser[kDoorBlockOffset] = check;
}

bool TestDoorFlag(std::uint16_t mask) {
    return (CallerValue<std::uint16_t>(kDoorFlagsOffset) & mask) != 0;
}

void SetDoorFlag(std::uint16_t mask) {
    SetCallerValue<std::uint16_t>(kDoorFlagsOffset,
                                  CallerValue<std::uint16_t>(kDoorFlagsOffset) | mask);
}

void ClearDoorFlag(std::uint16_t mask) {
    SetCallerValue<std::uint16_t>(kDoorFlagsOffset,
                                  CallerValue<std::uint16_t>(kDoorFlagsOffset) & ~mask);
}

bool ParseDateText(std::string_view text, std::uint16_t& day) {
    const std::vector<std::string> words = DateWords(text);
    if (words.size() < 3) return false;
    std::string format = doorlib::ConfigRecord->date_format.str();
    // A four-letter year at the front loses two letters, so that the three parts begin at 0, 3 and
    // 6: yyyy-mm-dd becomes yy-mm-dd. In dd-mm-yyyy they do so already.
    if (format.size() >= 3 && format[0] == format[2]) format.erase(0, 2);
    if (format.size() < 7) return false;
    clock::CivilDate date;
    for (std::size_t i = 0; i < 3; ++i) {
        std::int32_t value = 0;
        if (!ReadDecimal(words[i], value)) return false;
        switch (format[3 * i]) {
            case 'y':
            case 'Y':
                // A typed 94 becomes 1994, while 1994 stands as typed.
                date.year = value < 100 ? 1900 + value : value;
                break;
            case 'm':
            case 'M':
                date.month = value;
                break;
            case 'd':
            case 'D':
                date.day = value;
                break;
            default:
                return false;
        }
    }
    day = clock::DayFromDate(date);
    return day != clock::kNoDate;
}

bool ParseMessageLimit(std::string_view text, std::uint8_t& kind, std::int32_t& value) {
    using namespace message_limit;
    kind = kInvalid;
    value = 0;
    // The order of the tests matters: "-20" must be taken as a count back before the date test,
    // which also looks for a dash.
    if (!text.empty() && text.front() == '-' && ReadDecimal(text.substr(1), value)) {
        kind = kBack;
    } else if (ReadDecimal(text, value)) {
        kind = kNumber;
    } else if (!text.empty() && text.back() == '%' &&
               ReadDecimal(text.substr(0, text.size() - 1), value) && value <= 100) {
        kind = kPercent;
    } else if (text.find_first_of("/-") != std::string_view::npos) {
        std::uint16_t day = 0;
        if (ParseDateText(text, day)) {
            kind = kDate;
            value = day;
        }
    }
    // A refused percentage such as 150% has already put 150 into value, so it is cleared here.
    if (kind == kInvalid) value = 0;
    return kind != kInvalid;
}

std::uint16_t ApplyMessageLimit(doorlib::MessageDatabase& db, std::uint8_t kind,
                                std::int32_t value) {
    const std::int32_t high = db.highest_number;
    switch (kind) {
        case message_limit::kNumber:
            return static_cast<std::uint16_t>(std::min(value, high));
        case message_limit::kBack:
            // With 500 as the highest, -20 gives 480; going back past the start gives 0, so the
            // subtraction cannot go negative.
            return static_cast<std::uint16_t>(value > high ? 0 : high - value);
        case message_limit::kPercent:
            // The share is taken of the keys in use, not of the highest number: highest 500 with
            // 200 keys and 25% gives 500 - 50 = 450.
            return static_cast<std::uint16_t>(high - value * db.UsedKeys(1) / 100);
        case message_limit::kDate:
            return NumberBeforeDay(db, static_cast<std::uint16_t>(value),
                                   static_cast<std::uint16_t>(high));
        default:
            // An unknown kind leaves nothing to read: the last-read number is already the highest.
            return static_cast<std::uint16_t>(high);
    }
}

}  // namespace ormb::door
