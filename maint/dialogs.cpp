/*
 * Builds the program's dialogs from kit windows, lists and editors, most of them run inside
 * WithStatus, which keeps a matching hint on the bottom row for as long as the dialog lasts.
 * Results go into the caller's variable through a reference, with the return value, where there is
 * one, telling whether the user confirmed. The list pickers take their place from the shared
 * DialogRow, DialogCol and DialogWidth, set beforehand. The file area picker also needs the tables
 * that BuildActiveTables fills from the loaded configuration.
 */
#include "maint/dialogs.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "config/records/file_area_record.h"
#include "doorlib/config_readers.h"
#include "doorlib/door_data.h"
#include "doorlib/fatal_error.h"
#include "doorlib/text_utils.h"
#include "doorlib/utilities.h"
#include "isam/multitasker.h"
#include "kit/attr.h"
#include "kit/dir_list.h"
#include "kit/line_editor.h"
#include "kit/pick_list.h"
#include "platform/runtime/heap.h"
#include "platform/video/video.h"

namespace ormb::maint {

int DialogRow = 1;
int DialogCol = 1;
int DialogWidth = 1;
std::vector<std::uint16_t> ActiveConfList;
std::vector<std::uint16_t> ActiveAreaList;
const char kTitleLine[] = "VRMAINT - Varnok door maintenance";

namespace {

constexpr int kRows = video::kRows;
constexpr int kMiddle = kRows / 2;
std::string OkAbort() {
    return KeyHints({{"Enter", "Ok"}, {"ESC", "Abort"}});
}

// The bottom rows saved by PushStatusLine, the latest last.
std::vector<std::array<video::Cell, video::kColumns>> status_stack;

// Indexed as FlexWrite expects: plain text, text after 01h, text after 02h.
std::array<std::uint8_t, 3> StatusAttributes() {
    if (kit::ColourMode()) return {0x70, 0x74, 0xF4};
    return {0x70, 0x7F, 0xFF};
}

// A one-row box on the middle of the screen as wide as the text.
kit::Window LineBox(std::size_t length) {
    const int len = static_cast<int>(length);
    // The inside is length + 2 cells wide, one blank on either side of text written at column 2. A
    // length of 11 gives columns 34 to 46, which is 13 cells.
    return DialogWindow({39 - len / 2, kMiddle, len - len / 2 + 40, kMiddle});
}

// Runs `body` with the status line shown.
template <class Body>
auto WithStatus(std::string_view text, Body body) {
    PushStatusLine(text);
    // The destructor runs after `body` has returned and its local windows have closed, also when
    // an exception leaves it. The order matters: the status line was saved before the window
    // opened, so it is put back last.
    struct Pop {
        ~Pop() { PopStatusLine(); }
    } pop;
    return body();
}

void IdleOnce() {
    isam::GiveUpTimeSlice();
}

// Reads the area's record on each call and keeps nothing, so a list that uses it for its texts
// reads again whenever it draws an item.
std::string AreaName(std::uint16_t area) {
    config::FileAreaRecord record;
    doorlib::ReadFileArea(area, record);
    return record.name.str();
}

}  // namespace

int ListTop(int row, int count, int shown, int extent) {
    // The last limit puts row top + extent at kRows - 2, the frame below it at kRows - 1 and
    // leaves the status line free. On 25 rows with extent 10, a wanted row of 20 becomes 13. The
    // middle limit is the tighter one only when at least `extent` choices are shown: 10 of them
    // give 12.
    return std::min({row, kRows - std::min(count, shown) - 3, kRows - 2 - extent});
}

kit::ColourSet ProgramColours() {
    return kit::ColourSet{};
}

std::string Highlighted(std::string_view text) {
    return "\x01" + std::string(text) + "\x01";
}

std::string KeyHints(std::initializer_list<std::pair<std::string_view, std::string_view>> hints) {
    std::string text;
    for (const auto& [key, meaning] : hints) {
        if (!text.empty()) text += ' ';
        text += Highlighted(key) + "-" + std::string(meaning);
    }
    return text;
}

// The inverse of what Window does with a framed rectangle, so Inner() of the resulting window
// equals the rectangle passed in.
kit::Rect FramedRect(kit::Rect inner) {
    return {inner.x1 - 1, inner.y1 - 1, inner.x2 + 1, inner.y2 + 1};
}

kit::Window DialogWindow(kit::Rect inner, std::string title) {
    // Window can be neither copied nor moved. Returning the temporary directly builds it in the
    // caller's variable; a named local here would not compile.
    return kit::Window(FramedRect(inner), kit::FrameStyle::Single, ProgramColours(),
                       std::move(title), kit::ColourMode());
}

void PushStatusLine(std::string_view text) {
    std::array<video::Cell, video::kColumns> saved;
    for (int x = 1; x <= video::kColumns; ++x) saved[x - 1] = video::GetCell(x, kRows);
    status_stack.push_back(saved);
    const auto attrs = StatusAttributes();
    const int end = kit::FlexWrite(1, kRows, text, attrs);
    // `end` counts only the cells written, not the switch characters. For an empty text it is 1
    // and the whole row is blanked, which is how AskYesNo gets an empty status line.
    if (end <= video::kColumns) {
        video::FillCells(end, kRows, video::kColumns - end + 1, {' ', attrs[0]});
    }
}

void PopStatusLine() {
    if (status_stack.empty()) return;
    for (int x = 1; x <= video::kColumns; ++x) video::PutCell(x, kRows, status_stack.back()[x - 1]);
    status_stack.pop_back();
}

void MessageBox(std::string_view text) {
    WithStatus("Press " + Highlighted("any key") + " to continue...", [&] {
        kit::Window box = LineBox(text.size());
        box.Open();
        box.Write(2, 1, text);
        video::SetCursorShape(video::CursorShape::Hidden);
        WaitKeyOrClick();
    });
}

// A true result says only that the question was answered, so callers must test `answer` as well.
bool AskYesNo(std::string_view question, bool& answer) {
    return WithStatus("", [&] {
        kit::Window box = LineBox(question.size());
        box.Open();
        box.Write(2, 1, question);
        video::SetCursorShape(video::CursorShape::Hidden);
        for (;;) {
            const kbd::KeyCode key = ReadKeyHot();
            // The low byte of the key code is the character. The mask also keeps the value within
            // what toupper accepts, and lower case letters work too.
            const int ch = std::toupper(key & 0xFF);
            if (ch == 'Y' || ch == 'N') {
                answer = ch == 'Y';
                return true;
            }
            if (key == kbd::keys::kEsc) return false;
        }
    });
}

namespace {

// The line editor of the input boxes: the prompt, then a field of `width` characters.
int EditAfterPrompt(std::string_view prompt, std::size_t half_width, std::string& value,
                    int max_length, int width, int help) {
    const int h = static_cast<int>(half_width);
    // The inside is 2 * h + 1 columns wide around column 40. The field starts right behind the
    // prompt, so a prompt that needs a gap must end with a blank. The box closes on return, hence
    // a repeated edit opens a new one.
    kit::Window box = DialogWindow({40 - h, kMiddle - 1, 40 + h, kMiddle + 1});
    box.Open();
    box.Write(2, 2, prompt);
    const kit::Rect& inner = box.Inner();
    const int command =
        kit::EditLine(inner.x1 + 1 + static_cast<int>(prompt.size()), inner.y1 + 1, value,
                      max_length, width, kit::Attr(box.Colours().field), {}, help);
    return command;
}

}  // namespace

bool InputBox(std::string_view prompt, int help, std::string& value, int max_length) {
    value.clear();
    // Room for a blank, the prompt and the field: a prompt of 11 and a maximum of 20 give 33 / 2 =
    // 16, so 33 columns for 32 used.
    const std::size_t half = (static_cast<std::size_t>(max_length) + prompt.size() + 2) / 2;
    return WithStatus(OkAbort(), [&] {
        return EditAfterPrompt(prompt, half, value, max_length, max_length, help) ==
               kit::cmd::kSelect;
    });
}

bool InputFileName(std::string_view prompt, std::string_view ext, int help, std::string& name,
                   bool keep) {
    if (!keep) name.clear();
    // The 7 covers the 12-character field and the margins: a prompt of 10 gives 12, so 25 columns
    // for 23 used.
    const std::size_t half = prompt.size() / 2 + 7;
    return WithStatus(KeyHints({{"F2", "Dir"}, {"Enter", "Ok"}, {"ESC", "Abort"}}), [&] {
        for (;;) {
            const int command = EditAfterPrompt(prompt, half, name, 12, 12, help);
            if (command != code::kPick) return command == kit::cmd::kSelect;
            // A picked file only fills the field; the loop opens the editor again and the name
            // still has to be confirmed. Leaving the file list without a choice keeps what was
            // typed.
            BrowseForFile(name, ext, help);
        }
    });
}

void BrowseForFile(std::string& name, std::string_view ext, int help) {
    WithStatus(KeyHints({{"Enter", "Ok"}, {"ESC", "Exit"}}), [&] {
        kit::Window window = DialogWindow({20, 7, 64, 15});
        window.Open();
        const auto chosen = kit::PickFile(window, doorlib::CurrentDirectory(),
                                          "*." + std::string(ext.substr(0, 4)), help);
        if (!chosen) return;
        // Keeps the part after the last backslash. Without one, rfind gives npos, and npos + 1
        // wraps to 0, so the whole string is taken.
        const std::string file = chosen->substr(chosen->rfind('\\') + 1);
        // A longer name would not fit the 12-character field of InputFileName, so it is dropped
        // and `name` stays as it was.
        if (file.size() <= 12) name = file;
    });
}

void PickFromList(int& value, int count, const ChoiceText& text) {
    // Stores the adjusted row in the shared variable, so a later picker that reads DialogRow
    // starts from the moved position unless it is set again. PickSetFromList uses a local instead.
    DialogRow = ListTop(DialogRow, count, 10, 10);
    WithStatus(OkAbort(), [&] {
        kit::Window window =
            DialogWindow({DialogCol, DialogRow, DialogCol + DialogWidth + 1, DialogRow + 10});
        window.Open();
        kit::PickList list(window, count, window.Width(),
                           [&](int item, bool) { return " " + text(item - 1); });
        // The list counts from 1 and `value` from 0: a value of 2 highlights item 3, and choosing
        // item 3 stores 2 again.
        list.SetCurrent(value + 1);
        if (list.Run() == kit::cmd::kSelect) value = list.Current() - 1;
    });
}

void PickSetFromList(std::string_view title, config::AccessSet& bits, int count, int width,
                     int help, const ItemName& name) {
    WithStatus(
        KeyHints({{"F10", "Ok"}, {"Alt-C", "ClearAll"}, {"Alt-S", "SetAll"}, {"ESC", "Abort"}}),
        [&] {
            const int top = ListTop(DialogRow, count, 15, 15);
            // The inside is width + 8 columns: 6 for the mark and dash, the name, and 2 to spare.
            kit::Window window =
                DialogWindow({DialogCol, top, DialogCol + width + 7, top + 15}, std::string(title));
            window.Open();
            kit::PickList list(window, count, window.Width(), [&](int item, bool marked) {
                return std::string(marked ? "(\x07) - " : "( ) - ") + name(item);
            });
            list.SetMultipleChoice(true);
            list.SetScrollBar(true);
            list.SetHelpTopic(help);
            for (int i = 1; i <= count; ++i)
                list.SetMarked(i, bits.Test(static_cast<std::size_t>(i - 1)));
            // Compares the marks with the untouched `bits`, so an item toggled twice does not
            // count as a change.
            auto changed = [&] {
                for (int i = 1; i <= count; ++i) {
                    if (list.Marked(i) != bits.Test(static_cast<std::size_t>(i - 1))) return true;
                }
                return false;
            };
            // Marks live in the list until they are accepted; `bits` is written only in the
            // accepting branch. Setting or clearing all changes the marks and runs the same list
            // again, so an abort can still undo it.
            for (;;) {
                const int command = list.Run();
                if (command == kit::cmd::kSelect || command == code::kAccept) {
                    for (int i = 1; i <= count; ++i) {
                        bits.Set(static_cast<std::size_t>(i - 1), list.Marked(i));
                    }
                    return;
                }
                if (command == code::kSetAll || command == code::kClearAll) {
                    list.MarkAll(command == code::kSetAll);
                    continue;
                }
                // A command not handled above, other than the abort, ends the dialog without
                // storing the marks and without asking.
                if (command != code::kAbort) return;
                bool discard = true;
                if (!changed() ||
                    (AskYesNo("Do you want to discard your changes?", discard) && discard)) {
                    return;
                }
            }
        });
}

bool PickFileArea(std::uint16_t& area) {
    return PickFileAreaAt(DialogRow, DialogCol, " File Area ", 0, area);
}

bool PickFileAreaAt(int row, int col, std::string_view title, int help, std::uint16_t& area) {
    const int count = static_cast<int>(ActiveAreaList.size());
    return WithStatus(OkAbort(), [&] {
        // With the left edge at 40 at most, the inside ends at column 77, the frame at 78 and the
        // shadow at 80.
        const int left = std::min(col, 40);
        const int top = ListTop(row, count, 15, 14);
        kit::Window window = DialogWindow({left, top, left + 37, top + 14}, std::string(title));
        window.Open();
        kit::PickList list(window, count, window.Width(), [&](int item, bool) {
            const std::uint16_t n = ActiveAreaList[static_cast<std::size_t>(item - 1)];
            return doorlib::IntToStr(n, 3) + " - " + AreaName(n);
        });
        list.SetScrollBar(true);
        list.SetHelpTopic(help);
        // The test comes first because ActiveAreaIndex treats an unknown area as a fatal error.
        // For an inactive `area` the highlight stays on item 1.
        if (IsActiveFileArea(area)) list.SetCurrent(static_cast<int>(ActiveAreaIndex(area)) + 1);
        // The test of `count` protects the lookup below, since an empty table has no element for
        // the current item.
        if (list.Run() != kit::cmd::kSelect || count == 0) return false;
        area = ActiveAreaList[static_cast<std::size_t>(list.Current() - 1)];
        return true;
    });
}

// Conferences are numbered from 0 and areas from 1. Both loops run upwards, and the searches in
// the area table depend on that ascending order. Clearing first lets the tables be rebuilt after
// the configuration changes.
void BuildActiveTables() {
    const config::ConfigRecord& config = *doorlib::ConfigRecord;
    ActiveConfList.clear();
    ActiveAreaList.clear();
    for (std::uint16_t n = 0; n < config.conference_count; ++n) {
        if (config.active_conferences.Test(n)) ActiveConfList.push_back(n);
    }
    if (ActiveConfList.empty()) doorlib::FatalError("No active conferences defined!");
    for (std::uint16_t n = 1; n <= config.file_area_count; ++n) {
        if (!AreaName(n).empty()) ActiveAreaList.push_back(n);
    }
    if (ActiveAreaList.empty()) doorlib::FatalError("No active file areas defined!");
}

bool IsActiveFileArea(std::uint16_t n) {
    return std::binary_search(ActiveAreaList.begin(), ActiveAreaList.end(), n);
}

std::size_t ActiveAreaIndex(std::uint16_t n) {
    const auto it = std::lower_bound(ActiveAreaList.begin(), ActiveAreaList.end(), n);
    // lower_bound finds the first entry not below n, so the entry must still be compared. In {1,
    // 3, 7}, 3 gives index 1, while 5 stops at 7 and is refused.
    if (it == ActiveAreaList.end() || *it != n) {
        doorlib::FatalError("Internal error: Invalid file area");
    }
    return static_cast<std::size_t>(it - ActiveAreaList.begin());
}

bool KeyPressedIdle() {
    if (kbd::KeyPressed()) return true;
    IdleOnce();
    return kbd::KeyPressed();
}

kbd::KeyCode ReadKeyHot() {
    const kbd::IdleHook previous = kbd::SetIdleHook(IdleOnce);
    const kbd::KeyCode key = kbd::ReadKey();
    // The earlier hook is back before a hot key's box opens; that box installs the idle hook again
    // for its own wait.
    kbd::SetIdleHook(previous);
    if (key == kbd::keys::kCtrlHome) ShowDebugInfo();
    if (key == 0x8300) ShowTitleLine();
    // A hot key is returned like any other key after its box has closed, so callers must ignore
    // codes they do not know.
    return key;
}

void WaitKeyOrClick() {
    const kbd::IdleHook previous = kbd::SetIdleHook(IdleOnce);
    kbd::ReadKey();
    kbd::SetIdleHook(previous);
}

void ShowDebugInfo() {
    const video::CursorState cursor = video::SaveCursor();
    kit::Window box = DialogWindow({30, kMiddle - 1, 50, kMiddle + 1}, " Debug Info ");
    box.Open();
    int stack_marker = 0;
    // Exists only for its address, as does `stack_marker`; the box shows where the heap and the
    // stack currently are.
    const auto heap_marker = std::make_unique<char>();
    box.Write(2, 1, "MemAvail: " + doorlib::IntToStr(rt::MemAvail()));
    box.Write(2, 2,
              "StackPtr: " + doorlib::IntToStr(static_cast<std::int32_t>(
                                 reinterpret_cast<std::uintptr_t>(&stack_marker) & 0xFFFF)));
    box.Write(2, 3,
              "HeapPtr : " + PointerText(reinterpret_cast<std::uintptr_t>(heap_marker.get())));
    WaitKeyOrClick();
    // Closed explicitly so that the screen is restored before the cursor, not at the end of the
    // scope after it.
    box.Close();
    video::RestoreCursor(cursor);
}

void ShowTitleLine() {
    const video::CursorState cursor = video::SaveCursor();
    kit::Window box = DialogWindow({2, kRows - 4, 79, kRows - 2});
    box.Open();
    box.Write(2, 2, kTitleLine);
    WaitKeyOrClick();
    box.Close();
    video::RestoreCursor(cursor);
}

std::string PointerText(std::uintptr_t address) {
    const auto value = static_cast<std::int32_t>(address & 0xFFFFFFFF);
    // The mask removes the sign bits that the right shift brings in: 0x9ABC1234 is negative as 32
    // bits and would otherwise give FFFF9ABC as its upper part instead of 9ABC. Address bits above
    // the 32nd are dropped.
    return doorlib::LongToHex(value >> 16 & 0xFFFF, 4) + ":" +
           doorlib::LongToHex(value & 0xFFFF, 4);
}

// Leaves the area table empty, so BuildActiveTables has to run after this and before a file area
// is picked. Saved status lines are dropped without being put back on the screen.
void InitDialogUnit() {
    status_stack.clear();
    ActiveConfList.clear();
    ActiveAreaList.clear();
}

}  // namespace ormb::maint
