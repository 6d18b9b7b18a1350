/*
 * Builds the entry screens for the general, security and external-protocol settings, which edit
 * the shared configuration record. Many fields are tied straight to a member of the record; option
 * flags are unpacked into an array while a screen is open and packed again as it is left. The
 * first screen does more: its counts have files that must match, so on leaving it FollowCounts
 * calls the functions registered in ScreenOneFollowers and puts back a count that could not be
 * followed.
 */
#include "config/general_screens.h"

#include <cstddef>

#include "config/boxes.h"
#include "config/definition_layout.h"
#include "config/program.h"
#include "config/records/door_state.h"
#include "config/screen.h"
#include "config/support_objects.h"
#include "platform/clock/dates.h"
#include "platform/runtime/text.h"

namespace ormb::config {
namespace {

constexpr clock::DayNumber kSampleDay = 24791;
// This is 15:30 in seconds, 55800; an afternoon hour lets 12-hour and 24-hour samples differ.
constexpr std::int32_t kSampleTime = 15 * 3600 + 30 * 60;
constexpr int kLastGeneralRow = 20;
constexpr int kLastPart3Row = 16;
constexpr int kLastSecurityRow = 19;

// Screen 1's node fields (0-based field indexes).
constexpr int kAutonodeField = 12;
// These indexes follow the order of the Add calls in GeneralDefinitionPart1: twelve fields come
// before autonode, so it is number 12. A field put in above it moves all three.
constexpr int kNodeIdField = 13;
constexpr int kNetworkField = 14;
constexpr std::uint8_t kSingleLine = 0;

// `T` must be the member's stored type, because only the offset ties the two together. One-byte
// and two-byte members alike then reach the entry fields as 32-bit numbers.
template <class T>
kit::Var<std::int32_t> At(ConfigRecord& r, std::size_t offset) {
    return NumberAt<T>(&r, offset);
}

// The field changes the array element itself, so the array must live as long as the screen.
std::unique_ptr<kit::Field> Option(OptionArray& options, OptionBit bit) {
    return kit::YesNoField(options[OptionElement(bit)]);
}

// The option array of a screen, written back into the record when the screen is left.
class EditedOptions {
public:
    explicit EditedOptions(ConfigRecord& r) : r_(r), options_(UnpackOptionFlags(r.option_flags)) {}
    // Until this runs the record still holds the old flags. The screens declare this object before
    // their entry screen, so it is destroyed after the fields that point into it.
    ~EditedOptions() { r_.option_flags = PackOptionFlags(options_); }
    EditedOptions(const EditedOptions&) = delete;
    EditedOptions& operator=(const EditedOptions&) = delete;
    OptionArray& operator*() { return options_; }

private:
    ConfigRecord& r_;
    OptionArray options_;
};

// Single line turns autonode off; node ID 1 unless autonode is on, which gives 0. When the
// screen opens, an ID with autonode off stays as stored.
void ApplyNodeRules(kit::EntryScreen& screen, ConfigRecord& r, OptionArray& options, bool opening) {
    bool& autonode = options[OptionElement(kOptAutonode)];
    const bool single = r.network_type == kSingleLine;
    // Cleared before the test below, so that a single-line system gets node 1 and not 0.
    if (single) autonode = false;
    if (autonode) {
        r.node_id = 0;
    } else if (single || !opening) {
        // On a network with autonode off, a stored ID of 5 is kept at opening; a later change of
        // autonode or network type sets it to 1.
        r.node_id = 1;
    }
    screen.SetProtected(kAutonodeField, single);
    screen.SetProtected(kNodeIdField, single || autonode);
    // The values were changed behind the fields, which must fetch them again to show them.
    screen.Reload(kAutonodeField);
    screen.Reload(kNodeIdField);
}

// The counts as they stood when the screen opened, kept to tell what changed and to go back to.
struct Counts {
    std::uint16_t conferences, file_areas, doors, idle_programs;
};
Counts CountsOf(const ConfigRecord& r) {
    return {r.conference_count, r.file_area_count, r.door_count, r.idle_program_count};
}

// The count follows when its file is adjusted, else it returns to the opening value.
void Follow(std::uint16_t opened, std::uint16_t& now, const CountFollowers::Adjust& adjust,
            std::uint16_t extra = 0) {
    if (now == opened) return;
    if (adjust) {
        // `extra` stands for records the file holds beyond the entered number: doors going from 5
        // to 8 are passed on as 5 + extra and 8 + extra, while the count itself stays 8.
        adjust(static_cast<std::uint16_t>(opened + extra), static_cast<std::uint16_t>(now + extra));
    } else {
        now = opened;
    }
}

// CONFDESC.DAT to the configured number of conferences; false when nothing can adjust it.
bool FollowConfDescFile() {
    ConfigProgram& p = Program();
    std::uint32_t records = 0;
    // A file that is not open or cannot be counted is left alone and does not hold the count back.
    // Otherwise the file's own number of records decides, not the count at opening.
    if (!p.conferences.is_open() || p.conferences.Count(records) != 0 || records == p.config.conference_count) {
        return true;
    }
    const CountFollowers& f = ScreenOneFollowers();
    if (!f.conferences) return false;
    f.conferences(static_cast<std::uint16_t>(records), p.config.conference_count);
    return true;
}

// Nothing in read-only mode: the counts cannot change there, and a resize would write.
void FollowCounts(const Counts& opened) {
    if (ReadOnlyMode()) return;
    ConfigProgram& p = Program();
    ConfigRecord& r = p.config;
    const CountFollowers& f = ScreenOneFollowers();
    // Follow works on copies, so while the functions run the record shows the counts as entered,
    // even one that is about to be put back.
    std::uint16_t file_areas = r.file_area_count, doors = r.door_count, idle = r.idle_program_count;
    Follow(opened.file_areas, file_areas, f.file_areas);
    Follow(opened.doors, doors, f.doors, kHookCount);
    Follow(opened.idle_programs, idle, f.idle_programs);
    r.file_area_count = file_areas;
    r.door_count = doors;
    r.idle_program_count = idle;

    // User records that do not fit the count are asked about also when the count is unchanged.
    const bool unsized = f.user_database_sized && !f.user_database_sized();
    // Going from 10 to 12 conferences keeps 12 only when a resize function is set and answers
    // true; if not, the count returns to 10.
    if ((r.conference_count != opened.conferences || unsized) &&
        !(f.resize_user_database && f.resize_user_database(true))) {
        r.conference_count = opened.conferences;
    }
    // Comes last because it compares the file with the count just settled: after a refused change
    // from 10 to 12, a file of 10 records is left as it is.
    if (!FollowConfDescFile()) r.conference_count = opened.conferences;
}

// The user records resized by F2 fit the number of conferences as it is now: CONFDESC.DAT
// follows at once and leaving the screen starts from that number, so that the two stay in step
// with the user records however the run ends.
void ResizeUserDatabaseNow(Counts& opened) {
    if (ReadOnlyMode()) {
        ShowError(kReadOnlyRefusal);
        return;
    }
    const CountFollowers& f = ScreenOneFollowers();
    if (!f.user_database_sized || !f.resize_user_database) return;
    if (f.user_database_sized()) {
        ShowError("User database already sized properly");
    } else if (f.resize_user_database(true) && FollowConfDescFile()) {
        // After going from 10 to 12 this makes 12 the opening value, so leaving the screen sees no
        // change, and a later change that fails falls back to 12, not 10.
        opened.conferences = Program().config.conference_count;
    }
}

}  // namespace

// One set for the whole program, to be filled before screen 1 is left. A file-area, door or
// idle-program count whose function is empty goes back to its opening value.
CountFollowers& ScreenOneFollowers() {
    static CountFollowers followers;
    return followers;
}

// The numbers are places in the screen's list DISK, EMS, XMS. EMS wins when both flags are set.
int SwapChoice(const OptionArray& options) {
    if (options[OptionElement(kOptSwapToEms)]) return 1;
    return options[OptionElement(kOptSwapToXms)] ? 2 : 0;
}

// Sets at most one flag; choice 0 clears both, which stands for disk.
void SetSwapChoice(OptionArray& options, int choice) {
    options[OptionElement(kOptSwapToEms)] = choice == 1;
    options[OptionElement(kOptSwapToXms)] = choice == 2;
}

// A choice is an index into this list, but the record stores the text, so reordering the list does
// not change stored settings. The first entry is also the fallback for an unknown text.
const std::vector<std::string>& DateFormats() {
    static const std::vector<std::string> formats = {"mm/dd/yy",   "mm/dd/yyyy", "dd/mm/yy", "dd/mm/yyyy",
                                                     "yy/dd/mm",   "yyyy/dd/mm", "yy/mm/dd", "yyyy/mm/dd"};
    return formats;
}

const std::vector<std::string>& TimeFormats() {
    static const std::vector<std::string> formats = {"HH:mmt", "HH:mmte", "hh:mm"};
    return formats;
}

std::string DateFormatSample(std::string_view format) {
    return clock::DateText(kSampleDay, format) + " (" + rt::UpperCase(format) + ")";
}

std::string TimeFormatSample(std::string_view format) { return clock::TimeText(kSampleTime, format); }

// A stored text that matches none gives 0. GeneralDefinitionPart3 writes the chosen text back, so
// such a text becomes the first format once that screen is left.
int FormatChoice(const std::vector<std::string>& formats, std::string_view stored) {
    for (std::size_t i = 0; i < formats.size(); ++i) {
        if (formats[i] == stored) return static_cast<int>(i);
    }
    return 0;
}

// Accepts a blank for an unused row, 0x21 to 0x40 (signs and digits) and the listed capitals. '7'
// passes by the range and 'B' by the list; 'A' and 'b' are in neither.
bool ProtocolLetterAllowed(char letter) {
    const auto c = static_cast<unsigned char>(letter);
    return c == ' ' || (c >= 0x21 && c <= 0x40) || std::string_view("BDEHIJLMNPQRTUVW").find(letter) != std::string_view::npos;
}

// Compares each letter with those after it and returns the 1-based row of the first one that
// occurs again, or 0. With Q, blank, R, Q the answer is 1. Blanks are skipped, so several rows may
// be empty.
int ValidateProtocolLetters(const ExternalProtocolTable& protocols) {
    for (std::size_t i = 0; i < kProtocolCount; ++i) {
        if (protocols.letter[i] == ' ') continue;
        for (std::size_t j = i + 1; j < kProtocolCount; ++j) {
            if (protocols.letter[j] == protocols.letter[i]) return static_cast<int>(i + 1);
        }
    }
    return 0;
}

int GeneralDefinitionPart1() {
    ConfigRecord& r = Program().config;
    // Taken before the fields can change the record; FollowCounts needs the old values.
    Counts opened = CountsOf(r);
    EditedOptions options(r);
    NumberedScreen s(kLastGeneralRow);
    s.Add("What is the sysop's first name", 20, TextEntry(r.sysop_first_name));
    s.Add("What is the sysop's last name", 21, TextEntry(r.sysop_last_name));
    s.Add("What is the name of your BBS", 22, TextEntry(r.bbs_name, "X", 27));
    s.Add("Date your board took its first call", 23, TextEntry(r.first_call_date));
    s.Add("Number of conferences", 25, NumberEntry(At<std::uint16_t>(r, offsetof(ConfigRecord, conference_count)), 1, 1000));
    s.Add("Number of file areas", 26, NumberEntry(At<std::uint16_t>(r, offsetof(ConfigRecord, file_area_count)), 0, 1000));
    s.Add("Number of external doors", 27, NumberEntry(At<std::uint16_t>(r, offsetof(ConfigRecord, door_count)), 0, 1000));
    s.Add("Number of idle screen programs", 28,
          NumberEntry(At<std::uint16_t>(r, offsetof(ConfigRecord, idle_program_count)), 0, 1000));
    s.Add("Path for user database", 29, InitPathField(TextOf(r.user_database_path)));
    s.Add("Path for file database", 30, InitPathField(TextOf(r.file_database_path)));
    s.Add("Path for node information file", 31, InitPathField(TextOf(r.node_info_path)));
    s.Add("Path for message file attachments", 32, InitPathField(TextOf(r.attachment_path)));
    s.Add("Auto determine node ID", 33, Option(*options, kOptAutonode));
    s.Add("Node ID", 34, NumberEntry(At<std::uint8_t>(r, offsetof(ConfigRecord, node_id)), 1, 10));
    s.Add("Network type", 35,
          ChoiceEntry(At<std::uint8_t>(r, offsetof(ConfigRecord, network_type)), {"Single line", "Novell", "DOS Share"}));

    kit::EntryScreen& screen = s.Entry();
    // Runs once all fields exist, because it addresses them by index.
    ApplyNodeRules(screen, r, *options, true);
    screen.SetChangeHook([&](int field) {
        if (field == kAutonodeField || field == kNetworkField) ApplyNodeRules(screen, r, *options, false);
    });
    const int c = RunDefinitionEntry(screen, {.title = "General Definition - Part 1",
                                              .commands = {command::kF2},
                                              .ends_on_escape = true,
                                              .command = [&opened](int cmd) {
                                                  if (cmd == command::kF2) ResizeUserDatabaseNow(opened);
                                              }});
    FollowCounts(opened);
    return c;
}

int GeneralDefinitionPart2() {
    ConfigRecord& r = Program().config;
    EditedOptions options(r);
    int swap = SwapChoice(*options);
    NumberedScreen s(kLastGeneralRow);
    s.Add("Will you be offering color ANSI menus", 36, Option(*options, kOptColourAnsiMenus));
    s.Add("Database file safety mode", 37,
          ChoiceEntry(At<std::uint8_t>(r, offsetof(ConfigRecord, safety_mode)), {"None", "Partial", "Full"}));
    s.Add("Terminate on DOORS and MENU Hooks", 38, Option(*options, kOptTerminateOnHooks));
    s.Add("Swap out during DOS shells", 39, Option(*options, kOptSwapOnShell));
    s.Add("Where should swapped data be held", 40, ChoiceEntry(swap, {"DISK", "EMS", "XMS"}));
    s.Add("Hold overlay in EMS if available", 41, Option(*options, kOptOverlayInEms));
    s.Add("Extra memory in K for overlay buffer", 42,
          NumberEntry(At<std::uint8_t>(r, offsetof(ConfigRecord, overlay_extra_k)), 0, 180));
    s.Add("Default number of lines per page", 43,
          NumberEntry(At<std::uint8_t>(r, offsetof(ConfigRecord, lines_per_page)), 1, 255));
    s.Add("Check if printer online", 44, Option(*options, kOptCheckPrinter));
    s.Add("Dynamic file keyword generation", 45, Option(*options, kOptDynamicKeywords));
    s.Add("Clear screen before menus", 46, Option(*options, kOptClearBeforeMenus));
    s.Add("Take modem off-hook on exit", 47, Option(*options, kOptOffHookOnExit));
    s.Add("Default file extension", 48, TextEntry(r.default_extension, "!"));
    s.Add("Inactivity before flexible events", 49,
          NumberEntry(At<std::uint16_t>(r, offsetof(ConfigRecord, flex_idle_minutes)), 0, 180));
    s.Add("Time to start forcing flexible events", 50,
          kit::TimeField(At<std::int32_t>(r, offsetof(ConfigRecord, flex_force_time)), "hh:mm"));
    s.Add("Display the quote of the day", 51, Option(*options, kOptQuoteOfTheDay));
    const int c =
        RunDefinitionEntry(s.Entry(), {.title = "General Definition - Part 2", .ends_on_escape = true});
    // Must come before `options` is destroyed at the return, as that packs the flags into the
    // record.
    SetSwapChoice(*options, swap);
    return c;
}

int GeneralDefinitionPart3() {
    ConfigRecord& r = Program().config;
    EditedOptions options(r);
    int date_format = FormatChoice(DateFormats(), r.date_format.view());
    int time_format = FormatChoice(TimeFormats(), r.time_format.view());
    std::vector<std::string> dates, times;
    // Samples are built in the order of the formats, so that a chosen place is valid in both
    // lists.
    for (const auto& f : DateFormats()) dates.push_back(DateFormatSample(f));
    for (const auto& f : TimeFormats()) times.push_back(TimeFormatSample(f));
    NumberedScreen s(kLastPart3Row);
    s.Add("New user security profile", 52, TextEntry(r.new_user_profile, "!"));
    s.Add("Display security profile to caller", 53, Option(*options, kOptShowProfile));
    s.Add("Screen blanker type", 55,
          ChoiceEntry(At<std::uint8_t>(r, offsetof(ConfigRecord, screen_blanker)),
                      {"None", "Box", "Blank out", "Fireworks"}));
    s.Add("Video adaptor type", 56,
          ChoiceEntry(At<std::uint8_t>(r, offsetof(ConfigRecord, video_type)), {"Color", "Mono", "Auto Detect"}));
    s.Add("Use free form phone numbers", 57, Option(*options, kOptFreeFormPhone));
    s.Add("Are bulletins optional", 58, Option(*options, kOptOptionalBulletins));
    s.Add("Date format for country", 59, ChoiceEntry(date_format, std::move(dates)));
    s.Add("Time format for country", 60, ChoiceEntry(time_format, std::move(times)));
    s.Add("Force callers to 8/N/1", 216, Option(*options, kOptForce8N1));
    s.Add("Allow file transfers over time limit", 217, Option(*options, kOptTransferOverLimit));
    s.Add("Use file indexes for wildcard searches", 218, Option(*options, kOptIndexedWildcards));
    s.Add("Copy files from CDROM on transfers", 219, Option(*options, kOptCopyFromCdRom));
    const int c = RunDefinitionEntry(s.Entry(), {.title = "General Definition - Part 3"});
    r.date_format = DateFormats()[static_cast<std::size_t>(date_format)];
    r.time_format = TimeFormats()[static_cast<std::size_t>(time_format)];
    return c;
}

int SecurityDefinitionScreen() {
    ConfigRecord& r = Program().config;
    EditedOptions options(r);
    // The three fields on changing birthdate, phone and alias share this list and store the place:
    // 0 for Yes, 1 for the note.
    const std::vector<std::string> note = {"Yes", "Note to sysop"};
    NumberedScreen s(kLastSecurityRow);
    s.Add("Type of BBS system", 61,
          ChoiceEntry(At<std::uint8_t>(r, offsetof(ConfigRecord, bbs_type)),
                      {"Open", "Closed", "Closed Comment", "Closed Questionnaire"}));
    s.Add("Allow drop to DOS from remote", 62, Option(*options, kOptRemoteDropToDos));
    s.Add("Verify location at login", 63, Option(*options, kOptVerifyLocation));
    s.Add("Number of password attempts", 64,
          NumberEntry(At<std::uint8_t>(r, offsetof(ConfigRecord, password_attempts)), 1, 255));
    s.Add("Log off for failed birthdate or phone", 65, Option(*options, kOptLogoffFailedVerify));
    s.Add("Display password protected files", 66, Option(*options, kOptShowProtectedFiles));
    s.Add("Overwrite multi-user chat files", 67, Option(*options, kOptOverwriteChatFiles));
    s.Add("Lock out on security failure", 68, Option(*options, kOptLockoutOnFailure));
    s.Add("Console security type", 69,
          ChoiceEntry(At<std::uint8_t>(r, offsetof(ConfigRecord, console_security)),
                      {"None", "Password", "No console"}));
    s.Add("Ormbrin! console password", 70, TextEntry(r.console_password, "!", 15, true));
    s.Add("Allow user to change birthdate", 71,
          ChoiceEntry(At<std::uint8_t>(r, offsetof(ConfigRecord, change_birthdate)), note));
    s.Add("Allow user to change phone number", 72,
          ChoiceEntry(At<std::uint8_t>(r, offsetof(ConfigRecord, change_phone)), note));
    s.Add("Allow user to change alias", 73,
          ChoiceEntry(At<std::uint8_t>(r, offsetof(ConfigRecord, change_alias)), note));
    s.Add("Can SYSOP read private mail", 74, Option(*options, kOptSysopReadsPrivate));
    // The entry run finishes before `options` is destroyed, so the flags packed then hold the
    // final answers.
    return RunDefinitionEntry(s.Entry(), {.title = "Security Definition", .ends_on_escape = true});
}

int ExternalProtocolScreen() {
    ExternalProtocolTable& t = Program().config.protocols;
    kit::Window heading({12, 5, 69, 5}, kit::FrameStyle::None, {});
    heading.Open();
    heading.Write(1, 1, "Ltr      Name           Up .BAT        Down .BAT     Batch", kTextAttr);
    kit::Window window({12, 6, 68, 17}, kit::FrameStyle::Single, {});
    kit::EntryScreen screen(window);
    // Must equal the number of fields added per row below, as the check turns a row into a field
    // index with it.
    constexpr int kColumns = 5;
    for (std::size_t k = 0; k < kProtocolCount; ++k) {
        const int row = static_cast<int>(k) + 1;
        std::uint8_t& batch = t.batch[k];
        screen.Add(CharEntry(t.letter[k], ProtocolLetterAllowed), row, 1, {}, 1, 108);
        screen.Add(TextEntry(t.name[k]), row, 5, {}, 1, 109);
        screen.Add(TextEntry(t.upload_batch[k], "!"), row, 22, {}, 1, 110);
        screen.Add(TextEntry(t.download_batch[k], "!"), row, 38, {}, 1, 111);
        // `batch` refers to the table's own byte, so the captured reference stays good after the
        // loop. Any value but 0 shows as yes, and an answer stores 1 or 0.
        screen.Add(kit::YesNoField({[&batch] { return batch != 0; },
                                    [&batch](const bool& yes) { batch = yes ? 1 : 0; }}),
                   row, 55, {}, 1, 112);
    }
    // A letter in row 3 that occurs again below gives field (3 - 1) * 5 = 10, the letter of that
    // row; -1 means no duplicate.
    return RunDefinitionEntry(screen, {.title = "External Protocol Definition", .check = [&t] {
                                           const int k = ValidateProtocolLetters(t);
                                           return std::pair<int, std::string>(
                                               k == 0 ? -1 : (k - 1) * kColumns, "Duplicate protocol letter");
                                       }});
}

}  // namespace ormb::config
