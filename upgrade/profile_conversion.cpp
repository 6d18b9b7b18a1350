/*
 * Turns the old configuration record's parallel tables into new fixed-length record files in the
 * current directory. A table of offsets, one row per configuration family, tells the writers where
 * each item lies, so one body of code serves the whole range of old layouts. Door levels are read
 * first from the old door file, because the security levels need them to work out which doors a
 * level opens. Output goes through a small file class that numbers the records and ends the
 * program on a failure, so the writers carry no error paths of their own.
 */
#include "upgrade/profile_conversion.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "config/records/conf_desc_record.h"
#include "config/records/file_area_record.h"
#include "config/records/record_file.h"
#include "config/records/sec_level_record.h"
#include "platform/dos/dos.h"
#include "platform/runtime/text.h"
#include "upgrade/old_files.h"
#include "upgrade/screens.h"
#include "upgrade/utilities.h"

namespace ormb::upgrade {

namespace {

// Where a family keeps its tables; profile i (from 1) and conference or area k (from 1) are
// added as the offsets say.
struct OldTables {
    int profile_count;  // byte
    // Not an offset but the number of entries the tables have room for; WriteSecurityLevels caps
    // the stored count with it.
    int profile_room;
    // Since i starts at 1, this base lies one entry before the first: with 2631, profile 1 is at
    // 2633 and profile 14 at 2659.
    int level;           // word at + 2i
    int daily_time;      // word at + 2i
    int max_downloads;   // word at + 2i, release 2
    int max_download_k;  // word at + 2i, release 2
    int menu_display;    // release 2: byte at + i; else the character at + 2i
    int ratio;           // release 2: byte at + i; else one byte for all
    int conferences;     // s[26] at + 27i
    int download_areas;  // s[26] at + 27i
    int upload_areas;    // s[26] at + 27i
    // One word for the whole board; a profile whose level equals it gets sysop access.
    int sysop_level;
    int download_warning;  // byte, release 2
    int upload_overwrite;  // release 2: byte; else a word, set when above 0
    int upload_compensation;
    int logon_time;
    int verify_birthday;
    int verify_phone;
    int conference_name;  // s[30] at + 31k
    int area_name;        // s[30] at + 31k
    int area_directory;   // s[30] at + 31k
    int bulletins;
    // An offset of 0 in a row marks an item that family lacks. Test for release 2 before reading
    // such a field, or the read lands on the start of the record.
    int questionnaires;  // release 2
    int first_name;
    int last_name;
};

// clang-format off
constexpr std::array<OldTables, 4> kTables = {{
    {3894, 14, 2631, 2659, 0, 0, 2688, 3882, 2690, 3068, 3446, 3888, 0, 3878, 3880, 3872, 3874,
     3876, 1768, 156, 962, 3896, 0, 35, 51},
    {4108, 14, 2839, 2867, 0, 0, 2896, 4096, 2898, 3276, 3654, 4102, 0, 4092, 4094, 4086, 4088,
     4090, 1976, 364, 1170, 4110, 0, 35, 51},
    {5189, 18, 3152, 3188, 0, 0, 3225, 5177, 3235, 3721, 4207, 5183, 0, 5173, 5175, 5167, 5169,
     5171, 2173, 561, 1367, 5191, 0, 35, 51},
    {11667, 50, 6825, 6925, 6725, 6625, 7026, 7076, 7100, 8450, 9800, 11673, 11710, 11709, 11659,
     11651, 11653, 11655, 5790, 4178, 4984, 11669, 11677, 17, 33},
}};
// clang-format on
constexpr std::size_t kOldDoorDirectory = 1019;
// Two 16-bit words, the size of the buffer ReadOldDoorLevels reads into.
constexpr std::size_t kOldDoorRecord = 4;
constexpr std::uint16_t kConferenceToggles = 0x032F;
constexpr std::uint16_t kConferenceLines = 150;
constexpr int kConferenceCount = 26;

// The enumerator's value is the row number, so the rows of kTables must stand in the order of
// ConfigFamily.
const OldTables& TablesOf(ConfigFamily family) { return kTables[static_cast<std::size_t>(family)]; }

// Works with bases that lie one step before the first entry: At(2690, 27, 1) is 2717, the first
// profile's conference letters.
std::size_t At(int base, int step, int index) {
    return static_cast<std::size_t>(base + step * index);
}

// A new file in the current directory; a failure to create or write it ends the program.
class NewFile {
public:
    // The old-file test comes before Create, so a name that belongs to the old board ends the
    // program instead of being replaced.
    NewFile(std::string name, std::uint32_t record_size)
        : name_(std::move(name)), file_(record_size) {
        if (IsOldFile(name_)) ShowFatalMessage(OldFileText(name_));
        if (file_.Create(name_) != 0) Fail();
    }
    // Records are numbered from 0 without gaps, in the order of the calls.
    void Write(const void* record) {
        if (file_.Write(next_++, record) != 0) Fail();
    }
    // Call it after the last record: an error that shows up only on closing is reported here and
    // nowhere else in the class.
    void Close() {
        if (file_.Close() != 0) Fail();
    }

private:
    [[noreturn]] void Fail() { ShowFatalMessage("Unable to create " + name_); }

