/*
 * Picks one attribute from each pair by a cached mode, asking the adapter on first use unless
 * SetColourMode came earlier.
 */
#include "kit/attr.h"

#include <optional>

#include "platform/video/video.h"

namespace ormb::kit {
namespace {

std::optional<bool> g_colour;

}  // namespace

bool ColourMode() {
    if (!g_colour) g_colour = video::ColourAdapter();
    return *g_colour;
}

void SetColourMode(bool colour) { g_colour = colour; }

std::uint8_t Attr(ColourPair pair) { return ColourMode() ? pair.colour : pair.mono; }

}  // namespace ormb::kit
