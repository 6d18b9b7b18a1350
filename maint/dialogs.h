// VRMAINT's small boxes over the kit: the stack of status lines on the bottom row, message and
// yes/no boxes, one-field input boxes, pick lists for one choice, for a set of bits and for a
// file area, the tables of active conferences and file areas, and the key wait that gives the
// time to other programs and answers two hot keys. Window rectangles are the area inside the
// frame.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/records/bit_set.h"
#include "kit/window.h"
#include "platform/keyboard/keyboard.h"

namespace ormb::maint {

// Program command codes.
namespace code {
constexpr int kPick = 46;
constexpr int kSetAll = 201;
constexpr int kFind = 202;
constexpr int kNoAction = 203;
constexpr int kAdd = 207;
constexpr int kDelete = 208;
constexpr int kList = 212;
constexpr int kReport = 213;
constexpr int kClearAll = 215;
constexpr int kAbort = 200;
constexpr int kAccept = 218;
}  // namespace code

constexpr char kNoMemory[] = "Insufficient memory for this operation";

// Where PickFromList, PickSetFromList and PickFileArea open.
extern int DialogRow;
extern int DialogCol;
extern int DialogWidth;
extern std::vector<std::uint16_t> ActiveConfList;  // ascending
extern std::vector<std::uint16_t> ActiveAreaList;  // ascending

// The program's title line, shown in the banner and by Alt-=.
extern const char kTitleLine[];

// The program's window colours; the rectangle of the frame around an inside area; a window
// framed so in the program's colours with a shadow on a colour screen.
kit::ColourSet ProgramColours();
kit::Rect FramedRect(kit::Rect inner);
kit::Window DialogWindow(kit::Rect inner, std::string title = {});

// Status texts: 01h toggles the highlight, 02h the second highlight. Highlighted puts the
// text between two 01h; KeyHints joins keys and their meanings as "^AF10^A-Ok ^AESC^A-Abort".
std::string Highlighted(std::string_view text);
std::string KeyHints(std::initializer_list<std::pair<std::string_view, std::string_view>> hints);
void PushStatusLine(std::string_view text);
void PopStatusLine();

void MessageBox(std::string_view text);
// Y or N: true with `answer` set; Esc: false, `answer` unchanged.
bool AskYesNo(std::string_view question, bool& answer);
// A one-line editor after the prompt; true when ended with Enter. `value` starts empty.
bool InputBox(std::string_view prompt, int help, std::string& value, int max_length);
// A file name of at most 12 characters; F2 lists the current directory's "*." + ext.
bool InputFileName(std::string_view prompt, std::string_view ext, int help, std::string& name,
                   bool keep);
void BrowseForFile(std::string& name, std::string_view ext, int help);

// The top row of a list's window that reaches `extent` rows below it: moved up for the choices
// shown and, however few they are, so far that the frame ends above the status line.
int ListTop(int row, int count, int shown, int extent);

// One of `count` texts (0-based); Enter sets `value`, Esc keeps it.
using ChoiceText = std::function<std::string(int index)>;
void PickFromList(int& value, int count, const ChoiceText& text);
// Items 1..count with their names; bit i - 1 of `bits` is item i's selection.
using ItemName = std::function<std::string(int item)>;
void PickSetFromList(std::string_view title, config::AccessSet& bits, int count, int width,
                     int help, const ItemName& name);
bool PickFileArea(std::uint16_t& area);
bool PickFileAreaAt(int row, int col, std::string_view title, int help, std::uint16_t& area);

// The active conferences and the file areas with a name; either empty ends the program.
void BuildActiveTables();
bool IsActiveFileArea(std::uint16_t n);
std::size_t ActiveAreaIndex(std::uint16_t n);

// Whether a key waits, after giving the time away once when none does.
bool KeyPressedIdle();
// The next key; Ctrl-Home shows the debug window and Alt-= the title line first.
kbd::KeyCode ReadKeyHot();
// Waits for a key or a mouse button and takes it.
void WaitKeyOrClick();
void ShowDebugInfo();
void ShowTitleLine();
// "SSSS:OOOO" of an address taken as a segmented one.
std::string PointerText(std::uintptr_t address);

void InitDialogUnit();

}  // namespace ormb::maint
