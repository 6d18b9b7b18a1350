// What the definition screens share: fields over record bytes, the numbered layout of the
// general, security and modem screens, and the run of a screen until it is left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/entry.h"
#include "kit/window.h"
#include "platform/runtime/pstring.h"

namespace ormb::config {

// A number of type T at `offset` of a record. Numbers in the packed records may sit on any
// byte, so they are copied in and out rather than referenced.
template <class T>
kit::Var<std::int32_t> NumberAt(void* record, std::size_t offset) {
    std::uint8_t* at = static_cast<std::uint8_t*>(record) + offset;
    return {[at] {
                T value;
                std::memcpy(&value, at, sizeof value);
                return static_cast<std::int32_t>(value);
            },
            [at](const std::int32_t& value) {
                const auto stored = static_cast<T>(value);
                std::memcpy(at, &stored, sizeof stored);
            }};
}

template <std::size_t N>
kit::Var<std::string> TextOf(PString<N>& text) {
    return {[&text] { return text.str(); }, [&text](const std::string& value) { text = value; }};
}

// A text field as long as the string; `picture` "X" any character, "!" upper case.
template <std::size_t N>
std::unique_ptr<kit::Field> TextEntry(PString<N>& text, std::string picture = {}, int width = N,
                                      bool masked = false) {
    kit::TextOptions options;
    options.picture = std::move(picture);
    options.masked = masked;
    return kit::TextField(TextOf(text), static_cast<int>(N), width, std::move(options));
}

// A decimal field `width` digits wide, or as wide as the highest value's digits.
std::unique_ptr<kit::Field> NumberEntry(kit::Var<std::int32_t> var, std::int32_t low, std::int32_t high,
                                        int width = 0);
// A choice over values stored as 0, 1, 2 ...
std::unique_ptr<kit::Field> ChoiceEntry(kit::Var<int> var, std::vector<std::string> texts);

// One character, replaced by a typed key that `allowed` takes (letters made upper case);
// other keys beep.
std::unique_ptr<kit::Field> CharEntry(kit::Var<char> var, std::function<bool(char)> allowed);

// Field r on row r of a window from column 1, row 5; each prompt "r. text" ends with ":" at
// column 50 and its field starts at column 52.
class NumberedScreen {
public:
    explicit NumberedScreen(int last_row);
    NumberedScreen(const NumberedScreen&) = delete;
    NumberedScreen& operator=(const NumberedScreen&) = delete;

    // The next row's field; answers its index.
    int Add(std::string_view prompt, int help, std::unique_ptr<kit::Field> field);
    kit::EntryScreen& Entry() { return entry_; }

private:
    kit::Window window_;
    kit::EntryScreen entry_;
};

// The prompt of row `number` from its first column to the ":" at column 50.
std::string NumberedPrompt(int number, std::string_view prompt);

struct ScreenRun {
    std::string_view title;
    std::string_view status = "[F1] Help - [ESC] Exit";
    std::vector<int> commands = {};  // program commands bound while the screen runs (202-205)
    bool ends_on_escape = false;  // a list's escape (4) ends it too
    // A program command; the screen then goes on.
    std::function<void(int command)> command = {};
    // When the screen is left by PgDn, PgUp or ESC: the field to stay on and the refusal, or -1.
    std::function<std::pair<int, std::string>()> check = {};
};

// Shows the title and status line, protects every field in read-only mode and runs the screen
// until it is left; answers the command that left it (42, 43, 47, or 4 when it ends on escape).
int RunDefinitionEntry(kit::EntryScreen& screen, const ScreenRun& run);

}  // namespace ormb::config
