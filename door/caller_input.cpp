/*
 * Takes keys from the caller's line and the sysop's keyboard as one stream, and ends the call when
 * the caller leaves, stays idle or runs out of time. GetKey is the wait behind the prompts:
 * ReadTypeAhead builds a line from its keys, and NextChoiceKey hands that line out one choice at a
 * time, so that answers typed ahead serve later prompts. CallEnded makes these functions return
 * without waiting, while InputInterrupted makes them return so that the prompt can be shown again.
 * Chat runs loops of its own beside them.
 */
#include "door/caller_input.h"

#include <cctype>
#include <vector>

#include "door/call_state.h"
#include "door/call_time.h"
#include "door/caller_record.h"
#include "door/display_files.h"
#include "door/prompts.h"
#include "door/run_program.h"
#include "door/serial_extras.h"
#include "door/standard_output.h"
#include "doorlib/config_readers.h"
#include "doorlib/door_data.h"
#include "doorlib/fatal_error.h"
#include "doorlib/node_info.h"
#include "doorlib/text_utils.h"
#include "doorlib/user_record.h"
#include "doorlib/utilities.h"
#include "isam/multitasker.h"
#include "kit/attr.h"
#include "kit/window.h"
#include "platform/clock/clock.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/text.h"
#include "platform/video/video.h"
#include "serial/uart_driver.h"

