// MKQXTEXT's screen: the background with the banner, the bottom line with the loaded file and
// the modified flag, the boxes its dialogs open and the status box for messages.
#pragma once

#include <string>
#include <string_view>

#include "kit/command.h"
#include "kit/window.h"
#include "promptedit/prompt_file.h"

namespace ormb::promptedit {

// Every window and box of the program.
inline const kit::ColourSet kEditorColours{};

constexpr kit::KitKey kEscKey = 0x001B;
constexpr kit::KitKey kEnterKey = 0x000D;

void DrawEditorScreen();
// Row 25: the loaded file's name and the modified flag.
void DrawFileLine(const PromptSet& prompts);

// A framed box whose inside is `inner`.
kit::Rect AroundInside(const kit::Rect& inner);

// The message, ". Press ESC.", in a box titled " STATUS " centred on row 13, until Esc.
void ShowStatus(std::string_view message);

// An upper-case line field at (x, y) on the screen, edited until Enter or Esc; false on Esc,
// with `value` as it was.
bool AskUpperCase(int x, int y, std::string& value, int max_length, int width);

// `text` cut or padded with blanks to `width`.
std::string Padded(std::string_view text, std::size_t width);

}  // namespace ormb::promptedit
