// Message boxes of the configuration program: errors, fatal errors and the yes/no question.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ormb::config {

// text + ". Press ESC." in a one-row box on row 13 with the title in its frame, until ESC or
// the right mouse button.
void MessageBoxEsc(std::string_view text, std::string_view title);
// " ERROR "; the caller goes on.
void ShowError(std::string_view text);
// " FATAL ERROR ", then the program ends with exit code 1 without saving.
[[noreturn]] void ShowFatalError(std::string_view text);
// "DOS error #" + code + ", " + text, fatal.
[[noreturn]] void DosErrorFatal(std::uint16_t code, std::string_view text);
// text + "." on standard output, exit code 1; for failures before the screen is set up.
[[noreturn]] void ConsoleFatal(std::string_view text);
// A beep, then ShowError: the entry screens' validation errors.
void ShowFieldError(std::string_view text);

// question + "? " with a YES/NO choice in a box over rows 12-14.
bool AskYesNoBox(std::string_view title, std::string_view question, bool initial_yes);

// A text for a box of `width` columns: a longer one keeps its end ("..." first), where a path's
// last directories or a file name stand.
std::string FitText(std::string text, std::size_t width);

// The refusal of every command that would change a file in read-only mode.
constexpr std::string_view kReadOnlyRefusal = "This is not allowed in READ ONLY MODE";
// The load failure of a missing file in read-only mode.
constexpr std::string_view kNeedReadWrite = "Run MAKEORMB in NON-READ ONLY to create configuration files";

}  // namespace ormb::config
