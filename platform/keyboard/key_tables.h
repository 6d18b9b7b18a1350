// The BIOS codes of keys with Shift, Ctrl and Alt, shared by the script names and the decoder.
#pragma once

#include "platform/keyboard/keyboard.h"

namespace ormb::kbd {

enum class NavKey : std::uint8_t { Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del };

// `shift` holds kShiftLeft, kCtrl and kAlt; Alt wins over Ctrl, Ctrl over Shift.
KeyCode NavigationKey(NavKey key, std::uint8_t shift);
KeyCode FunctionKey(int number, std::uint8_t shift);  // F1-F12
// Alt with a letter, digit, "-" or "="; 0 when the BIOS has no such key.
KeyCode AltKeyOfChar(char ch);
// A control character 00h-1Fh as typed with Ctrl.
KeyCode KeyOfControl(std::uint8_t ch);

}  // namespace ormb::kbd
