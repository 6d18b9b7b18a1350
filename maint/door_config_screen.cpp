/*
 * Edits the door's settings in one scrolling entry screen, working on a copy of the global record
 * that replaces it when the user accepts. Build ties fields by reference to that copy, while
 * toggles and packer commands go through side arrays because the record keeps them in another
 * form. Run loops over the commands the screen returns: Pick changes the current field from a
 * list, Collect folds the side arrays back and checks the result before the save, and an abort
 * asks first. EditShortNames edits the record it is given, which here is the same copy.
 */
#include "maint/door_config_screen.h"

#include <array>
#include <string>
#include <vector>

#include "config/records/conf_desc_record.h"
#include "config/records/file_area_record.h"
#include "doorlib/config_readers.h"
#include "doorlib/door_data.h"
#include "doorlib/text_utils.h"
#include "kit/entry.h"
#include "kit/line_editor.h"
#include "kit/pick_list.h"
#include "maint/dialogs.h"

namespace ormb::maint {

namespace {

constexpr int kInnerWidth = 58;
// The scan code stands in the high byte and the character byte is 0.
constexpr kbd::KeyCode kF2 = 0x3C00;
// Program, one blank and parameters of the longest packer command.
constexpr int kCommandLength = 8 + 1 + 40;

// The position of a text is the number stored in the record, so inserting or reordering texts
// changes what saved settings mean.
const std::vector<std::string> kPropellerTexts = {"None", "Simple", "Varied", "Dots", "Count"};
const std::vector<std::string> kSavePacketTexts = {"None", "Net Status Only", "All"};

// Both functions refer to the text itself, so the record has to outlive the field and stay where
// it is.
template <std::size_t N>
kit::Var<std::string> TextVar(PString<N>& text) {
    return {[&text] { return text.str(); }, [&text](const std::string& v) { text = v; }};
}

// The cast back to T checks no range: the limits given to the NumberField have to fit T.
template <class T>
kit::Var<std::int32_t> NumberVar(T& number) {
    return {[&number] { return static_cast<std::int32_t>(number); },
            [&number](const std::int32_t& v) { number = static_cast<T>(v); }};
}

template <class T>
kit::Var<int> ChoiceVar(T& number) {
    return {[&number] { return static_cast<int>(number); },
            [&number](const int& v) { number = static_cast<T>(v); }};
}

// A stored 0 means no letter and is shown as a blank; a blank or empty input is stored as 0 again.
// Collect relies on this 0 to recognise an unused packer.
kit::Var<std::string> LetterVar(char& letter) {
    return {[&letter] { return std::string(1, letter == 0 ? ' ' : letter); },
            [&letter](const std::string& v) { letter = v.empty() || v[0] == ' ' ? 0 : v[0]; }};
}

// A line that is no value: it shows its text and lets Enter act on it.
class ActionLine : public kit::Field {
public:
    explicit ActionLine(std::string text) : text_(std::move(text)) {
        width = static_cast<int>(text_.size());
    }
    void Load() override {}
    std::string Store(bool& changed) override {
        changed = false;
        return {};
    }
    // Enter gets its effect from the key reader in Run, which turns it into F2.
    bool Handle(int, kit::KitKey) override { return false; }
    void Draw(int x, int y, std::uint8_t attr, bool) const override {
        video::WriteText(x, y, text_, attr);
    }

private:
    std::string text_;
};

// Centres the title in a rule: " Toggles " has 9 characters, so it starts after (58 - 9) / 2 = 24
// and leaves 25 behind it. The title must not be longer than the rule, as the subtraction is
// unsigned.
std::string SectionLine(std::string_view title) {
    std::string line(kInnerWidth, '\xC4');
    line.replace((line.size() - title.size()) / 2, title.size(), title);
    return line;
}

// The command as shown: program, one blank, parameters.
std::string CommandText(const PString<8>& program, const PString<40>& parameters) {
    return program.str() + " " + parameters.str();
}

// Program and parameters back from a command; false when it has no two words.
bool SplitCommand(const std::string& text, PString<8>& program, PString<40>& parameters) {
    const std::string command = doorlib::Trim(text);
    // Only the first blank splits, so "PACK -a -m" gives the program "PACK" and the parameters "-a
    // -m".
    const std::size_t blank = command.find(' ');
    program = command.substr(0, blank);
    parameters = blank == std::string::npos ? command : doorlib::Trim(command.substr(blank));
    // The npos test has to come first: substr(npos) would throw.
    return blank != std::string::npos && !doorlib::Trim(command.substr(blank)).empty();
}

// The commands of one packer as single lines for editing; the record holds program and parameters
// apart, so Collect splits them again.
struct PackerEdit {
    std::string packer, unpacker;
};

// Fields and the change hook keep references into this object, so it must not be copied or moved
// once built. window_ is declared before screen_ because screen_ is constructed from it.
class ConfigScreen {
public:
    ConfigScreen()
        : work_(doorlib::DoorConfig),
          window_(DialogWindow({12, 5, 69, video::kRows - 2}, " Varnok Configuration ")),
          screen_(window_) {
        for (std::size_t bit = 0; bit < toggles_.size(); ++bit) {
            // The shift binds tighter than the &. Flags of 10 set bits 1 and 3, which switches on
            // News and Detail download.
            toggles_[bit] = (work_.flags >> bit & 1) != 0;
        }
        for (std::size_t n = 0; n < doorlib::kPackerCount; ++n) {
            const doorlib::PackerEntry& p = work_.packers[n];
            commands_[n] = {CommandText(p.packer, p.packer_parameters),
                            CommandText(p.unpacker, p.unpacker_parameters)};
        }
        Build();
    }

