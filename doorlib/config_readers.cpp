/*
 * Reads the configuration program's files into records and answers questions of access from them.
 * The Read functions fill a record of the caller's choice, and the Load functions use them to fill
 * the Current ones. ConferenceAllowed joins the master configuration, CurrentProfile and the
 * caller's record, so these must be loaded before it is asked.
 */
#include "doorlib/config_readers.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "doorlib/door_data.h"
#include "doorlib/fatal_error.h"

namespace ormb::doorlib {

config::ConfDescRecord CurrentConference{};
config::FileAreaRecord CurrentFileArea{};
config::SecLevelRecord CurrentProfile{};

namespace {

constexpr std::uint8_t kReadWriteCompatible = dos::mode::kReadWrite | dos::mode::kCompatibility;

bool IsSharingConflict(std::uint16_t code) { return code == 5 || code == 162 || code == 163; }

// The conferences the caller's record opens beyond the profile's.
config::AccessSet UserConferences() {
    config::AccessSet set;
    // Copied out of the user record's raw bytes, where the field need not be aligned for its type.
    std::memcpy(&set, CurrentUser.data() + offsetof(UserRecord, conferences), sizeof set);
    return set;
}

// The flags of the caller's word for conference n (below kMostConferences).
std::uint16_t UserConferenceFlags(std::uint16_t n) {
    ConferenceWord word;
    std::memcpy(&word, CurrentUser.data() + offsetof(UserRecord, conference) + n * sizeof word,
                sizeof word);
    return word.flags;
}

}  // namespace

void ReadMakeOrmbInto(config::ConfigRecord& record) {
    dos::RecordFile file(sizeof(config::ConfigRecord));
    OpenOrFail(file, "MAKEORMB.DAT", kSharedRead, "opening MAKEORMB.DAT");
    file.Read(&record);
    // A file shorter than the record fails here, so a configuration from a partial read is never
    // used.
    if (IoErr()) FatalError("Incomplete or corrupted MAKEORMB.DAT detected - please run MAKEORMB");
    file.Close();
}

void ReadMakeOrmb() {
    if (!ConfigRecord) FatalError("Internal ReadMakeOrmb error");
    ReadMakeOrmbInto(*ConfigRecord);
}

bool OpenConfDesc(bool exclusive) {
    ConfDescFile.Assign("CONFDESC.DAT");
    ResetWithMode(ConfDescFile, exclusive ? kReadWriteCompatible : kSharedReadWrite);
    if (!IoErr()) return true;
    if (IsSharingConflict(IoErrCode)) return false;
    // IoFatal ends the program, which is why no value is returned after it.
    IoFatal("opening CONFDESC.DAT");
}

void ReadConfDesc(std::uint16_t n, config::ConfDescRecord& record) {
    ReadRecordOrFail(ConfDescFile, n, &record, "reading CONFDESC.DAT");
}

void LoadConfDesc(std::uint16_t n) { ReadConfDesc(n, CurrentConference); }

void ReadFileArea(std::uint16_t n, config::FileAreaRecord& record) {
    // Areas count from 1 and records from 0, so area 1 is record 0. The subtraction is done in 32
    // bits: area 0 gives -1, not 65535.
    ReadRecordOrFail(FileAreaFile, std::int32_t{n} - 1, &record, "reading FILEAREA.DAT");
}

void LoadFileArea(std::uint16_t n) { ReadFileArea(n, CurrentFileArea); }

std::uint16_t FindSecLevel(std::string_view name) {
    // The first match wins. The limit is tested before the name, so the table is not read past
    // ProfileCount.
    std::uint16_t position = 1;
    while (position <= ProfileCount && ProfileNames[position - 1] != name) ++position;
    return position;
}

void ReadSecLevel(std::string_view name, config::SecLevelRecord& record) {
    const std::uint16_t position = FindSecLevel(name);
    if (position <= ProfileCount) {
        ReadRecordOrFail(SecLevelFile, position - 1, &record, "reading SECLEVEL.DAT");
    } else {
        // Zeros clear whatever profile the record held before, so no rights carry over from it.
        record = config::SecLevelRecord{};
    }
}

void LoadSecLevel(std::string_view name) { ReadSecLevel(name, CurrentProfile); }

bool ConferenceAllowed(std::uint16_t n) {
    // Both range tests must stay in front: the bit tests and the copy from the caller's conference
    // words rely on n being within bounds.
    return n < ConfigRecord->conference_count && n < kMostConferences &&
           TestBit(ConfigRecord->active_conferences, n) &&
           (TestBit(CurrentProfile.conferences, n) || TestBit(UserConferences(), n)) &&
           (UserConferenceFlags(n) & conference_flag::kClosed) == 0;
}

void AppendActivity(std::string_view line) {
    // Opened and closed for each line, so the log is not held between entries.
    dos::TextFile log;
    log.Assign(ActivityLogName);
    log.Append();
    if (IoErr()) {
        log.Rewrite();
        if (IoErr()) IoFatal("creating " + ActivityLogName);
    }
    log.WriteLn(line);
    log.Close();
    if (IoErr()) IoFatal("writing " + ActivityLogName);
}

void AppendActivityIndented(std::string_view line) {
    AppendActivity(std::string(6, ' ') + std::string(line));
}

}  // namespace ormb::doorlib
