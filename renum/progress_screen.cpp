/*
 * Paints the run's window with direct writes at fixed screen positions and keeps its figures
 * current. DrawLabels clears the window and forgets what the bars and number rows showed, so it
 * has to come before the other calls for each conference. ShowNumber and ShowProgress then compare
 * new values with that remembered state, to blank leftover digits and to skip needless drawing.
 */
#include "renum/progress_screen.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/keyboard/keyboard.h"

namespace ormb::renum {
namespace {

constexpr std::uint8_t kWhiteOnBlue = 0x1F;
constexpr std::uint8_t kYellowOnBlue = 0x1E;
constexpr std::uint8_t kLightShade = 176;
constexpr std::uint8_t kDarkShade = 178;
constexpr int kBarColumn = 27;
constexpr int kBarCells = 40;
constexpr int kPercentColumn = 68;
constexpr int kValueColumn = 27;
constexpr int kConferenceRow = 3;
constexpr int kOldHighRow = 4;
constexpr int kNewHighRow = 5;

kit::ColourSet WindowColours() {
    kit::ColourSet colours;
    colours.body = {kWhiteOnBlue, kWhiteOnBlue};
    colours.frame = {kWhiteOnBlue, kWhiteOnBlue};
    colours.title = {kWhiteOnBlue, kWhiteOnBlue};
    return colours;
}

void Write(int x, int y, std::string_view text) { video::WriteText(x, y, text, kWhiteOnBlue); }

void EmptyBar(int row) {
    video::FillCells(kBarColumn, row, kBarCells, {kLightShade, kWhiteOnBlue});
    Write(kBarColumn + kBarCells, row, " 0%");
}

}  // namespace

// The cursor is saved while the members are initialised, before Open draws anything; the
// destructor goes the other way, closing the window first and restoring the cursor last.
ProgressScreen::ProgressScreen()
    : window_({7, 1, 74, 12}, kit::FrameStyle::Double, WindowColours(), " QXRENUM Version 3.50 "),
      cursor_(video::SaveCursor()) {
    window_.Open();
}

ProgressScreen::~ProgressScreen() {
    window_.Close();
    video::RestoreCursor(cursor_);
    video::Flush();
}

void ProgressScreen::DrawLabels() {
    window_.Clear();
    Write(15, kConferenceRow, "Conference:");
    Write(9, kOldHighRow, "Old high message:");
    Write(9, kNewHighRow, "New high message:");
    // Window rows count from the row under the frame.
    window_.Divider(7 - 1);
    window_.Divider(10 - 1);
    Write(9, kMessageBarRow, "Message database:");
    Write(12, kUserBarRow, "User database:");
    EmptyBar(kMessageBarRow);
    EmptyBar(kUserBarRow);
    bars_ = {};
    // Clearing the window removed the old digits, so the next numbers have nothing to blank.
    old_high_digits_ = new_high_digits_ = 0;
    Write(19, 11, "Status: ");
}

void ProgressScreen::ShowConference(std::uint16_t number, std::string_view name) {
    char text[40];
    const std::string shown(name.substr(0, 25));
    // The name is cut to 25 characters, so even a five-digit number gives 33 characters and fits
    // the buffer.
    std::snprintf(text, sizeof text, "%03u - %-25s", unsigned{number}, shown.c_str());
    Write(kValueColumn, kConferenceRow, text);
}

void ProgressScreen::ShowOldHigh(std::uint16_t number) {
    ShowNumber(kOldHighRow, number, old_high_digits_);
}

void ProgressScreen::ShowNewHigh(std::uint16_t number) {
    ShowNumber(kNewHighRow, number, new_high_digits_);
}

void ProgressScreen::ShowNumber(int row, std::uint16_t number, std::size_t& shown) {
    // Five characters hold 65535 without a terminator, which is why the text is passed on with its
    // length.
    char text[5];
    const auto digits = static_cast<std::size_t>(std::to_chars(text, text + 5, number).ptr - text);
    const std::size_t width = std::max(digits, shown);
    // When 87 follows 1200, two blanks are added so that the old last digits vanish.
    std::fill(text + digits, text + width, ' ');
    Write(kValueColumn, row, std::string_view(text, width));
    shown = digits;
}

void ProgressScreen::ShowProgress(int row, std::size_t done, std::size_t total) {
    if (total == 0) return;
    const double fraction = static_cast<double>(done) / static_cast<double>(total);
    // Each cell stands for 2.5 percent: 1 of 3 gives 13 cells and 33 percent. The minimum keeps
    // the bar in its 40 cells if done passes total.
    const int cells = std::min(kBarCells, static_cast<int>(100.0 * fraction / 2.5));
    // Below 2.5 percent the empty bar and its 0% stay as drawn.
    if (cells < 1) return;
    const long percent = std::lround(100.0 * fraction);
    Bar& bar = BarOf(row);
    if (cells == bar.cells && percent == bar.percent) return;
    bar = {cells, percent};
    // Cells are only ever filled from the left, so a bar shrinks only through DrawLabels.
    video::FillCells(kBarColumn, row, cells, {kDarkShade, kYellowOnBlue});
    // Right-aligned in three places.
    std::string text = std::to_string(percent);
    // The inner minimum keeps the unsigned subtraction from wrapping when the percentage has more
    // than three digits.
    text.insert(0, 3 - std::min<std::size_t>(3, text.size()), ' ');
    Write(kPercentColumn, row, text + '%');
    // A Ctrl-Break typed at the terminal while the run works ends the program as it moves on.
    if (video::TerminalInputFd() >= 0) kbd::KeyPressed();
}

}  // namespace ormb::renum
