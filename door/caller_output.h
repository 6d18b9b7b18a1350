// What the door shows the caller. The at-sign code expander turns the named codes of prompts
// and display files into the call's values; the caller output device sends text to the caller's
// line, echoes it on the local screen through the local ANSI interpreter, copies it to the
// capture file, and carries out the codes for colours, cursor and screen on both sides.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/standard_output.h"

namespace ormb::door {

// All on after InitCallerOutputUnit.
extern bool CaptureOutput;  // plain characters go to the capture file too, when one is open
extern bool AnsiColours;    // colour codes give ANSI sequences and change the local attribute
extern bool LocalBell;      // the bell sounds on the local screen
extern bool RemoteOutput;   // characters go to the caller's line

// The attribute the last colour code set.
extern std::uint8_t CurrentColour;
// What the code SUB stands for.
extern std::string SubstituteText;

constexpr std::size_t kAtCodeCount = 61;
// The named codes, numbered from 1 in this order.
extern const std::array<std::string_view, kAtCodeCount> AtCodeNames;
inline constexpr std::string_view NodeStatusPrefix = "@NODE";

// The caller's line as the device sends to it. The door sets it once the port is open.
class CallerLine {
public:
    virtual ~CallerLine() = default;
    virtual void SendChar(char ch) = 0;
    virtual void SendString(std::string_view text) = 0;
};
// nullptr: no line.
void SetCallerLine(CallerLine* line);
// To the line while RemoteOutput is on.
void SendCharToCaller(char ch);
void SendStringToCaller(std::string_view text);

void InitCallerOutputUnit();

// The device. Each write call's text is handled whole, so a code is never split.
class CallerOutputDevice : public TextSink {
public:
    void Write(std::string_view text) override;

private:
    // Carries out a code; false when it is none (its text then goes out as it is).
    bool Code(std::string_view code);
    void Plain(char ch);

    bool in_substitute_ = false;
};

// Makes the device the standard output text and opens it (CurrentColour 0).
void AssignCaller();
// Creates the capture file; false, with none open, when it cannot be created.
bool OpenCapture(std::string_view name);
// Closes it; true when that reported no I/O error.
bool CloseCapture();

// The line with its named codes replaced by their values and "@NODEn@" by node n's status; cut
// at 255 characters. Colour codes are kept for the device, or else turned into ANSI sequences
// (or dropped with `drop_colours`).
std::string ExpandAtCodes(std::string_view line, bool keep_colour_codes, bool drop_colours);
// The value of the named code `index` (1..61).
std::string AtCodeValue(std::size_t index, bool keep_colour_codes);
// The sequence that changes the caller's colours from `last` to `attr` (255: unknown, a full
// reset first); empty when nothing changes. `last` becomes `attr`.
std::string ColourToAnsi(std::uint8_t attr, std::uint8_t& last);
// Exactly two upper-case hexadecimal digits.
bool HexColour(std::string_view code, std::uint8_t& attr);
// "r,c": a row number, a comma, a column of one or two digits.
bool ParsePosition(std::string_view code, std::uint8_t& row, std::uint8_t& column);

}  // namespace ormb::door
