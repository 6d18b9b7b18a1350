// Screen attributes as colour and monochrome pairs; the program picks which of the two applies
// (by the adapter, or by its /C and /M switches).
#pragma once

#include <cstdint>

namespace ormb::kit {

struct ColourPair {
    std::uint8_t colour = 0x07;
    std::uint8_t mono = 0x07;
};

// Starts as the adapter says (video::ColourAdapter).
bool ColourMode();
void SetColourMode(bool colour);
std::uint8_t Attr(ColourPair pair);

// The attributes of a window and what is drawn in it.
struct ColourSet {
    ColourPair body{0x1F, 0x07};      // text and blank area
    ColourPair frame{0x1E, 0x0F};     // frame lines
    ColourPair title{0x1E, 0x0F};     // title in the frame, headings
    ColourPair selected{0x70, 0x70};  // the current item or field
    ColourPair field{0x1E, 0x0F};     // fields not being edited
    ColourPair hot{0x1E, 0x0F};       // hot letters of menu items
    ColourPair disabled{0x17, 0x07};  // items that cannot be chosen, protected fields
};

}  // namespace ormb::kit
