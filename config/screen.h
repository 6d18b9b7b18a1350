// The configuration program's screen: colours, the frame, title and status lines, the clock
// and the key bindings its screens share.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/attr.h"
#include "kit/command.h"

namespace ormb::config {

constexpr kit::ColourPair kFrameColours{2, 7};
constexpr std::uint8_t kTextAttr = 15;  // title, status lines, clock

// Colour or monochrome as "/C" or "/M" asked, else as the screen can show.
void ApplyColourChoice();

// Rows 1-3: date box, 56-column title box, time box; rows 22-25: the two status lines.
void DrawFrame();

// Centred in the 56 columns of the title box (row 2, from column 13).
void ShowTitle(std::string_view text);
// Centred in 78 columns on row 23 or 24.
void ShowStatusLine1(std::string_view text);
void ShowStatusLine2(std::string_view text);

// The idle work while a key is awaited: gives up the time slice, then shows today's date
// "mm-dd-yy" at row 2, column 3 and the time "hh:mm:ss" at row 2, column 71.
void ShowClock();
// The security-profile editor stops the clock while it is open.
void SuspendClock(bool suspended);
// The clock as the idle work of every wait, F1 help in the lists and entry screens, the mouse
// as the command line asked, and the lists' extra keys.
void InstallClockHook();

// Command numbers of the definition screens.
namespace command {
constexpr int kSelect = 3;
constexpr int kEscape = 4;  // a pick list's escape
constexpr int kNextScreen = 42;
constexpr int kPreviousScreen = 43;
constexpr int kLeave = 47;  // an entry screen's escape
constexpr int kIns = 200, kDel = 201, kF2 = 202, kF3 = 203, kF4 = 204, kF5 = 205;
}  // namespace command

// PgDn gives 42, PgUp 43.
void BindPageKeys(kit::CommandProcessor& commands);
// Key codes 0000h and 000Ah do nothing; ESC and the right mouse button give 47.
void BindExitKeys(kit::CommandProcessor& commands);
void BindInsDelKeys(kit::CommandProcessor& commands, bool on);
void BindF2Key(kit::CommandProcessor& commands, bool on);
void BindF3Key(kit::CommandProcessor& commands, bool on);
void BindF4Key(kit::CommandProcessor& commands, bool on);
void BindF5Key(kit::CommandProcessor& commands, bool on);

// Code page 437 characters of the screens.
namespace glyph {
constexpr char kVertical = '\xBA', kTeeDown = '\xCB', kTeeUp = '\xCA';
constexpr char kUpArrow = '\x18', kDownArrow = '\x19';
}  // namespace glyph

}  // namespace ormb::config
