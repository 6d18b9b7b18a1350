// The local screen's ANSI interpreter: every plain character the caller output echoes locally
// is offered to it first, so that the sysop sees what the caller sees. It swallows escape
// sequences and carries out their cursor, erase and colour commands on the local screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ormb::door {

// PC colour number to ANSI colour number; the same order maps back.
inline constexpr std::array<std::uint8_t, 8> AnsiColourOrder = {0, 4, 2, 6, 1, 5, 3, 7};

// Normal, after ESC, in the parameters, in a number, in a quoted string.
enum AnsiStates : std::uint16_t {
    kAnsiNormal = 0,
    kAnsiEscape = 1,
    kAnsiParameters = 2,
    kAnsiNumber = 3,
    kAnsiQuoted = 4,
};

constexpr std::size_t kAnsiParamSlots = 100;

extern std::uint16_t AnsiState;
// Parameters completed so far; only the first kAnsiParamSlots are kept.
extern std::uint16_t AnsiParamCount;
extern std::array<std::uint8_t, kAnsiParamSlots> AnsiParams;
extern char AnsiQuote;
extern std::uint8_t SavedColumn;
extern std::uint8_t SavedRow;
// The answer to the last cursor position request (ESC [ 6 n).
extern std::string CursorReport;

void InitAnsiUnit();
// True when the interpreter took the character; false when it is to be displayed.
bool AnsiFeed(char ch);
// Carries out the command whose final character is `ch`; false for one it does not know.
bool AnsiFinal(char ch);

}  // namespace ormb::door
