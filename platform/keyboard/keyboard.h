// The keyboard as the BIOS gives it: key codes with the scan code in the high byte and the
// character in the low byte, a type-ahead buffer that programs can also stuff keys into, the
// shift state, Ctrl-Break, and the mouse buttons as keys.
//
// Keys come from the key script named by ORMB_KEYS first, then from the terminal. A script is
// text whose characters are keys, with names in angle brackets (`<Esc>` `<Enter>` `<F1>`
// `<Shift-F3>` `<Ctrl-PgDn>` `<Alt-X>` `<Ctrl-C>` `<Ctrl-Break>` `<Lt>` for "<"), mouse clicks
// (`<Mouse-Left 12,13>` `<Mouse-Right 1,1>` `<Mouse-Centre 1,1>`, column and row) and `<Idle>`
// (one poll finds no key, so a waiting program runs its idle hook once). The text is UTF-8 and
// its characters are typed as their code page 437 codes. Line ends in a script are ignored.
// When the script has run out and there is no terminal, or the terminal has hung up, ReadKey
// ends the program as Ctrl-Break does and KeyPressed answers false, so that neither a scripted
// run nor one whose terminal has gone can hang.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ormb::kbd {

using KeyCode = std::uint16_t;

namespace keys {
constexpr KeyCode kCtrlBreak = 0x0000;
constexpr KeyCode kEsc = 0x011B;
constexpr KeyCode kBackspace = 0x0E08;
constexpr KeyCode kTab = 0x0F09;
constexpr KeyCode kShiftTab = 0x0F00;
constexpr KeyCode kEnter = 0x1C0D;
constexpr KeyCode kCtrlEnter = 0x1C0A;
constexpr KeyCode kSpace = 0x3920;
constexpr KeyCode kF1 = 0x3B00;  // F1-F10: 3B00h-4400h
constexpr KeyCode kF10 = 0x4400;
constexpr KeyCode kF11 = 0x8500;
constexpr KeyCode kF12 = 0x8600;
constexpr KeyCode kHome = 0x4700;
constexpr KeyCode kUp = 0x4800;
constexpr KeyCode kPgUp = 0x4900;
constexpr KeyCode kLeft = 0x4B00;
constexpr KeyCode kRight = 0x4D00;
constexpr KeyCode kEnd = 0x4F00;
constexpr KeyCode kDown = 0x5000;
constexpr KeyCode kPgDn = 0x5100;
constexpr KeyCode kIns = 0x5200;
constexpr KeyCode kDel = 0x5300;
constexpr KeyCode kCtrlLeft = 0x7300;
constexpr KeyCode kCtrlRight = 0x7400;
constexpr KeyCode kCtrlEnd = 0x7500;
constexpr KeyCode kCtrlPgDn = 0x7600;
constexpr KeyCode kCtrlHome = 0x7700;
constexpr KeyCode kCtrlPgUp = 0x8400;
// The mouse buttons, delivered as keys; MouseX and MouseY give where.
constexpr KeyCode kMouseCentre = 0xED00;
constexpr KeyCode kMouseRight = 0xEE00;
constexpr KeyCode kMouseLeft = 0xEF00;
}  // namespace keys

// Shift state bits, as the BIOS keeps them.
constexpr std::uint8_t kShiftRight = 0x01, kShiftLeft = 0x02, kCtrl = 0x04, kAlt = 0x08,
                       kInsertOn = 0x80;

// A poll: flushes the screen; true when a key waits. Never blocks.
bool KeyPressed();
// False once no key can come any more: the buffer is empty, the script has run out and there is
// no terminal, or it has hung up. A program that polls KeyPressed with nothing else to wait for
// then stops waiting (ReadKey ends the program).
bool KeysMayCome();
// True once the terminal has hung up or was closed (never when there was none): a program whose
// only side is the terminal's user knows that the user has left.
bool TerminalHungUp();
// Waits for a key: flushes the screen, writes the screen dump, and calls the idle hook while no
// key waits. A Ctrl-Break ends the program with code 255 while break checking is on; otherwise
// it reads as kCtrlBreak.
KeyCode ReadKey();
// The key that ReadKey would give, left in the buffer; false when none waits.
bool PeekKey(KeyCode& key);
// Puts a key at the end of the type-ahead buffer (15 keys); false when it is full.
bool StuffKey(KeyCode key);
// Drops every key that waits, in the buffer and decoded behind it.
void DiscardKeys();
std::uint8_t ShiftState();

bool BreakChecking();
void SetBreakChecking(bool on);

using IdleHook = std::function<void()>;
// Installs the routine that runs while ReadKey waits; returns the one it replaces.
IdleHook SetIdleHook(IdleHook hook);

// The mouse: present when the terminal reports one (headless: always, for scripted clicks).
// Its buttons arrive as keys only while it is enabled (off at start).
bool MousePresent();
void EnableMouse(bool on);
int MouseX();  // column and row of the last button key
int MouseY();

// A key by its script name ("Esc", "Alt-X", "Ctrl-PgUp", "F1", "Shift-Tab", "a"); none when
// the name is unknown.
std::optional<KeyCode> KeyByName(std::string_view name);
// The code of a typed character as the US keyboard gives it (scan code and character).
KeyCode KeyOfChar(std::uint8_t ch);

// A key script, parsed.
struct ScriptEvent {
    enum class Kind : std::uint8_t { Key, Mouse, Idle } kind = Kind::Key;
    KeyCode key = 0;
    int x = 0, y = 0;
    friend bool operator==(const ScriptEvent&, const ScriptEvent&) = default;
};
// The events of a script; on an unknown name, the events before it and `error` says where.
std::vector<ScriptEvent> ParseKeyScript(std::string_view text, std::string& error);

// Tests: replace what is left of the script with `text` (parsed as ORMB_KEYS would be).
void UseKeyScript(std::string_view text);
// Tests: empty buffer and script, break checking on, mouse off, no idle hook.
void ResetForTests();

}  // namespace ormb::kbd
