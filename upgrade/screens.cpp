/*
 * Draws the upgrade's screens: title, information windows, messages and two progress bars. The
 * user's screen and cursor are saved at the start and put back by RestoreScreen, which the fatal
 * message also calls before it ends the program. Progress is drawn by difference: the shared
 * upgrade state remembers what the two bars show, and only a row that changed is written again.
 * The frame must therefore be drawn before progress is reported, as it sets that memory to match
 * the empty bars.
 */
#include "upgrade/screens.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "kit/window.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/text.h"
#include "platform/video/video.h"
#include "upgrade/upgrade_state.h"
#include "upgrade/utilities.h"

namespace ormb::upgrade {

namespace {

constexpr std::uint8_t kBackground = 0xB1;
constexpr std::uint8_t kEmptyCell = 0xB0;
constexpr std::uint8_t kFullCell = 0xB2;
constexpr int kBarColumn = 32;
// One cell stands for 2.5 percent; the bar covers columns 32 to 71.
constexpr int kBarCells = 40;
constexpr int kPercentColumn = 73;
// The item name starts at column 18, so 14 columns take it right up to the bar.
constexpr std::size_t kItemColumns = 14;

struct SavedScreen {
    video::Image image;
    video::CursorState cursor;
};

// Empty until the first SaveScreen, which lets RestoreScreen tell that there is nothing to put
// back.
std::optional<SavedScreen>& Saved() {
    static std::optional<SavedScreen> saved;
    return saved;
}

kit::ColourSet Colours(kit::ColourPair frame, kit::ColourPair text) {
    kit::ColourSet set;
    set.body = text;
    set.frame = frame;
    set.title = frame;
    return set;
}

// Centred lines in a framed window that waits for a key and closes.
void ShowInfoWindow(const kit::Rect& outer, const std::string& title,
              const std::vector<std::pair<int, std::string>>& rows) {
    kit::Window window(outer, kit::FrameStyle::Single,
                       Colours(colours::kInfoFrame, colours::kInfoText), title);
    window.Open();
    for (const auto& [row, text] : rows) window.WriteCentred(row, text);
    // The window stays up, and the program waits, until a key comes.
    kbd::ReadKey();
    window.Close();
}

// A bar's filled cells and its percentage; no cell when the total is not above 0.
struct Bar {
    int cells = 0;
    long percent = 0;
};

// Cells are cut down and the percentage is rounded: 1 of 3 gives 13 cells and 33 percent. Below
// 2.5 percent no cell is filled and the percentage is 0 as well, so 1 of 100 looks like no
// progress. A count above the total still fills just 40 cells.
Bar BarOf(std::int32_t done, std::int32_t total) {
    if (total <= 0) return {};
    const double fraction = static_cast<double>(done) / total;
    const double cells = std::trunc(fraction * 100 / (100.0 / kBarCells));
    if (cells < 1) return {};
    return {static_cast<int>(std::min<double>(cells, kBarCells)), std::lround(fraction * 100)};
}

// The percentage at least two digits wide, with "%", in four columns.
std::string PercentText(long percent) {
    // 33 becomes "33% " and 100 becomes "100%", so a shorter text covers a longer one.
    std::string text = std::to_string(percent);
    if (text.size() < 2) text.insert(0, 1, ' ');
    return PadRight(text + "%", 4);
}

// The filled cells and the percentage over a bar; nothing when no cell is filled.
void DrawBar(int y, const Bar& bar) {
    // Leaves the rest of the row alone; ShowBar is the one that also writes the empty cells.
    if (bar.cells == 0) return;
    const std::uint8_t attr = kit::Attr(colours::kMessageFrame);
    video::FillCells(kBarColumn, y, bar.cells, {kFullCell, attr});
    video::WriteText(kPercentColumn, y, PercentText(bar.percent), attr);
}

// The bar's row as an empty bar with the bar drawn over it shows, each cell written once: the
// screen, flushed at any moment, never shows the row emptied.
void ShowBar(int y, const Bar& bar) {
    const std::uint8_t attr = kit::Attr(colours::kMessageFrame);
    // With 13 cells, columns 32 to 44 are written full and the next call writes 45 to 71 empty.
    video::FillCells(kBarColumn, y, bar.cells, {kFullCell, attr});
    video::FillCells(kBarColumn + bar.cells, y, kBarCells - bar.cells, {kEmptyCell, attr});
    if (bar.cells == 0) {
        // An empty bar shows no percentage, so the four columns of an earlier one are blanked.
        video::FillCells(kPercentColumn, y, 4, {' ', kit::Attr(colours::kMessageText)});
    } else {
        video::WriteText(kPercentColumn, y, PercentText(bar.percent), attr);
    }
}

}  // namespace

// Colour needs both a colour adapter and no "/M" as the first parameter, in either case of the
// letter. Call this before drawing anything, since the screen saved here is the one the user gets
// back.
void InitScreen() {
    const bool mono_switch = rt::ParamCount() >= 1 && rt::UpperCase(rt::ParamStr(1)) == "/M";
    kit::SetColourMode(video::ColourAdapter() && !mono_switch);
    SaveScreen();
}

// Replaces an earlier saved screen; only one is kept.
void SaveScreen() {
    Saved() = SavedScreen{video::SaveScreen(), video::SaveCursor()};
}

// Does nothing if no screen was saved. The saved copy is kept, so a second call puts the same
// screen back.
void RestoreScreen() {
    if (!Saved()) return;
    video::RestoreScreen(Saved()->image);
    video::RestoreCursor(Saved()->cursor);
}

void DrawBox(const kit::Rect& box, std::uint8_t frame_attr, std::uint8_t inside_attr) {
    // The fill covers the border cells too, so the frame has to be drawn after it.
    video::FillRect(box.x1, box.y1, box.x2, box.y2, {' ', inside_attr});
    kit::DrawFrame(box, kit::FrameStyle::Single, frame_attr);
}

void FillBackground() { video::FillRect(1, 1, video::kColumns, video::kRows, {kBackground, 0x07}); }

void DrawTitle() {
    FillBackground();
    const kit::Rect box{10, 1, 70, 3};
    DrawBox(box, kit::Attr(colours::kBoxFrame), kit::Attr(colours::kTitleText));
    const std::string title = " ORMBRIN! Bulletin Board System UpGrade Utility v3.5 ";
    // Half of the free width goes to the left of the title; an odd column is left over on the
    // right.
    video::WriteText(box.x1 + (box.Width() - static_cast<int>(title.size())) / 2, 2, title,
                     kit::Attr(colours::kTitleText));
}

void ShowAttention() {
    // The lines of the paragraph are padded with blanks to one width, so that centring them still
    // gives an even left edge.
    ShowInfoWindow({10, 9, 70, 20}, " ATTENTION ",
             {{2, "You are about to upgrade to ORMBRIN! version 3.  To  "},
              {3, "make this upgrade process as painless and safe as    "},
              {4, "possible, this program will NOT overwrite any of your"},
              {5, "existing BBS files.  This allows you to compare your "},
              {6, "new ORMBRIN! version 3 set-up and your existing BBS. "},
              {7, "Refer to the Sysop Guide for additional info.        "},
              {9, "Welcome to ORMBRIN! version 3"}});
}

// The heading and window title depend on whether the upgrade state lists anything as not
// converted. The general notes follow in both cases.
void ShowCompletion() {
    const std::vector<std::string>& missing = Upgrade().not_converted;
    std::string list;
    for (const std::string& what : missing) list += (list.empty() ? "" : ", ") + what;
    std::vector<std::pair<int, std::string>> rows;
    if (missing.empty()) {
        rows = {{2, "The upgrade process is complete.  Please NOTE:"}};
    } else {
        // Row 3 is used only for this list, so the notes can start at row 4 either way.
        rows = {{2, "The upgrade process is NOT complete.  Please NOTE:"},
                {3, PadRight("Not converted: " + list, 55)}};
    }
    rows.insert(rows.end(),
             {{4, PadRight("Not all configuration items were able to be converted", 55)},
              {5, PadRight("including menu access levels,", 55)},
              {6, PadRight("total calls, and other items.  Before starting ORMBRIN!", 55)},
              {7, PadRight("run MAKEORMB and go through each screen to assure your", 55)},
              {8, PadRight("BBS is configured properly.", 55)},
              {10, "See the INSTALL chapter for a complete checklist!"}});
    ShowInfoWindow({10, 7, 70, 18}, missing.empty() ? " - COMPLETED! - " : " - NOT COMPLETED! - ",
                   rows);
}

// Blocks until a key is read, then closes its window.
void ShowMessageAndWait(std::string_view text) {
    kit::Window window({20, 18, 60, 23}, kit::FrameStyle::Single,
                       Colours(colours::kMessageFrame, colours::kMessageText));
    window.Open();
    window.WriteCentred(2, text);
    window.WriteCentred(3, "Press any key");
    kbd::ReadKey();
    window.Close();
}

// The order matters: the user reads the message and presses a key before the old screen comes back
// over it, and only then does the program end, with exit code 1.
void ShowFatalMessage(std::string_view text) {
    ShowMessageAndWait(text);
    RestoreScreen();
    rt::Halt(1);
}

void DrawProgressFrame() {
    const std::uint8_t attr = kit::Attr(colours::kMessageText);
    DrawBox({4, 20, 77, 23}, attr, attr);
    video::WriteText(6, 21, "Converting: ", attr);
    video::WriteText(6, 22, "Overall Completed", attr);
    for (int y : {21, 22}) ShowBar(y, {});
    // Records what was just drawn: no item name and two empty bars. ShowProgress compares against
    // this, so it has to change together with the drawing above.
    Upgrade().progress = {true, "", {}, {}};
}

// Can be called for each record converted, since a call that changes neither the name nor a bar
// writes nothing to the screen. If the state is not known, the name and both bars are drawn
// whatever they hold.
void ShowProgress(std::string_view item, std::int32_t item_done, std::int32_t item_total,
                  std::int32_t overall_done, std::int32_t overall_total) {
    ProgressShown& shown = Upgrade().progress;
    if (!shown.known || shown.item != item) {
        // Padding to the full width wipes out the end of a longer name shown before.
        video::WriteText(18, 21, PadRight(item, kItemColumns), kit::Attr(colours::kMessageText));
        shown.item = item;
    }
    const std::array<Bar, 2> bars = {BarOf(item_done, item_total),
                                     BarOf(overall_done, overall_total)};
    bool moved = false;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const Bar& bar = bars[i];
        // A bar can keep its cells and still need drawing: 33 and 34 percent both fill 13, but the
        // number differs. With no cells the percentage is not on the screen, so it is not
        // compared.
        if (shown.known && shown.cells[i] == bar.cells &&
            (bar.cells == 0 || shown.percent[i] == bar.percent)) {
            continue;
        }
        // The item's bar is on row 21 and the overall one on row 22.
        ShowBar(21 + static_cast<int>(i), bar);
        shown.cells[i] = bar.cells;
        shown.percent[i] = bar.percent;
        moved = true;
    }
    shown.known = true;
    // A Ctrl-Break typed at the terminal while the conversions run ends the program as it
    // moves on (a key script's keys are for the program's waits).
    if (moved && video::TerminalInputFd() >= 0) kbd::KeyPressed();
}

// Paints over a bar already on the screen and does not update the remembered progress, so
// ShowProgress will not know of what it drew.
void DrawProgressBar(int y, std::int32_t done, std::int32_t total) { DrawBar(y, BarOf(done, total)); }

std::string FormatThousands(std::int64_t value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    // Works from the right, so the positions still to come are not shifted: 1234567 becomes
    // 1234,567 and then 1,234,567. The loop ends before position 0, which keeps 123456 from
    // getting a leading comma.
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
        digits.insert(static_cast<std::size_t>(i), 1, ',');
    }
    // The sign is added last, so it does not count as a digit when grouping: -1234 gives -1,234.
    return value < 0 ? "-" + digits : digits;
}

}  // namespace ormb::upgrade
