// The upgrade's screens: the title, the attention and completion windows, the message box through
// which every failure is reported, and the progress display of the conversions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/attr.h"
#include "kit/window.h"

namespace ormb::upgrade {

// Attributes, colour and monochrome.
namespace colours {
constexpr kit::ColourPair kTitleText{0x1F, 0x0F};
constexpr kit::ColourPair kBoxFrame{0x1E, 0x0F};   // title and options boxes
constexpr kit::ColourPair kInfoFrame{0x31, 0x07};  // attention, completion, path entry
constexpr kit::ColourPair kInfoText{0x30, 0x0F};
constexpr kit::ColourPair kMessageFrame{0x0A, 0x0F};  // also the progress bars
constexpr kit::ColourPair kMessageText{0x07, 0x0F};   // also the progress frame
}  // namespace colours

// Colour unless the screen is monochrome or the first parameter is "/M"; saves the screen.
void InitScreen();
void SaveScreen();
void RestoreScreen();

// Fills the screen with the background pattern.
void FillBackground();
// A framed box drawn over the screen, not saving what it covers.
void DrawBox(const kit::Rect& box, std::uint8_t frame_attr, std::uint8_t inside_attr);
void DrawTitle();
void ShowAttention();
void ShowCompletion();

// Shows the text until a key.
void ShowMessageAndWait(std::string_view text);
// The same for a failure that ends the program: the screen is restored, the exit code is 1.
[[noreturn]] void ShowFatalMessage(std::string_view text);

// The frame with empty bars.
void DrawProgressFrame();
// The item name and both bars; what shows them already, since the frame was drawn, is not
// drawn again.
void ShowProgress(std::string_view item, std::int32_t item_done, std::int32_t item_total,
                  std::int32_t overall_done, std::int32_t overall_total);
// The bar of done / total on row y; nothing when no cell would be filled.
void DrawProgressBar(int y, std::int32_t done, std::int32_t total);

// 1234567 gives "1,234,567".
std::string FormatThousands(std::int64_t value);

}  // namespace ormb::upgrade
