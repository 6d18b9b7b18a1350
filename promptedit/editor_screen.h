// MKQXTEXT's screen: the background with the banner, the bottom line with the loaded file and
// the modified flag, the boxes its dialogs open and the status box for messages.
#pragma once

#include <string>
#include <string_view>

#include "kit/window.h"
#include "promptedit/prompt_file.h"

namespace ormb::promptedit {

// Every window and box of the program.
inline const kit::ColourSet kEditorColours{};

void DrawEditorScreen();
// Row 25: the loaded file's name and the modified flag.
void DrawFileLine(const PromptSet& prompts);

// A framed box whose inside is `inner`.
kit::Rect AroundInside(const kit::Rect& inner);

// The message, ". Press ESC.", in a box titled " STATUS " centred on row 13, until Esc.
void ShowStatus(std::string_view message);

// `text` cut or padded with blanks to `width`.
std::string Padded(std::string_view text, std::size_t width);

}  // namespace ormb::promptedit
