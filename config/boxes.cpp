/*
 * Builds the one-row message and question boxes, centred on the screen, on top of the kit's box
 * routines. MessageBoxEsc does the drawing for the error calls, and the fatal ones then end the
 * program through rt::Halt. ConsoleFatal bypasses the screen and prints instead.
 */
#include "config/boxes.h"

#include <cstdio>
#include <string>

#include "kit/boxes.h"
#include "platform/runtime/exit_chain.h"
#include "platform/video/video.h"

namespace ormb::config {
namespace {

constexpr int kBoxRow = 13;
constexpr std::size_t kWidest = video::kColumns - 2;  // what fits between two frame columns
constexpr std::size_t kChoiceWidth = 11;              // " <YES>  NO " behind the question

int CentredLeft(std::size_t width) { return (video::kColumns - static_cast<int>(width)) / 2; }

}  // namespace

std::string FitText(std::string text, std::size_t width) {
    // `width` must be at least 3, as the subtraction below is unsigned. With width 10, a
    // 14-character text becomes "..." and its last 7 characters.
    if (text.size() <= width) return text;
    return "..." + text.substr(text.size() - (width - 3));
}

void MessageBoxEsc(std::string_view text, std::string_view title) {
    const std::string line = FitText(std::string(text) + ". Press ESC.", kWidest);
    const int left = CentredLeft(line.size());
    // A line of n characters takes n + 2 columns with the frame; at n = kWidest the box runs from
    // column 1 to kColumns.
    const kit::Rect outer{left, kBoxRow - 1, left + static_cast<int>(line.size()) + 1, kBoxRow + 1};
    kit::MessageBox(outer, {line}, {}, std::string(title), {0x001B});
}

void ShowError(std::string_view text) { MessageBoxEsc(text, " ERROR "); }

void ShowFatalError(std::string_view text) {
    MessageBoxEsc(text, " FATAL ERROR ");
    rt::Halt(1);
}

void DosErrorFatal(std::uint16_t code, std::string_view text) {
    ShowFatalError("DOS error #" + std::to_string(code) + ", " + std::string(text));
}

void ConsoleFatal(std::string_view text) {
    std::printf("%.*s.\n", static_cast<int>(text.size()), text.data());
    std::fflush(stdout);
    rt::Halt(1);
}

void ShowFieldError(std::string_view text) {
    video::Beep();
    ShowError(text);
}

bool AskYesNoBox(std::string_view title, std::string_view question, bool initial_yes) {
    // Room is kept for "? " (2) and for the choice (kChoiceWidth), so `width` below cannot pass
    // kWidest.
    const std::string asked = FitText(std::string(question), kWidest - kChoiceWidth - 2);
    const std::size_t width = asked.size() + 2 + kChoiceWidth;
    const int left = CentredLeft(width);
    const kit::Rect outer{left, kBoxRow - 1, left + static_cast<int>(width) + 1, kBoxRow + 1};
    return kit::AskYesNo(outer, title, asked, initial_yes, {});
}

}  // namespace ormb::config
