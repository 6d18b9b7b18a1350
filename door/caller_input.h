// The door's one key reader, for the caller at the port and the sysop at the keyboard, with its
// watch over carrier, inactivity and the call's time limit and the sysop's function keys; line
// input with stacked answers, the choice prompts, sysop chat and the status line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ormb::door {

// The rest of the caller's last input line (at most 20 characters).
extern std::string TypeAhead;
constexpr std::size_t kTypeAheadLength = 20;

// The next key from either side, letters upper-cased; 0 when the wait ended without one (the
// call ended, the screen was taken away, or a sysop key).
char GetKey();
// One input line into TypeAhead; its first character must be among `first_chars` unless that
// is empty. With `single_key` one character ends the line.
void ReadTypeAhead(std::string_view first_chars, bool single_key);
// The next allowed key from TypeAhead, reading a new line when needed; 0 when none.
char NextChoiceKey(std::string_view allowed, bool echo);
char AskCallerChoice(std::string_view prompt, std::string_view letters, char default_key);
char AskCallerYesNo(std::string_view prompt, char default_key);
void ShowCommandPrompt(std::string_view prompt, std::string_view letters, bool show_times);

// The bottom row of the local screen: caller, profile, node (or the DOS-next mark) and minutes
// left.
void ShowStatusLine();
void SysopChat();
// One chat character to both sides, with word wrap at column 75.
void ChatChar(char ch);

// Drops the line; nothing in local mode.
void HangUp();
// Both false in local mode.
bool CarrierPresent();
bool CarrierLost();
// Whether the caller's next character waits at the port; never in local mode.
bool CallerCharWaiting();
// The port's next character with bit 7 cleared.
char ReadCallerChar();
void AdjustTime(int minutes);
// Flips this node's DOS-next mark in NODEINFO.DAT.
void ToggleDosNext();

}  // namespace ormb::door
