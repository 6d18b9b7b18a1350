/*
 * Keeps the conference records and lets the user list and edit them. ConferenceDefinitionScreen
 * shows the list and sends a selected item to EditConference, which reads the record, runs the
 * edit box on a copy in memory and writes it back when the box is left. Besides the file there is
 * shared state in the program's configuration: a bit for each conference that tells whether it is
 * active, which must agree with the record's name and with the conference count.
 */
#include "config/conference_screens.h"

#include <algorithm>
#include <string>

#include "config/access_pick_lists.h"
#include "config/boxes.h"
#include "config/conference_copy.h"
#include "config/definition_layout.h"
#include "config/definition_list.h"
#include "config/file_area_screens.h"
#include "config/general_screens.h"
#include "config/program.h"
#include "config/screen.h"
#include "config/support_objects.h"
#include "config/user_resize.h"
#include "kit/entry.h"
#include "kit/window.h"

namespace ormb::config {
namespace {

constexpr int kPathShown = 20;
// Equals the number of fields added before the toggles in EditConferenceDescription, 0 to 14.
// Adding or removing a field there means changing this, or the change hook acts on the wrong
// fields.
constexpr int kFirstToggleField = 15;  // a 0-based field index
// Indexes into kToggleOrder and ToggleSwitches, not bit values.
constexpr std::size_t kPrivateSwitch = 3, kForcePrivateSwitch = 5;

struct Toggle {
    int row, prompt_col, field_col, help;
    const char* prompt;
};
// Entry i is the screen place of kToggleOrder[i], so both tables must keep the same order;
// otherwise a prompt would switch another toggle's bit.
constexpr std::array<Toggle, kToggleOrder.size()> kToggles = {{
    {13, 4, 37, 175, "Allow message attachments"},
    {13, 42, 75, 176, "Allow return receipts"},
    {14, 4, 37, 177, "Prompt to kill received messages"},
    {14, 42, 75, 180, "Allow private messages"},
    {15, 4, 37, 179, "Allow high ascii characters"},
    {15, 42, 75, 182, "Force all messages private"},
    {16, 4, 37, 181, "Allow message carbon copies"},
    {16, 42, 75, 184, "Use alias names"},
    {17, 4, 37, 172, "Read only conference"},
}};

std::string ListEntry(int item) {
    ConfDescRecord c{};
    ReadConfDescRecord(static_cast<std::uint16_t>(item - 1), c);
    return RightAligned(c.number, 3) + " - " + c.name.str();
}

void EditConference(std::uint16_t n) {
    ConfDescRecord c{};
    ReadConfDescRecord(n, c);
    // An empty name marks an unused conference, which starts from the defaults under its own
    // number. Values left in a record whose name was cleared are thus not shown again.
    if (c.name.empty()) c = DefaultConfDescRecord(Program().drive, c.number);
    EditConferenceDescription(c);
    // Returns before the active bit and the record are touched, so the defaults filled in above
    // are only displayed.
    if (ReadOnlyMode()) return;
    // Clearing the name is how a conference is switched off: the bit goes to 0, and the record is
    // still written.
    Program().config.active_conferences.Set(n, !c.name.empty());
    WriteConfDescRecord(n, c);
}

}  // namespace

void ReadConfDescRecord(std::uint16_t n, ConfDescRecord& record) {
    if (Program().conferences.ReadRecord(n, record) != 0) ShowFatalError("Error loading conference description");
}

void WriteConfDescRecord(std::uint16_t n, const ConfDescRecord& record) {
    if (Program().conferences.WriteRecord(n, record) != 0) ShowFatalError("Error saving conference description");
}

void AdjustConfDescFile(std::uint16_t old_count, std::uint16_t new_count) {
    ConfigProgram& p = Program();
    if (new_count == old_count) return;
    // The file is resized before the bits change; on failure the program ends here and the bits
    // have not been altered.
    if (p.conferences.Resize(new_count, MakeBlankConfDescRecord) != 0) {
        ShowFatalError("Unable to adjust conference description file");
    }
    // Covers the difference in either direction: going from 10 to 7 or from 7 to 10 clears bits 7,
    // 8 and 9. Added conferences are blank, so they start inactive.
    for (std::uint16_t n = std::min(old_count, new_count); n < std::max(old_count, new_count); ++n) {
        p.config.active_conferences.Set(n, false);
    }
}

ToggleSwitches UnpackConferenceToggles(ConferenceToggles toggles) {
    ToggleSwitches on{};
    for (std::size_t i = 0; i < kToggleOrder.size(); ++i) on[i] = (toggles & kToggleOrder[i]) != 0;
    return on;
}

ConferenceToggles PackConferenceToggles(const ToggleSwitches& switches) {
    // Starts from 0 rather than from the record's old value, so the result depends on the switches
    // alone.
    ConferenceToggles toggles = 0;
    for (std::size_t i = 0; i < kToggleOrder.size(); ++i) {
        if (switches[i]) toggles = static_cast<ConferenceToggles>(toggles | kToggleOrder[i]);
    }
    return toggles;
}

// The entry fields work on `c` directly, while the toggles are edited as separate switches and
// packed into `c` at the end. The order of the Add calls fixes the field indexes, on which the
// change hook depends.
void EditConferenceDescription(ConfDescRecord& c) {
    kit::Window window({1, 3, 80, 22}, kit::FrameStyle::Double, {}, " CONFERENCE DESCRIPTION ");
    kit::EntryScreen s(window);
    s.AddFrame({2, 4, 40, 11}, kit::FrameStyle::Single, " PATHS ");
    s.AddFrame({42, 2, 77, 11}, kit::FrameStyle::Single, " MISCELLANEOUS ");
    s.AddFrame({2, 12, 77, 18}, kit::FrameStyle::Single, " TOGGLES ");
    const auto path = [](PString<67>& p) { return InitPathField(TextOf(p), kPathLength, kPathShown); };
    s.Add(TextEntry(c.name, "X"), 2, 14, "Conference", 3, 160);
    s.Add(TextEntry(c.sysop, "!", 15), 3, 61, "Conference sysop", 44, 161);
    s.Add(ChoiceEntry(NumberAt<std::uint8_t>(&c, offsetof(ConfDescRecord, mail_type)), {"Normal", "NetMail"}), 4, 69,
          "Mail type", 44, 162);
    s.Add(path(c.bulletin_path), 5, 19, "Bulletins", 4, 163);
    s.Add(NumberEntry(NumberAt<std::uint16_t>(&c, offsetof(ConfDescRecord, max_messages)), 0, 65535, 5), 5, 69,
          "Max conference messages", 44, 164);
    s.Add(path(c.questionnaire_path), 6, 19, "Questionnaires", 4, 165);
    s.Add(NumberEntry(NumberAt<std::uint8_t>(&c, offsetof(ConfDescRecord, max_lines)), 1, 150, 3), 6, 69,
          "Max lines per message", 44, 166);
    s.Add(path(c.menu_path), 7, 19, "Menus", 4, 167);
    s.Add(NumberEntry(NumberAt<std::uint16_t>(&c, offsetof(ConfDescRecord, questionnaire_count)), 0, 9999), 7, 69,
          "Number of questionnaires", 44, 168);
    s.Add(path(c.help_path), 8, 19, "Help", 4, 169);
    s.Add(NumberEntry(NumberAt<std::uint16_t>(&c, offsetof(ConfDescRecord, bulletin_count)), 0, 9999), 8, 69,
          "Number of bulletins", 44, 170);
    s.Add(path(c.display_path), 9, 19, "Display files", 4, 171);
    s.Add(ChoiceEntry(NumberAt<std::uint8_t>(&c, offsetof(ConfDescRecord, check_name)), {"Yes", "No", "Prompt"}),
          9, 69, "Check valid name", 44, 183);
    s.Add(path(c.message_path), 10, 19, "Messages", 4, 173);
    s.Add(PopUpField("Select", [&c] { FileAreaAccessEditor(c.file_areas, "CONFERENCE FILE", 209); }), 10, 69,
          "File area access", 44, 174);
    // `on` must outlive the screen: the fields and the change hook both work on it.
    ToggleSwitches on = UnpackConferenceToggles(c.toggles);
    for (std::size_t i = 0; i < kToggles.size(); ++i) {
        const Toggle& t = kToggles[i];
        s.Add(kit::YesNoField(on[i]), t.row, t.field_col, t.prompt, t.prompt_col, t.help);
    }
    // No private messages means none forced private; forcing them allows them.
    s.SetChangeHook([&](int field) {
        // For a field before the toggles the difference is negative and the cast makes it a huge
        // number that matches neither switch. Field 18 gives 3, the private switch, and field 20
        // gives 5, the forced one.
        const auto changed = static_cast<std::size_t>(field - kFirstToggleField);
        if (changed == kPrivateSwitch && !on[kPrivateSwitch]) on[kForcePrivateSwitch] = false;
        if (changed == kForcePrivateSwitch && on[kForcePrivateSwitch]) on[kPrivateSwitch] = true;
        // The hook changes `on` behind the fields' backs, so both are reloaded to show the new
        // values.
        s.Reload(kFirstToggleField + static_cast<int>(kPrivateSwitch));
        s.Reload(kFirstToggleField + static_cast<int>(kForcePrivateSwitch));
    });
    s.SetErrorHandler([](const std::string& message) { ShowFieldError(message); });
    if (ReadOnlyMode()) s.SetAllProtected(true);
    window.Open();
    // Only leaving or ESC ends the box; after another command the entry screen simply runs again.
    for (;;) {
        const int command = s.Run();
        if (command == command::kLeave || command == command::kEscape) break;
    }
    c.toggles = PackConferenceToggles(on);
}

void FollowConferenceAndFileAreaCounts() {
    // Registers the functions that screen 1 calls for changed counts, so this has to run before
    // the menu can open that screen.
    CountFollowers& f = ScreenOneFollowers();
    f.conferences = AdjustConfDescFile;
    f.file_areas = AdjustFileAreaFile;
    f.resize_user_database = ResizeUserDatabase;
    f.user_database_sized = UserDatabaseSized;
}

int ConferenceDefinitionScreen() {
    const DefinitionList list{
        "Conference Definition",
        "[F1] Help - [F2] Edit Access - [F3] Copy - [F4] Global - [ESC] Exit",
        " #           Description            #           Description",
        8, 78, 2, 35, 205,
        {{FunctionKey(2), command::kF2}, {FunctionKey(3), command::kF3}, {FunctionKey(4), command::kF4}},
    };
    return RunDefinitionList(list, Program().config.conference_count, [](int item, bool) { return ListEntry(item); },
                             [](int command, int item) {
                                 // List items count from 1, records from 0.
                                 const auto n = static_cast<std::uint16_t>(item - 1);
                                 switch (command) {
                                     case command::kSelect: EditConference(n); break;
                                     case command::kF2: ConferenceAccessEditor(n); break;
                                     case command::kF3:
                                     case command::kF4:
                                         // Copy and global modify write records, so they are
                                         // refused here. Selecting stays possible, as
                                         // EditConference protects the fields and skips the write
                                         // itself.
                                         if (ReadOnlyMode()) {
                                             ShowError(kReadOnlyRefusal);
                                         } else if (command == command::kF3) {
                                             CopyConferenceScreen();
                                         } else {
                                             GlobalConferenceModify();
                                         }
                                         break;
                                     default: break;
                                 }
                             });
}

}  // namespace ormb::config
