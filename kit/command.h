// Command processors: key tables that turn keys into command numbers. Each kind of screen
// object has one processor that programs may rebind (PickListCommands, EntryCommands ...).
//
// Key codes in the tables are the kit's: a key with a character is that character (Enter 000Dh,
// "a" 0061h, Ctrl-Enter 000Ah), an extended key is its scan code times 256 (PgDn 5100h), the
// mouse buttons are ED00h (centre), EE00h (right), EF00h (left), Ctrl-Break is 0000h.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "platform/keyboard/keyboard.h"

namespace ormb::kit {

using KitKey = std::uint16_t;
constexpr KitKey KitKeyOf(kbd::KeyCode bios) {
    const auto ch = static_cast<std::uint8_t>(bios & 0xFF);
    return ch != 0 && ch != 0xE0 ? ch : static_cast<KitKey>(bios & 0xFF00);
}

// The kit's own command numbers; programs use 200 and above for theirs.
namespace cmd {
constexpr int kNone = 0;  // bound to nothing: the key is ignored
constexpr int kChar = 1;  // a typed character no binding claims (LastKey holds it)
constexpr int kSelect = 3;
constexpr int kQuit = 4;
constexpr int kError = 5;
constexpr int kMouseClick = 6;  // left button at kbd::MouseX/MouseY
constexpr int kHome = 8;
constexpr int kEnd = 9;
constexpr int kLeft = 10;
constexpr int kRight = 11;
constexpr int kUp = 12;
constexpr int kDown = 13;
constexpr int kBackspace = 14;
constexpr int kDeleteChar = 15;
constexpr int kInsertToggle = 16;
constexpr int kClearLine = 17;
constexpr int kPageUp = 18;
constexpr int kPageDown = 19;
constexpr int kWordLeft = 20;
constexpr int kWordRight = 21;
constexpr int kFirst = 22;
constexpr int kLast = 23;
constexpr int kNextField = 24;
constexpr int kPrevField = 25;
constexpr int kHelp = 31;
constexpr int kDone = 47;  // an entry screen's own end
constexpr int kToggleMark = 119;
constexpr int kMarkAll = 209;
constexpr int kUnmarkAll = 210;
}  // namespace cmd

class CommandProcessor {
public:
    void Bind(KitKey key, int command);
    // A two-key sequence (^Q^S): the first key then waits for the second; a second key that
    // completes no sequence is dropped with the first.
    void Bind(KitKey first, KitKey second, int command);
    void Unbind(KitKey key);
    // The command a key gives: its binding; kChar for an unbound character of 20h or more;
    // kNone otherwise.
    int CommandOf(KitKey key) const;

    // Reads keys until one gives a command; runs the idle hook while it waits.
    int GetCommand();
    KitKey LastKey() const { return last_key_; }

    // Runs while no key waits (kbd::SetIdleHook for the time of the wait).
    void SetIdleHook(std::function<void()> hook) { idle_ = std::move(hook); }
    // Replaces kbd::ReadKey as the source of keys.
    void SetKeyReader(std::function<kbd::KeyCode()> reader) { reader_ = std::move(reader); }
    // F1: called with the help topic of the item or field.
    void SetHelpHandler(std::function<void(int topic)> handler) { help_ = std::move(handler); }
    void Help(int topic) const;

private:
    kbd::KeyCode NextKey();
    bool IsPrefix(KitKey key) const;

    std::map<KitKey, int> table_;
    std::map<std::pair<KitKey, KitKey>, int> sequences_;
    std::function<void()> idle_;
    std::function<kbd::KeyCode()> reader_;
    std::function<void(int)> help_;
    KitKey last_key_ = 0;
};

// The processors of the kit's screen objects, with the kit's default bindings. Every one: Enter
// select, Esc and the right button quit, the left button click, F1 help, the arrows, Home, End,
// PgUp and PgDn page, Ctrl-PgUp first, Ctrl-PgDn last. Pick lists add Space toggle mark;
// entry screens and the line editor add Backspace, Del, Ins, Ctrl-Left and Ctrl-Right words,
// Ctrl-Y clear; entry screens also Tab and Shift-Tab to the next and previous field. Choice
// and yes/no fields step with Space, "+" and "-" (typed characters, not bindings).
CommandProcessor& PickListCommands();
CommandProcessor& MenuCommands();
CommandProcessor& EntryCommands();
CommandProcessor& EditorCommands();  // the line editor
CommandProcessor& HelpCommands();
// Every processor back to the defaults.
void ResetCommandProcessors();

}  // namespace ormb::kit