    std::string name_;
    config::RecordFile file_;
    std::uint32_t next_ = 0;
};

// A letter's distance from `first` is its bit. With 'A' as first, "AC" sets bits 0 and 2; with '@'
// it sets bits 1 and 3. Repeated letters set the same bit again, and an empty string leaves the
// set as it was.
void SetLetterBits(config::AccessSet& set, std::string_view letters, char first) {
    for (char c : letters)
        SetMaskBit(set, static_cast<unsigned char>(c) - static_cast<unsigned char>(first));
}

// Any character other than 'H' and 'M' falls to '1', an unset or unknown one too.
char DisplaySetOfRelease1(char menu) {
    if (menu == 'H') return '9';
    if (menu == 'M') return '5';
    return '1';
}

// Builds profile i, counted from 1, from the entries at the same index in each table. Items
// without an old counterpart keep the zero of the initialiser. The names come from the level
// alone: level 50 gives "QX50" and "SEC50", so two profiles of equal level share both.
config::SecLevelRecord ProfileOf(const OldRecord& old, ConfigFamily family, int i,
                                 const std::vector<std::uint16_t>& door_levels) {
    const OldTables& t = TablesOf(family);
    const bool release_2 = family == ConfigFamily::k2x;
    const std::uint16_t level = old.Word(At(t.level, 2, i));
    config::SecLevelRecord p{};
    p.name = "QX" + std::to_string(level);
    p.display_file = "SEC" + std::to_string(level);
    // Conferences count from bit 0, matching the number k - 1 in the conference records, while
    // file areas count from bit 1. That is why the first letters differ.
    SetLetterBits(p.conferences, old.Str(At(t.conferences, 27, i), 26), 'A');
    SetLetterBits(p.download_areas, old.Str(At(t.download_areas, 27, i), 26), '@');
    SetLetterBits(p.upload_areas, old.Str(At(t.upload_areas, 27, i), 26), '@');
    // Door n (from 1) is bit n, as every reader of the set takes it.
    for (std::size_t k = 0; k < door_levels.size(); ++k) {
        // A door opens when its lowest level is not above the profile's: with door levels 10 and
        // 60, level 50 sets bit 1 and leaves bit 2 clear.
        if (door_levels[k] <= level) SetMaskBit(p.doors, static_cast<long>(k + 1));
    }
    // Each node is allowed, as the old tables read here hold no node list.
    std::fill(std::begin(p.nodes.bytes), std::end(p.nodes.bytes), std::uint8_t{0xFF});
    p.sysop_access = level == old.Word(static_cast<std::size_t>(t.sysop_level)) ? 2 : 0;
    p.download_warning =
        release_2 && old.Byte(static_cast<std::size_t>(t.download_warning)) != 0 ? 2 : 0;
    const bool overwrite = release_2
                               ? old.Byte(static_cast<std::size_t>(t.upload_overwrite)) != 0
                               : old.Integer(static_cast<std::size_t>(t.upload_overwrite)) > 0;
    p.flags = overwrite ? config::profile_flag::kUploadOverwrite : 0;
    p.upload_compensation = old.Byte(static_cast<std::size_t>(t.upload_compensation));
    // Release 2 has a ratio for each profile; the other families have a single byte, which every
    // profile then receives.
    p.max_ratio = old.Byte(release_2 ? At(t.ratio, 1, i) : static_cast<std::size_t>(t.ratio));
    p.display_set = release_2 ? old.Char(At(t.menu_display, 1, i))
                              : DisplaySetOfRelease1(old.Char(At(t.menu_display, 2, i)));
    p.menu_level = level;
    p.protocols = config::protocol_flag::kAll;
    p.daily_time = old.Word(At(t.daily_time, 2, i));
    p.logon_time = old.Word(static_cast<std::size_t>(t.logon_time));
    p.verify_birthday_calls = old.Word(static_cast<std::size_t>(t.verify_birthday));
    p.verify_phone_calls = old.Word(static_cast<std::size_t>(t.verify_phone));
    // The offsets of both limits are 0 in the other families, whose profiles keep limits of 0.
    if (release_2) {
        p.max_daily_downloads = old.Word(At(t.max_downloads, 2, i));
        p.max_daily_download_k = old.Word(At(t.max_download_k, 2, i));
    }
    return p;
}

}  // namespace

// Answers with what could be read: a missing or unopenable file gives an empty list. The position
// in the list is the door number less 1, so no entry may be skipped.
std::vector<std::uint16_t> ReadOldDoorLevels(const OldRecord& old, ConfigFamily family) {
    std::vector<std::uint16_t> levels;
    const std::string_view directory = old.Str(kOldDoorDirectory, 67);
    // A board without doors names no door directory: a DOOR.DAT in the current directory is
    // then no old file but the one an earlier run of the upgrade wrote.
    if (family != ConfigFamily::k2x || directory.empty()) return levels;
    const std::string name = WithBackslash(directory) + "DOOR.DAT";
    if (!IsPlainFile(name)) return levels;
    NoteOldFile(name);
    config::RecordFile file(kOldDoorRecord);
    std::uint32_t count = 0;
    if (file.Open(name, dos::mode::kRead | dos::mode::kDenyNone) != 0 || file.Count(count) != 0) {
        return levels;
    }
    for (std::uint32_t k = 0; k < count; ++k) {
        std::uint16_t record[2];
        // Stopping, rather than passing over the bad record, keeps the levels already read at
        // their door numbers.
        if (file.Read(k, record) != 0) break;
        // The second word of the record is not used.
        levels.push_back(record[0]);
    }
    return levels;
}

// Writes both files in step: record n of SECLEVEL.IX is the index entry made from record n of
// SECLEVEL.DAT, so the two writes must stay paired and in this order of profiles.
void WriteSecurityLevels(const OldRecord& old, ConfigFamily family,
                         const std::vector<std::uint16_t>& door_levels) {
    const OldTables& t = TablesOf(family);
    NewFile profiles("SECLEVEL.DAT", sizeof(config::SecLevelRecord));
    NewFile names("SECLEVEL.IX", sizeof(config::SecLevelIndex));
    // The tables hold no more profiles than their room.
    const int count =
        std::min<int>(old.Byte(static_cast<std::size_t>(t.profile_count)), t.profile_room);
    for (int i = 1; i <= count; ++i) {
        const config::SecLevelRecord profile = ProfileOf(old, family, i, door_levels);
        const config::SecLevelIndex index = config::IndexOf(profile);
        profiles.Write(&profile);
        names.Write(&index);
    }
    profiles.Close();
    names.Close();
}

// Writes 26 records, whether or not the old board had named each conference. The paths, the sysop
// and the bulletin count are the same in all of them; only the name and number differ.
void WriteConferenceDescriptions(const OldRecord& old, ConfigFamily family,
                                 const config::ConfigRecord& config) {
    const OldTables& t = TablesOf(family);
    // The directory names are appended directly, so this must end in a backslash.
    const std::string home = CurrentDirectory();
    // The blank between the names is added even if one of them is empty; trimming is there to
    // remove it from the ends.
    const std::string sysop =
        rt::UpperCase(Trimmed(std::string(old.Str(static_cast<std::size_t>(t.first_name), 15)) + " " +
                          std::string(old.Str(static_cast<std::size_t>(t.last_name), 15))));
    NewFile file("CONFDESC.DAT", sizeof(config::ConfDescRecord));
    for (int k = 1; k <= kConferenceCount; ++k) {
        config::ConfDescRecord c{};
        // Takes at most 25 characters, although the old entry has room for 30.
        c.name = old.Str(At(t.conference_name, 31, k), 25);
        c.sysop = sysop;
        // Each conference gets the full set of configured file areas.
        SetAllBits(c.file_areas, config.file_area_count);
        c.bulletin_path = home + "BULL\\";
        c.questionnaire_path = home + "QUES\\";
        c.menu_path = home + "MENU\\";
        c.help_path = home + "HELP\\";
        c.display_path = home + "DISP\\";
        c.message_path = home + "MSG\\";
        c.max_lines = kConferenceLines;
        c.toggles = kConferenceToggles;
        // Numbers start at 0, so the first conference pairs with the letter 'A' of the profiles'
        // sets.
        c.number = static_cast<std::uint16_t>(k - 1);
        if (family == ConfigFamily::k2x) {
            c.questionnaire_count = old.Word(static_cast<std::size_t>(t.questionnaires));
        }
        c.bulletin_count = old.Word(static_cast<std::size_t>(t.bulletins));
        ForceDirectories(home + "MSG");
        file.Write(&c);
    }
    file.Close();
}

// The number of areas comes from the new configuration, the names and directories from the old
// record. Both must describe the same board.
void WriteFileAreas(const OldRecord& old, ConfigFamily family, const config::ConfigRecord& config) {
    const OldTables& t = TablesOf(family);
    NewFile file("FILEAREA.DAT", sizeof(config::FileAreaRecord));
    for (int k = 1; k <= config.file_area_count; ++k) {
        config::FileAreaRecord area{};
        area.name = old.Str(At(t.area_name, 31, k), 30);
        const std::string directory(old.Str(At(t.area_directory, 31, k), 30));
        // "C:\FILES" becomes "C:\FILES\", and a directory that already ends in a backslash is
        // taken unchanged.
        area.path = directory.ends_with('\\') ? directory : directory + "\\";
        file.Write(&area);
    }
    file.Close();
}

}  // namespace ormb::upgrade
