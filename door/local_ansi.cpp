/*
 * Interprets ANSI escape sequences for the local screen, one character at a time. AnsiFeed moves
 * AnsiState along: an escape, then "[", then parameters gathered in AnsiParams, until another
 * character ends the list and AnsiFinal carries it out. True means the character was taken; false
 * hands it back as text. The state lasts between calls, so a sequence may arrive in pieces; a
 * cursor query leaves its answer in CursorReport.
 */
#include "door/local_ansi.h"

#include <algorithm>

#include "door/local_screen.h"
#include "doorlib/text_utils.h"
#include "platform/video/video.h"

namespace ormb::door {

std::uint16_t AnsiState = kAnsiNormal;
std::uint16_t AnsiParamCount = 0;
std::array<std::uint8_t, kAnsiParamSlots> AnsiParams{};
char AnsiQuote = 0;
std::uint8_t SavedColumn = 1;
std::uint8_t SavedRow = 1;
std::string CursorReport;

namespace {

constexpr char kEscape = 0x1B;
constexpr char kFormFeed = 0x0C;
constexpr std::uint8_t kIntensity = 0x08;
constexpr std::uint8_t kBlink = 0x80;

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// The parameter being collected; a slot past the kept ones gets nothing.
void SetCurrent(std::uint8_t value) {
    if (AnsiParamCount < kAnsiParamSlots) AnsiParams[AnsiParamCount] = value;
}

std::uint8_t Current() { return AnsiParamCount < kAnsiParamSlots ? AnsiParams[AnsiParamCount] : 0; }

std::uint8_t Param(std::size_t i) { return AnsiParams[i]; }

void MoveCursor(int dx, int dy) {
    // The cursor stops at the screen's edge; it neither wraps nor scrolls.
    video::GotoXY(std::clamp(video::WhereX() + dx, 1, video::kColumns),
                  std::clamp(video::WhereY() + dy, 1, video::kRows));
}

std::uint8_t Graphic(std::uint8_t attr, std::uint8_t p) {
    if (p == 0) return 0x07;
    if (p == 1) return attr | kIntensity;
    if (p == 5 || p == 6) return attr | kBlink;
    if (p == 7) {
        // Swaps the two colours, keeps blink and drops intensity: 1Eh becomes 61h.
        return static_cast<std::uint8_t>((attr & kBlink) | ((attr >> 4) & 0x07) |
                                         ((attr & 0x07) << 4));
    }
    if (p == 8) return 0;
    // F8h keeps blink, background and intensity, so "1;31" and "31;1" end alike.
    if (p >= 30 && p <= 37)
        return static_cast<std::uint8_t>((attr & 0xF8) | AnsiColourOrder[p - 30]);
    if (p >= 40 && p <= 47) {
        return static_cast<std::uint8_t>((attr & 0x8F) | (AnsiColourOrder[p - 40] << 4));
    }
    return attr;
}

// State 2: a parameter starts, ends, or the final character comes.
bool InParameters(char ch) {
    if ((ch == '=' || ch == '?') && AnsiParamCount == 0) return true;
    if (IsDigit(ch)) {
        SetCurrent(static_cast<std::uint8_t>(ch - '0'));
        AnsiState = kAnsiNumber;
        return true;
    }
    if (ch == ';') {
        // A separator with no number before it counts as a 0: "1;;5" gives 1, 0 and 5.
        SetCurrent(0);
        ++AnsiParamCount;
        return true;
    }
    if (ch == '"' || ch == '\'') {
        AnsiQuote = ch;
        AnsiState = kAnsiQuoted;
        return true;
    }
    AnsiState = kAnsiNormal;
    // The state is back to normal before the command runs, so an unknown final character ends the
    // sequence and comes back as text.
    return AnsiFinal(ch);
}

}  // namespace

void InitAnsiUnit() {
    AnsiState = kAnsiNormal;
    SavedColumn = 1;
    SavedRow = 1;
    CursorReport.clear();
}

bool AnsiFeed(char ch) {
    // Checked before the state, so an escape starts a new sequence even inside an unfinished or
    // quoted one.
    if (ch == kEscape) {
        AnsiState = kAnsiEscape;
        return true;
    }
    switch (AnsiState) {
        case kAnsiNormal:
            if (ch != kFormFeed) return false;
            ClearOutputWindow();
            return true;
        case kAnsiEscape:
            if (ch != '[') {
                AnsiState = kAnsiNormal;
                return false;
            }
            AnsiParamCount = 0;
            AnsiState = kAnsiParameters;
            return true;
        case kAnsiParameters:
            return InParameters(ch);
        case kAnsiNumber:
            if (IsDigit(ch)) {
                // Kept modulo 256: 300 is built as 3, 30, then 44.
                SetCurrent(static_cast<std::uint8_t>(Current() * 10 + (ch - '0')));
                return true;
            }
            ++AnsiParamCount;
            AnsiState = kAnsiParameters;
            // This semicolon only closes the number just counted; passed on to InParameters it
            // would add a 0.
            return ch == ';' || InParameters(ch);
        default:  // quoted
            if (ch == AnsiQuote) {
                AnsiState = kAnsiParameters;
            } else {
                SetCurrent(static_cast<std::uint8_t>(ch));
                ++AnsiParamCount;
            }
            return true;
    }
}

bool AnsiFinal(char ch) {
    const std::size_t count = AnsiParamCount;
    // No parameter means one step, while a typed 0 means no step.
    const int n = count == 0 ? 1 : Param(0);
    switch (ch) {
        case 'A':
            MoveCursor(0, -n);
            return true;
        case 'B':
            MoveCursor(0, n);
            return true;
        case 'C':
            MoveCursor(n, 0);
            return true;
        case 'D':
            MoveCursor(-n, 0);
            return true;
        case 'H':
        case 'f':
            // Row comes first in the sequence but second in GotoXY: "12;40H" goes to column 40,
            // row 12.
            video::GotoXY(count >= 2 ? Param(1) : 1, count >= 1 ? Param(0) : 1);
            return true;
        case 'J':
            if (count == 1 && Param(0) == 2) ClearOutputWindow();
            return true;
        case 'K':
            if (count == 0) ClearToLineEnd();
            return true;
        case 'm': {
            std::uint8_t attr = video::TextAttr();
            // The count can run past the kept slots, so the loop must stop at the array's end.
            // Codes build on each other: 0;1;5 gives 07h, 0Fh, then 8Fh.
            for (std::size_t i = 0; i < std::min(count, kAnsiParamSlots); ++i) {
                attr = Graphic(attr, Param(i));
            }
            video::SetTextAttr(attr);
            return true;
        }
        case 'n':
            if (count == 1 && Param(0) == 6) {
                CursorReport = std::string{kEscape, '['} +
                               doorlib::IntToStrZero(video::WhereY(), 2) + ";" +
                               doorlib::IntToStrZero(video::WhereX(), 2) + "R";
            }
            return true;
        case 's':
            if (count == 0) {
                SavedColumn = static_cast<std::uint8_t>(video::WhereX());
                SavedRow = static_cast<std::uint8_t>(video::WhereY());
            }
            return true;
        case 'u':
            if (count == 0) video::GotoXY(SavedColumn, SavedRow);
            return true;
        default:
            return false;
    }
}

}  // namespace ormb::door