namespace ormb::door {

// What the caller typed and no prompt has used yet. It outlives the prompt it was typed at:
// NextChoiceKey takes from its front, and ReadTypeAhead replaces it.
std::string TypeAhead;

namespace {

constexpr char kEnter = '\r';
constexpr char kBackspace = '\b';
constexpr char kDelete = 0x7F;
constexpr char kEscape = 0x1B;
constexpr char kCtrlY = 0x19;
constexpr int kChatWrapColumn = 75;

// Scan codes of the sysop's keys.
namespace scan {
constexpr std::uint8_t kAltD = 0x20;
constexpr std::uint8_t kAltMinus = 0x82;
constexpr std::uint8_t kF6 = 0x40;
constexpr std::uint8_t kF7 = 0x41;
constexpr std::uint8_t kF8 = 0x42;
constexpr std::uint8_t kF10 = 0x44;
}  // namespace scan

struct LocalKey {
    char ch = 0;            // 0 for an extended key
    std::uint8_t scan = 0;  // its scan code
};

// In local mode the console is the caller's side: its terminal hanging up is the caller's
// leaving, as a dropped carrier is on a line.
bool CallerLeft() { return LocalMode ? kbd::TerminalHungUp() : CarrierLost(); }

// In local mode the keyboard is the only side: once no key can come from it (no terminal and
// the key script used up), the wait ends the program as a wait for a key does, instead of
// lasting the call's whole time; a terminal that hung up ends the call instead (CallerLeft).
bool ReadLocalKey(LocalKey& key) {
    if (!kbd::KeyPressed() && (!LocalMode || kbd::KeysMayCome() || CallerLeft())) return false;
    const kbd::KeyCode code = kbd::ReadKey();
    // The low byte is the character and the high byte the scan code: 0x4100 gives ch 0 and scan
    // 0x41, which is F7.
    key.ch = static_cast<char>(code & 0xFF);
    key.scan = static_cast<std::uint8_t>(code >> 8);
    return true;
}

// F7, F8 and F10, which act alike in the key wait and in chat; false for any other key.
bool TimeOrMarkKey(std::uint8_t code) {
    switch (code) {
        case scan::kF7:
            AdjustTime(5);
            return true;
        case scan::kF8:
            AdjustTime(-5);
            return true;
        case scan::kF10:
            ToggleDosNext();
            return true;
        default:
            return false;
    }
}

// Console security: the shell needs the password, or is never given.
constexpr std::uint8_t kConsolePassword = 1;
constexpr std::uint8_t kNoConsoleShell = 2;
constexpr int kPasswordTries = 3;
constexpr std::size_t kPasswordLength = 15;

// Asks for the console password on the local screen; true once it was given.
bool ConsolePasswordGiven() {
    const std::string_view password = doorlib::ConfigRecord->console_password.view();
    for (int attempt = 1; attempt <= kPasswordTries; ++attempt) {
        video::TtyWrite("Console Password: ");
        std::string entry;
        while (true) {
            const char ch = static_cast<char>(kbd::ReadKey() & 0xFF);
            if (ch == kEnter) break;
            if (ch == kBackspace) {
                if (!entry.empty()) {
                    entry.pop_back();
                    video::TtyWrite("\b \b");
                }
            } else if (static_cast<std::uint8_t>(ch) >= ' ' && entry.size() < kPasswordLength) {
                // Letters are raised to upper case before the exact comparison below, so their
                // case does not matter in typing. Control characters and extended keys, whose low
                // byte is 0, never get here, nor does anything past the fifteenth character.
                entry += rt::UpperChar(ch);
                video::TtyWrite("*");
            }
        }
        video::TtyWrite("\r\n");
        if (entry == password) return true;
        if (attempt < kPasswordTries) video::TtyWrite("Incorrect password!  Try again...\r\n");
    }
    video::TtyWrite("Incorrect password entered.\r\n");
    return false;
}

void DosShell() {
    const std::uint8_t security = doorlib::ConfigRecord->console_security;
    if (security == kNoConsoleShell) return;
    video::TtyWrite("\r\n");
    // The password is asked for just under kConsolePassword; any other setting that reaches this
    // line opens the shell directly.
    if (security != kConsolePassword || ConsolePasswordGiven()) {
        // The shell may leave another directory current, and relative file names would then point
        // elsewhere; that is why a failed return below is fatal.
        const std::string kept = doorlib::CurrentDirectory();
        ExecuteChecked("DOS shell", "", false);
        if (doorlib::ChangeDirectory(kept) != 0) {
            doorlib::FatalError("Could not return to original directory");
        }
    }
    // Set after a refused password too, since the lines written by then have already disturbed the
    // prompt.
    InputInterrupted = true;
}

void SysopKey(std::uint8_t code) {
    if (TimeOrMarkKey(code)) return;
    if (code == scan::kAltD) {
        DosShell();
    } else if (code == scan::kAltMinus) {
        // Hanging up makes the carrier drop. The input functions test CallEnded before they look
        // at the carrier, so with it and the reason set here the drop is not recorded as a caller
        // who left.
        HangUp();
        CallEnded = true;
        EndReason = end_reason::kSysopHangUp;
    } else if (code == scan::kF6) {
        SysopChat();
    }
}

bool HotKeys() { return (CallerRecord().flags & kUserHotKeys) != 0; }

void EraseLast() { WriteOut("\b \b"); }

// The chat's current word: the characters since the last blank or line end.
std::string g_chat_word;

// The status line's parts: text and which attribute of the set.
struct Part {
    std::string text;
    std::uint8_t attr;
};

}  // namespace

bool CallerCharWaiting() { return !LocalMode && CallerPort != nullptr && CallerPort->CharReady(); }

// Returns an upper-case character, or 0 after an extended key, an interruption or the end of the
// call. Each turn checks idleness, then the time left, then the carrier; a check is skipped once
// CallEnded is set, so the first reason found stands.
char GetKey() {
    if (CallEnded) return 0;
    InputInterrupted = false;
    Stamp idle;
    // The idle clock starts anew with each call, so any return, even for one of the sysop's
    // extended keys, gives the caller the full time again.
    ReadNow(idle);
    bool warned = false;
    char key = 0;
    bool extended = false;
    do {
        ShowStatusLine();
        if (!LocalMode) {
            const std::int32_t idle_minutes = MinutesSince(idle);
            // The warning comes after 4 whole minutes and the hang-up after 5, which leaves the
            // caller a minute to react; `warned` keeps it from being repeated on every turn of the
            // loop.
            if (!warned && idle_minutes >= 4) {
                WriteOut("\x07\x07\x07");
                WriteLnOut();
                WritePrompt(11);
                WriteLnOut();
                warned = true;
            }
            if (idle_minutes >= 5) {
                HangUp();
                CallEnded = true;
                EndReason = end_reason::kInactivity;
            }
        }
        // Zero still counts as time left. Without an adjustment, 59 seconds past the end gives 0
        // because the division drops the fraction, and 60 seconds gives -1 and ends the call.
        if (!CallEnded && MinutesLeft() < 0) {
            WriteLnOut();
            WritePrompt(12);
            WriteLnOut();
            Goodbye();
            EndReason = end_reason::kTimeLimit;
        }
        if (!CallEnded && CallerLeft()) {
            CallEnded = true;
            EndReason = end_reason::kCarrierLost;
        }
        if (CallEnded) break;
        LocalKey local;
        if (ReadLocalKey(local)) {
            if (local.ch != 0) {
                key = local.ch;
            } else {
                extended = true;
                // The key is dealt with here and not passed on. The wait then ends with 0, which
                // ReadTypeAhead takes for no character, so it goes on reading unless the key
                // interrupted the prompt or ended the call.
                SysopKey(local.scan);
            }
        } else if (CallerCharWaiting()) {
            key = ReadCallerChar();
        }
        key = rt::UpperChar(key);
        // Nothing came from either side, so the rest of the time slice goes to other programs
        // instead of being spent on polling.
        if (key == 0 && !extended) isam::GiveUpTimeSlice();
    } while (key == 0 && !extended && !CallEnded && !InputInterrupted);
    return extended ? 0 : key;
}

// `first_chars` limits just the first character, and an empty one lets any printable character
// start the line; a leading blank is never taken. With "YN", the keys x, y, Enter leave "Y". With
// `single_key` the line ends at its first character, without waiting for Enter.
void ReadTypeAhead(std::string_view first_chars, bool single_key) {
    TypeAhead.clear();
    char key = 0;
    do {
        key = GetKey();
        if (key == kBackspace || key == kDelete) {
            // With nothing typed there is nothing to erase, which keeps the cursor from backing
            // into the prompt.
            if (!TypeAhead.empty()) {
                TypeAhead.pop_back();
                EraseLast();
            }
        } else if (key == kEscape || key == kCtrlY) {
            while (!TypeAhead.empty()) {
                TypeAhead.pop_back();
                EraseLast();
            }
        } else if (((key >= '!' && key <= '~') || (key == ' ' && !TypeAhead.empty())) &&
                   TypeAhead.size() < kTypeAheadLength &&
                   (!TypeAhead.empty() || first_chars.empty() ||
                    first_chars.find(key) != std::string_view::npos)) {
            TypeAhead += key;
            WriteOut(std::string(1, key));
        }
    } while (key != kEnter && !(single_key && TypeAhead.size() == 1) && !CallEnded &&
             !InputInterrupted);
    WriteOut("@0E@");
    WriteLnOut();
}

char NextChoiceKey(std::string_view allowed, bool echo) {
    InputInterrupted = false;
    if (CallEnded) return 0;
    if (CallerLeft()) {
        CallEnded = true;
        EndReason = end_reason::kCarrierLost;
        return 0;
    }
    // Keys left from an earlier line answer first. With "R N 5" waiting and R allowed, R is
    // returned and "N 5" stays for the next prompt. If the front character is not allowed here,
    // the whole rest is dropped, because ReadTypeAhead starts by clearing it.
    if (!TypeAhead.empty() && allowed.find(TypeAhead.front()) != std::string_view::npos) {
        const char key = TypeAhead.front();
        if (echo) {
            WriteOut(std::string(1, key));
            WriteLnOut();
        }
        const std::size_t rest = TypeAhead.find_first_not_of(' ', 1);
        TypeAhead.erase(0, rest == std::string::npos ? TypeAhead.size() : rest);
        return key;
    }
    ReadTypeAhead(allowed, HotKeys());
    // The new line's first character is one of `allowed`, so the inner call finds it at once and
    // goes no deeper; this needs `allowed` not to be empty. Echo is off because the characters
    // were shown as they were typed. A bare Enter gives 0.
    return TypeAhead.empty() ? 0 : NextChoiceKey(allowed, false);
}

char AskCallerChoice(std::string_view prompt, std::string_view letters, char default_key) {
    default_key = rt::UpperChar(default_key);
    char key = 0;
    do {
        WriteLnOut();
        std::string text = "@0E@" + std::string(prompt) + " [";
        for (std::size_t i = 0; i < letters.size(); ++i) {
            if (i > 0) text += '/';
            const char letter = rt::UpperChar(letters[i]);
            text += "@0F@";
            // The default stands out as the one capital: "YN" with default Y reads [Y/n].
            text += letter == default_key ? letter : static_cast<char>(std::tolower(letter));
            text += "@0E@";
        }
        text += "]? @0F@";
        WriteOut(text);
        // The letters are raised to upper case because GetKey delivers its keys that way. After a
        // chat or shell the loop writes the whole prompt again.
        key = NextChoiceKey(rt::UpperCase(letters), true);
    } while (InputInterrupted);
    // A bare Enter and an ended call both arrive as 0 and give the default, so a caller of this
    // function has to look at CallEnded to tell them apart.
    return key != 0 ? key : default_key;
}

char AskCallerYesNo(std::string_view prompt, char default_key) {
    return AskCallerChoice(prompt, "YN", default_key);
}

void ShowCommandPrompt(std::string_view prompt, std::string_view letters, bool show_times) {
    WriteLnOut();
    if (show_times) {
        std::string text;
        GetPromptSub(text, 13, doorlib::IntToStr(MinutesSince(CallStart())));
        WriteOut(text);
        GetPromptSub(text, 14, doorlib::IntToStr(MinutesLeft()));
        WriteOut(text);
        WriteLnOut();
        WriteLnOut();
    }
    std::string text = "@0E@" + std::string(prompt) + " [@0F@";
    for (std::size_t i = 0; i < letters.size(); ++i) {
        if (i > 0) text += ' ';
        text += letters[i];
    }
    text += "@0E@]: @0F@";
    WriteOut(text);
}

void ShowStatusLine() {
    const doorlib::UserRecord user = CallerRecord();
    std::vector<Part> parts = {
        {"Varnok 3.50", 1},
        {" Caller: ", 0},
        {doorlib::PadRight(user.name.view(), 25), 1},
        {" Sec: ", 0},
        {doorlib::PadRight(user.profile.view(), 10), 1},
    };
    // Both branches take 9 columns, 1 + 8 or 6 + 3 for a node number of up to three digits, so the
    // time behind them does not shift when the mark is switched.
    if (doorlib::OwnNodeRecord.node.flags & doorlib::kNodeDropToDos) {
        parts.push_back({" ", 0});
        parts.push_back({"DOS-Next", 2});
    } else {
        parts.push_back({" Node:", 0});
        parts.push_back({doorlib::IntToStr(doorlib::ConfigRecord->node_id, 3), 1});
    }
    parts.push_back({" Time:", 0});
    parts.push_back({doorlib::IntToStr(MinutesLeft(), 3), 1});
    // The row holds 80 columns; blanks fill it in the last part's attribute.
    std::string line;
    std::size_t shown = 0;
    for (auto& part : parts) {
        // Each part is cut to the columns still free, so `shown` never passes the row's width and
        // the subtractions cannot wrap below zero.
        part.text = part.text.substr(0, video::kColumns - shown);
        shown += part.text.size();
    }
    parts.back().text += std::string(video::kColumns - shown, ' ');
    for (const auto& part : parts) {
        // The marks are characters with the value 1 or 2. They are put in after the widths were
        // counted and so take nothing from the row.
        const std::string mark = part.attr == 0 ? "" : std::string(1, static_cast<char>(part.attr));
        line += mark + part.text + mark;
    }
    const bool colour = kit::ColourMode();
    const std::array<std::uint8_t, 3> attrs = colour
                                                  ? std::array<std::uint8_t, 3>{0x1E, 0x1F, 0x4E}
                                                  : std::array<std::uint8_t, 3>{0x70, 0x70, 0x07};
    kit::FlexWrite(1, video::kRows, line, attrs);
}

// Neither loop makes GetKey's idle and time checks, so a chat is not cut off by them. A caller who
// leaves ends both loops without CallEnded being set; the next GetKey finds that out and records
// the reason. The second loop holds the closing text until either side presses Enter.
void SysopChat() {
    const std::string directory = doorlib::CurrentConference.display_path.str();
    WriteLnOut();
    WriteLnOut();
    DisplayFile(directory + "BEGPAGE", false);
    WriteLnOut();
    video::WriteText(video::WhereX(), video::WhereY(), " SYSOP - Press F6 to end chat ", 0x70);
    WriteLnOut();
    g_chat_word.clear();
    while (!CallerLeft()) {
        LocalKey local;
        if (ReadLocalKey(local)) {
            if (local.ch != 0) {
                ChatChar(local.ch);
            } else if (local.scan == scan::kF6) {
                break;
            } else {
                // Just F7, F8 and F10 act here; the result is ignored, so the sysop's shell and
                // hang-up keys have no effect during a chat.
                TimeOrMarkKey(local.scan);
            }
        } else if (CallerCharWaiting()) {
            ChatChar(ReadCallerChar());
        } else {
            isam::GiveUpTimeSlice();
        }
    }
    WriteLnOut();
    WriteLnOut();
    DisplayFile(directory + "ENDPAGE", false);
    while (!CallerLeft()) {
        LocalKey local;
        if (ReadLocalKey(local)) {
            if (local.ch == kEnter) break;
        } else if (CallerCharWaiting()) {
            if (ReadCallerChar() == kEnter) break;
        } else {
            isam::GiveUpTimeSlice();
        }
    }
    // The chat has scrolled the prompt away, so the waiting input function must return and let it
    // be written again.
    InputInterrupted = true;
}

void ChatChar(char ch) {
    if (ch == kEnter) {
        WriteLnOut();
        g_chat_word.clear();
        return;
    }
    if (ch == ' ') {
        g_chat_word.clear();
    } else if (ch == kBackspace && video::WhereX() > 1) {
        // Steps back and blanks the character, which leaves the cursor one column too far right;
        // the write at the end of the function sends `ch`, a second backspace, and puts it right.
        WriteOut("\b ");
        if (!g_chat_word.empty()) g_chat_word.pop_back();
    } else {
        if (video::WhereX() > kChatWrapColumn) {
            const std::size_t length = g_chat_word.size();
            // A word that began in column 1 fills the whole line, as 75 characters do with the
            // cursor in column 76. Moving it down would gain nothing, so it is broken here and the
            // rest starts a new line.
            if (video::WhereX() - static_cast<int>(length) == 1) {
                WriteLnOut();
                g_chat_word.clear();
            } else {
                // Moves the unfinished word down: for "wor", three backspaces and three blanks
                // wipe it from this line, and it is written again on the next one before the new
                // character follows.
                WriteOut(std::string(length, '\b') + std::string(length, ' '));
                WriteLnOut();
                WriteOut(g_chat_word);
            }
        }
        g_chat_word += ch;
    }
    WriteOut(std::string(1, ch));
}

void HangUp() {
    if (LocalMode || CallerPort == nullptr) return;
    // Lowering DTR tells the modem to drop the line, and it has to stay low for the configured
    // time before the port is touched again.
    CallerPort->SetDtr(false);
    clock::SleepMilliseconds(doorlib::ConfigRecord->modem.hangup_dtr_ms);
    SetPortOptions(serial::OptionDropLines, *CallerPort);
}

// Not the opposite of CarrierLost: in local mode or without a port both are false.
bool CarrierPresent() { return !LocalMode && CallerPort != nullptr && CallerPort->CheckDcd(); }

bool CarrierLost() { return !LocalMode && CallerPort != nullptr && !CallerPort->CheckDcd(); }

char ReadCallerChar() {
    std::uint8_t ch = 0;
    // Needs a port with a character waiting, which the callers here make sure of through
    // CallerCharWaiting. The mask strips the eighth bit, so 0xC1 arrives as 0x41, 'A'.
    CallerPort->GetChar(ch);
    return static_cast<char>(ch & 0x7F);
}

void AdjustTime(int minutes) {
    TimeAdjustment += minutes;
    ShowStatusLine();
}

void ToggleDosNext() {
    const std::uint16_t node = doorlib::ConfigRecord->node_id;
    // Only the mark is taken over: the call's times in memory may be newer than the file's.
    doorlib::NodeInfoRecord record;
    // The lock spans the read and the write, so that a change made under the same lock by another
    // node cannot fall between them and be overwritten with older data.
    doorlib::LockNodeInfo(node);
    doorlib::ReadNodeInfo(node, record);
    // Flips the mark in the file's copy, so a second press takes it back; the result is then
    // carried to memory, which keeps the two alike.
    record.node.flags ^= doorlib::kNodeDropToDos;
    doorlib::WriteNodeInfo(node, record);
    doorlib::UnlockNodeInfo(node);
    doorlib::OwnNodeRecord.node.flags = record.node.flags;
    ShowStatusLine();
}

}  // namespace ormb::door