    void Run();

private:
    void Build();
    void Section(int row, std::string_view title) { screen_.AddText(row, 1, SectionLine(title)); }
    void Heading(int row, const std::string& text) {
        screen_.AddText(row, 1, text);
        screen_.AddText(row + 1, 1, std::string(text.size(), '\xC4'));
    }
    // Returns the index of the field in the screen. Build keeps it for the four fields that Pick,
    // the change hook or the key reader must recognise.
    int AddField(std::unique_ptr<kit::Field> field, int row, int col, std::string prompt = {},
                 int prompt_col = 1) {
        return screen_.Add(std::move(field), row, col, std::move(prompt), prompt_col);
    }
    void PrescanLeft();
    void Pick();
    // The settings of the screen into the working copy; a message when they cannot be read
    // back at the next start.
    std::string Collect();

    doorlib::DoorConfigRecord work_;
    // One bool for each of the flag bits 0 to 4, since a field cannot refer to a single bit. The
    // size must match kToggleNames.
    std::array<bool, 5> toggles_{};
    std::array<PackerEdit, doorlib::kPackerCount> commands_;
    kit::Window window_;
    kit::EntryScreen screen_;
    int propeller_ = 0, prescan_ = 0, save_packets_ = 0, short_names_ = 0;
};

// Rows count within the scrolled area and run on past the window's height. They are fixed numbers,
// so a longer block means moving what follows it.
void ConfigScreen::Build() {
    static constexpr const char* kToggleNames[] = {
        "Bulletins:", "News:", "Files:", "Detail download:", "Reject duplicates:"};
    kit::TextOptions upper;
    upper.picture = "!";
    Section(1, " BBS Information ");
    AddField(kit::TextField(TextVar(work_.id), 8, 8, upper), 3, 24, "ID:", 20);
    AddField(kit::TextField(TextVar(work_.city), 25, 25), 4, 24, "City:", 18);
    AddField(kit::TextField(TextVar(work_.phone), 25, 25), 5, 24, "Phone:", 17);
    AddField(kit::TextField(TextVar(work_.local_directory), 64, 30, upper), 7, 24,
             "Local directory:", 7);
    AddField(kit::TextField(TextVar(work_.work_directory), 64, 30, upper), 8, 24,
             "Work directory:", 8);
    Section(10, " Toggles ");
    for (std::size_t bit = 0; bit < toggles_.size(); ++bit) {
        const std::string prompt = kToggleNames[bit];
        // The prompts are right-aligned to end at column 22: "News:" has 5 characters and starts
        // at 23 - 5 = 18.
        AddField(kit::YesNoField(toggles_[bit]), 12 + static_cast<int>(bit), 24, prompt,
                 23 - static_cast<int>(prompt.size()));
    }
    Section(18, " Miscellaneous ");
    propeller_ = AddField(kit::ChoiceField(ChoiceVar(work_.propeller), kPropellerTexts, 6), 20, 24,
                          "Propeller:", 13);
    // The field sits in the gap inside its prompt: "Prescan Area:" takes columns 10 to 22 and the
    // four digits 24 to 27.
    prescan_ = AddField(kit::NumberField(NumberVar(work_.prescan_area), 0,
                                         doorlib::ConfigRecord->file_area_count, 4),
                        21, 24, "Prescan Area:      (0 to disable this function)", 10);
    save_packets_ = AddField(kit::ChoiceField(ChoiceVar(work_.save_packets), kSavePacketTexts, 15),
                             22, 24, "Save packets:", 10);
    Heading(24, "Baud Rate   Max Packet   Max Conf");
    // Rows 26 to 36 are free before the next section, which is room for eleven slots.
    for (std::size_t slot = 0; slot < doorlib::kSpeedCount; ++slot) {
        const int row = 26 + static_cast<int>(slot);
        doorlib::BaudLimit& limit = work_.max_baud[slot];
        // Slot 0 is the local session and is labelled by name, not by its entry in kSlotSpeeds.
        const std::string speed = slot == 0 ? "Local" : doorlib::IntToStr(doorlib::kSlotSpeeds[slot]);
        AddField(kit::NumberField(NumberVar(limit.max_packet), 1, 65535, 5), row, 13, speed, 1);
        AddField(kit::NumberField(NumberVar(limit.max_conferences), 1, 65535, 5), row, 26);
    }
    Section(37, " Packers ");
    Heading(39, "Letter  Description                     Extension");
    for (std::size_t n = 0; n < doorlib::kPackerCount; ++n) {
        // A packer takes three rows of fields and a blank one: n = 2 starts at 41 + 8 = 49. The
        // section at row 65 leaves room for six.
        const int row = 41 + 4 * static_cast<int>(n);
        doorlib::PackerEntry& p = work_.packers[n];
        AddField(kit::TextField(LetterVar(p.letter), 1, 1, upper), row, 3);
        AddField(kit::TextField(TextVar(p.description), 30, 30), row, 9);
        AddField(kit::TextField(TextVar(p.extension), 3, 3, upper), row, 41);
        AddField(kit::TextField(commands_[n].packer, kCommandLength, 40), row + 1, 19,
                 "Packer:", 11);
        AddField(kit::TextField(commands_[n].unpacker, kCommandLength, 40), row + 2, 19,
                 "Unpacker:", 9);
    }
    Section(65, " Short Conference Names ");
    short_names_ = AddField(
        std::make_unique<ActionLine>("Short conference names:  (press Enter to edit)"), 67, 1);
    Section(69, " Bulletins to exclude ");
    Heading(71, "Conference  Bulletin");
    // Conferences count from 0, so with 10 of them the highest number is 9.
    const std::int32_t last_conference = doorlib::ConfigRecord->conference_count - 1;
    for (std::size_t n = 0; n < doorlib::kNoBullCount; ++n) {
        const int row = 73 + static_cast<int>(n);
        doorlib::NoBullEntry& entry = work_.no_bull[n];
        AddField(kit::NumberField(NumberVar(entry.conference), 0, last_conference, 4), row, 4);
        AddField(kit::NumberField(NumberVar(entry.bulletin), 0, 9999, 4), row, 15);
    }
    screen_.SetScrollBar(true);
    screen_.SetErrorHandler([](const std::string& message) { MessageBox(message); });
    // Handles a change made in the field itself; Pick writes to work_ directly and calls
    // PrescanLeft on its own.
    screen_.SetChangeHook([this](int index) {
        if (index == prescan_) PrescanLeft();
    });
    screen_.SetProtected(save_packets_, work_.prescan_area == 0);
}

// Saving packets depends on a prescan area: area 0 locks that field and sets it back to "None",
// while another area unlocks it and keeps the choice.
void ConfigScreen::PrescanLeft() {
    screen_.SetProtected(save_packets_, work_.prescan_area == 0);
    if (work_.prescan_area != 0) return;
    work_.save_packets = 0;
    // The value changed behind the field's back, so the field must fetch it again.
    screen_.Reload(save_packets_);
}

// The lists write straight into work_ and not through the field, hence the Reload at the end. On a
// field without a list, nothing but that Reload happens.
void ConfigScreen::Pick() {
    const int current = screen_.Current();
    const kit::Field& field = screen_.At(current);
    // These globals place the dialogs, so they must be set before one opens; EditShortNames reads
    // DialogRow back.
    DialogRow = video::WhereY() - 1;
    DialogCol = window_.Inner().x1 + field.col - 1 + 4;  // the field's screen column + 4
    DialogWidth = field.width;
    if (current == propeller_ || current == save_packets_) {
        const auto& texts = current == propeller_ ? kPropellerTexts : kSavePacketTexts;
        std::uint8_t& value = current == propeller_ ? work_.propeller : work_.save_packets;
        // A stored number past the end of the list would index outside the texts. A propeller of 7
        // with five texts starts at 0, and that 0 is written back if the choice stays as it is.
        int choice = value < texts.size() ? value : 0;
        PickFromList(choice, static_cast<int>(texts.size()),
                     [&texts](int i) { return texts[static_cast<std::size_t>(i)]; });
        value = static_cast<std::uint8_t>(choice);
    } else if (current == prescan_) {
        PickFileArea(work_.prescan_area);
        PrescanLeft();
    } else if (current == short_names_) {
        EditShortNames(work_);
    }
    screen_.Reload(current);
}

// Returns the first refusal, or an empty string when the settings can be saved. A refusal may
// leave work_ partly updated; the next call begins again from the side arrays.
std::string ConfigScreen::Collect() {
    // Starting from 0 is what clears the bit of a toggle that was switched off.
    work_.flags = 0;
    for (std::size_t bit = 0; bit < toggles_.size(); ++bit) {
        if (toggles_[bit]) work_.flags = static_cast<std::uint16_t>(work_.flags | 1u << bit);
    }
    for (std::size_t n = 0; n < doorlib::kPackerCount; ++n) {
        doorlib::PackerEntry& p = work_.packers[n];
        const std::string number = doorlib::IntToStr(static_cast<std::int32_t>(n + 1));
        // Both commands are split before the letter is looked at, so the texts of an unused packer
        // reach the record too; whether they are valid matters just for a packer with a letter.
        const bool packer = SplitCommand(commands_[n].packer, p.packer, p.packer_parameters);
        const bool unpacker =
            SplitCommand(commands_[n].unpacker, p.unpacker, p.unpacker_parameters);
        if (p.letter == 0) continue;
        if (p.letter == 'Q') return "Invalid packer letter for packer " + number;
        // Comparing with earlier packers finds each pair once and blames the later one: letters A,
        // B, A name packer 3. Unused ones hold 0 and cannot match.
        for (std::size_t before = 0; before < n; ++before) {
            if (work_.packers[before].letter == p.letter) {
                return "Duplicate packer letter for packer " + number;
            }
        }
        if (!packer) return "Invalid packer command for packer " + number;
        if (!unpacker) return "Invalid unpacker command for packer " + number;
        for (const std::string& text :
             {p.description.str(), p.extension.str(), commands_[n].packer, commands_[n].unpacker}) {
            if (text.find(',') != std::string::npos) return "No commas allowed in packer " + number;
        }
    }
    if (work_.prescan_area != 0) {
        config::FileAreaRecord area;
        // A number within range can still belong to an area that was not filled in, so the record
        // itself is read.
        doorlib::ReadFileArea(work_.prescan_area, area);
        if (area.name.empty() || area.path.empty()) {
            return "Prescan Area must be a file area with a name and a path";
        }
    }
    return {};
}

// The loop ends after a save or a confirmed discard; a refusal returns to the screen with the
// edits kept.
void ConfigScreen::Run() {
    kit::CommandProcessor commands = kit::EntryCommands();
    // Enter on the short-names line opens them as F2 does.
    commands.SetKeyReader([this]() -> kbd::KeyCode {
        const kbd::KeyCode key = ReadKeyHot();
        return key == kbd::keys::kEnter && screen_.Current() == short_names_ ? kF2 : key;
    });
    screen_.SetCommands(commands);
    // Esc asks before it discards: a value out of range must not keep the sysop in its field.
    screen_.AddAbandonCommand(code::kAbort);
    for (;;) {
        const int command = screen_.Run();
        if (command == code::kPick) {
            Pick();
        } else if (command == kit::cmd::kDone) {
            const std::string refusal = Collect();
            if (refusal.empty()) {
                // WriteDoorConfig takes no argument, so the global must hold the new settings
                // before the call.
                doorlib::DoorConfig = work_;
                doorlib::WriteDoorConfig();
                return;
            }
            MessageBox(refusal);
        } else if (command == code::kAbort) {
            bool discard = false;
            if (AskYesNo("Do you want to discard your changes?", discard) && discard) return;
        }
    }
}

}  // namespace

void DoorConfigurationScreen() {
    PushStatusLine(KeyHints({{"F2", "Pick"}, {"F10", "Ok"}, {"ESC", "Abort"}}));
    {
        // The block destroys the screen and its window before the status line is popped.
        ConfigScreen screen;
        screen.Run();
    }
    PopStatusLine();
}

// Names go into `config` as each edit is accepted, so Esc closes the list without undoing them;
// the caller decides whether the record is kept.
void EditShortNames(doorlib::DoorConfigRecord& config) {
    const int count = static_cast<int>(ActiveConfList.size());
    DialogRow = ListTop(DialogRow, count, 15, 15);
    DialogCol = 30;
    PushStatusLine(KeyHints({{"Enter", "Edit"}, {"ESC", "Abort"}}));
    {
        kit::Window window = DialogWindow({DialogCol, DialogRow, DialogCol + 43, DialogRow + 15},
                                          " Short Conference Names ");
        window.Open();
        // List items count from 1 and ActiveConfList from 0.
        auto conference = [](int item) {
            return ActiveConfList[static_cast<std::size_t>(item - 1)];
        };
        kit::PickList list(window, count, window.Width(), [&](int item, bool) {
            config::ConfDescRecord record;
            doorlib::ReadConfDesc(conference(item), record);
            return doorlib::IntToStr(conference(item), 3) + " - " +
                   doorlib::PadRight(record.name.view(), 26) +
                   config.short_names[conference(item)].str();
        });
        list.SetScrollBar(true);
        for (;;) {
            const int command = list.Run();
            if (command == code::kAccept || command == code::kAbort) break;
            if (command != kit::cmd::kSelect) continue;
            // The short names are indexed by conference number, not by list position: if the
            // second item is conference 7, entry 7 is edited.
            PString<10>& name = config.short_names[conference(list.Current())];
            std::string text = name.str();
            // With the inner top at 8, item 12 current and item 10 the first shown, the edit line
            // is at 8 + 12 - 10 = 10.
            const int y = window.Inner().y1 + list.Current() - list.FirstShown();
            // The column offset follows the row text, where 3 digits, " - " and 26 name columns
            // precede the short name; change them together. Any ending other than kSelect leaves
            // the old name.
            if (kit::EditLine(window.Inner().x1 + 33, y, text, 10, 10,
                              kit::Attr(window.Colours().field)) == kit::cmd::kSelect) {
                name = text;
            }
        }
    }
    PopStatusLine();
}

}  // namespace ormb::maint
