// Message, error and yes/no boxes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kit/command.h"
#include "kit/window.h"

namespace ormb::kit {

// A framed box at `outer` with the lines centred; waits for a key (any key when `keys` is
// empty, else one of them; the right mouse button counts as Esc) and removes itself. Returns
// the key. The idle hook of the keyboard runs while it waits.
KitKey MessageBox(const Rect& outer, const std::vector<std::string>& lines, ColourSet colours,
                  std::string title = {}, std::vector<KitKey> keys = {}, FrameStyle frame = FrameStyle::Single);
// The box centred on the screen, as wide as its longest line and title.
Rect CentredBox(const std::vector<std::string>& lines, std::string_view title);

// The kit's error box: a beep, then `text` centred in a box titled " ERROR ", until Esc.
void ErrorBox(std::string_view text);

// A yes/no box: question + "? " and the choice, " \x10YES\x11  NO " or "  YES  \x10NO\x11" (the
// triangles around the selected word), on the first row inside the frame. Left, Right and Tab
// switch; Y answers yes and N or Esc no at once; Enter takes the selection; the right button
// answers no; a left click on YES or NO answers it.
bool AskYesNo(const Rect& outer, std::string_view title, std::string_view question, bool initial,
              ColourSet colours);

}  // namespace ormb::kit
