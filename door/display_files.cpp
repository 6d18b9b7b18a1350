/*
 * Shows sysop-written texts to the caller with paging, appends them to files, and ends a call with
 * its goodbye. DisplayFile and CopyDisplayFile read line by line and ask IfLineHidden, which keeps
 * its place in IfState between lines; both reset that state first, so an unclosed part in one file
 * cannot hide lines of the next. LogoffCountdown leads into Goodbye, which shows the goodbye file,
 * waits in GoodbyeDelay and only then drops the line.
 */
#include "door/display_files.h"

#include <algorithm>
#include <cstring>

#include "door/call_state.h"
#include "door/caller_input.h"
#include "door/caller_output.h"
#include "door/caller_record.h"
#include "door/door_files.h"
#include "door/prompts.h"
#include "door/run_program.h"
#include "door/standard_output.h"
#include "doorlib/config_readers.h"
#include "doorlib/door_data.h"
#include "doorlib/fatal_error.h"
#include "doorlib/node_info.h"
#include "doorlib/text_utils.h"
#include "doorlib/utilities.h"
#include "platform/clock/clock.h"
#include "platform/clock/dates.h"
#include "platform/dos/rtfile.h"
#include "platform/keyboard/keyboard.h"
#include "platform/video/video.h"

namespace ormb::door {

std::uint8_t IfState = kIfOutside;

namespace {

constexpr std::size_t kControlTextLength = 20;
constexpr std::size_t kProfileNameLength = 10;

// NAME.SCR while ANSI colours are on and it exists, else NAME.BBS; empty when that is missing.
std::string ChosenVariant(std::string_view name) {
    const std::string base(name);
    if (AnsiColours && doorlib::FileExists(base + ".SCR")) return base + ".SCR";
    if (doorlib::FileExists(base + ".BBS")) return base + ".BBS";
    return {};
}

constexpr char kEnter = '\r';
constexpr std::size_t kUserPauseStyle = 409;  // 1: a plain line end after the more-prompt
constexpr std::size_t kUserPageLength = 413;
constexpr std::size_t kUserFlags = 812;

// The more-prompt: answers "C", "N", "S" or 0 for Enter alone.
char MorePrompt() {
    const std::uint8_t kept = video::TextAttr();
    WritePrompt(15);
    const bool hot_keys = (CallerValue<std::uint16_t>(kUserFlags) & kUserHotKeys) != 0;
    char taken = 0;
    while (true) {
        const char key = GetKey();
        if (CallEnded || key == kEnter) break;
        // One letter is held at a time: with hot keys it answers at once, otherwise it waits for
        // Enter, and a backspace takes it back so that another can be typed.
        if (taken == 0 && (key == 'C' || key == 'N' || key == 'S')) {
            taken = key;
            WriteOut(std::string(1, key));
            if (hot_keys) break;
        } else if (taken != 0 && key == '\b') {
            WriteOut("\b \b");
            taken = 0;
        }
    }
    if (doorlib::CurrentUser[kUserPauseStyle] == 1) {
        WriteLnOut();
    } else if (AnsiColours) {
        WriteOut("\r@CLREOL@@" + doorlib::LongToHex(kept, 2) + "@");
    } else {
        WriteOut("\r" + std::string(40, ' ') + "\r");
    }
    return taken;
}

// A blank waiting on either side, taken; any other key stays where it waits.
bool BlankTyped() {
    kbd::KeyCode key = 0;
    if (kbd::PeekKey(key) && (key & 0xFF) == ' ') {
        kbd::ReadKey();
        return true;
    }
    if (!CallerCharWaiting()) return false;
    std::uint8_t ch = 0;
    CallerPort->PeekChar(ch, 1);
    // The top bit is masked off, so a blank sent with a parity bit, A0h, counts too.
    if ((ch & 0x7F) != ' ') return false;
    CallerPort->GetChar(ch);
    return true;
}

// The next key from either side, 0 when none waits.
char WaitingKey() {
    if (kbd::KeyPressed()) return static_cast<char>(kbd::ReadKey() & 0xFF);
    if (CallerCharWaiting()) return ReadCallerChar();
    return 0;
}

}  // namespace

void DisplayFile(std::string_view name, bool no_pause) {
    std::string file_name(name);
    if (!doorlib::FileExists(file_name)) file_name = ChosenVariant(name);
    if (file_name.empty()) return;
    dos::TextFile file;
    file.Assign(file_name);
    file.Reset();
    if (doorlib::IoErr()) return;
    // Lines between two prompts; a stored page length of 24 gives 22. A length of 2 or less gives
    // a page the count never equals, so only @PAUSE@ lines stop the text.
    const int page = LocalMode ? video::kRows - 3 : doorlib::CurrentUser[kUserPageLength] - 2;
    int lines = 0;
    bool stop = false;
    IfState = kIfOutside;
    auto show = [](const std::string& line) {
        if (!IfLineHidden(line)) WriteLnOut(ExpandAtCodes(line, true, false));
    };
    while (!stop && !file.Eof()) {
        const std::string line = file.ReadLn();
        const bool pause = line.find("@PAUSE@") != std::string::npos;
        if (!pause) show(line);
        if (pause || !no_pause) {
            ++lines;
            if (pause || lines == page) {
                const char answer = MorePrompt();
                // From here on only @PAUSE@ lines prompt; C and a bare Enter just start the next
                // page.
                if (answer == 'N') no_pause = true;
                if (answer == 'S') stop = true;
                lines = 0;
            }
        }
        // A pause line is held back until the prompt is answered, and dropped when the answer is
        // S.
        if (pause && !stop) show(line);
        if (BlankTyped()) stop = true;
    }
    file.Close();
    doorlib::IoErr();
}

bool IfLineHidden(std::string_view line) {
    // The length check keeps out a lone "@", which is both first and last character and would make
    // the length below wrap around.
    if (line.size() >= 2 && line.front() == '@' && line.back() == '@') {
        const std::string text =
            doorlib::UpperStr(line.substr(1, line.size() - 2)).substr(0, kControlTextLength);
        if (text.size() >= 7 && text.compare(0, 5, "IFSEC") == 0 && text[5] == '=') {
            const std::string profile = text.substr(6, kProfileNameLength);
            // The control text is in upper case and the name cut to ten characters, so the
            // profile's name must match in that form. A new IFSEC replaces the state; parts do not
            // nest.
            IfState = profile == doorlib::CurrentProfile.name.view() ? kIfShown : kIfHidden;
            return true;
        }
        if (text == "ELSEIF") {
            // ELSEIF turns the part round once; a second one, or one with no IFSEC open, leads
            // back outside, where lines are shown.
            IfState = IfState == kIfShown    ? kElseHidden
                      : IfState == kIfHidden ? kElseShown
                                             : kIfOutside;
            return true;
        }
        if (text == "ENDIF") {
            IfState = kIfOutside;
            return true;
        }
    }
    return IfState == kIfHidden || IfState == kElseHidden;
}

bool CopyDisplayFile(std::string_view name, std::string_view target) {
    const std::string source_name = ChosenVariant(name);
    if (source_name.empty()) return false;
    dos::TextFile source;
    source.Assign(source_name);
    source.Reset();
    if (doorlib::IoErr()) return false;
    const std::string writing = "writing " + std::string(target);
    dos::TextFile copy;
    copy.Assign(target);
    copy.Append();
    // Append fails when the target is not there yet, so Rewrite then creates it; only a failure of
    // both is fatal.
    if (doorlib::IoErr()) {
        copy.Rewrite();
        if (doorlib::IoErr()) doorlib::IoFatal(writing);
    }
    IfState = kIfOutside;
    while (!source.Eof()) {
        const std::string line = source.ReadLn();
        if (!IfLineHidden(line)) copy.WriteLn(ExpandAtCodes(line, false, !AnsiColours));
    }
    source.Close();
    copy.Close();
    if (doorlib::IoErr()) doorlib::IoFatal(writing);
    return true;
}

bool DisplayFileIsNew(std::string_view name) {
    const std::int32_t packed = doorlib::FileTimeOf(std::string(name) + ".BBS");
    if (packed == -1) return false;
    const clock::DayAndTime stamp = clock::UnpackDosDateTime(static_cast<std::uint32_t>(packed));
    const auto mark_day = CallerValue<std::uint16_t>(kDoorMarkDayOffset);
    const auto mark_time = CallerValue<std::int32_t>(kDoorMarkTimeOffset);
    // The day decides first and the seconds only within the same day; a file stamped exactly at
    // the mark is not new.
    return stamp.day > mark_day || (stamp.day == mark_day && stamp.seconds > mark_time);
}

void GoodbyeDelay() {
    const std::string goodbye =
        ChosenVariant(doorlib::CurrentConference.display_path.str() + "GOODBYE");
    if (goodbye.empty()) {
        clock::SleepMilliseconds(1000);
        return;
    }
    const std::int32_t speed = doorlib::OwnNodeRecord.node.line_speed;
    if (speed == 0) return;
    // Characters a second; at least one, so that a speed below 10 cannot divide by zero.
    const std::int32_t per_second = std::max<std::int32_t>(1, speed / 10);
    const std::int32_t size = std::max<std::int32_t>(0, doorlib::FileSizeOf(goodbye));
    // Whole seconds, the division first: 5000 characters at speed 2400 give 5000 / 240 = 20, so
    // 21000 ms. The added second covers the dropped remainder.
    clock::SleepMilliseconds(static_cast<std::uint32_t>(size / per_second * 1000 + 1000));
}

void Goodbye() {
    DisplayFile(doorlib::CurrentConference.display_path.str() + "GOODBYE", true);
    WriteLnOut();
    WritePrompt(10);
    WriteLnOut();
    WriteLnOut();
    // The line may be dropped only after this wait, or the end of the text could be cut off.
    GoodbyeDelay();
    HangUp();
    CallEnded = true;
    EndReason = end_reason::kGoodbye;
}

void LogoffCountdown() {
    WriteLnOut();
    if (!LocalMode) {
        WritePrompt(96);
        WriteLnOut();
        WritePrompt(97);
        WriteOut(" 10");
        bool hang_up_now = false;
        for (int seconds = 10; seconds >= 1 && !hang_up_now; --seconds) {
            WriteOut("\b\b" + doorlib::IntToStr(seconds, 2));
            clock::SleepMilliseconds(1000);
            // At most one key is taken a second: H ends the count early, Enter returns and keeps
            // the call, and others are used up without effect.
            const char key = WaitingKey();
            if (key == 'H' || key == 'h') {
                WriteOut("\b\b");
                WritePrompt(98);
                WriteLnOut();
                hang_up_now = true;
            } else if (key == kEnter) {
                WriteOut("\b\b");
                WritePrompt(99);
                WriteLnOut();
                return;
            }
        }
        if (!hang_up_now) WriteLnOut();
    }
    Goodbye();
}

}  // namespace ormb::door
