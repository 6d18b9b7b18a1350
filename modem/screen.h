// QXMODEM's screen: the program's state, its attributes, the banner and status line around the
// work area, the modem-status indicators every test shows on row 1, and the work window the
// tests write their lines into.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "config/records/mdm_record.h"
#include "kit/attr.h"
#include "kit/window.h"
#include "modem/nram_record.h"
#include "serial/com_port.h"

namespace ormb::modem {

struct ModemState {
    NramRecord nram;
    config::MdmRecord mdm = config::DefaultMdmRecord();
    std::unique_ptr<serial::ComPort> port;  // open while set
    bool ring_latched = false;
};
ModemState& State();
// A fresh state: the built-in records and no port.
void ResetState();

// Attributes as (colour, mono) pairs; kit::Attr picks by the colour flag.
namespace attr {
constexpr kit::ColourPair kBody{0x1F, 0x0F};
constexpr kit::ColourPair kFrame{0x31, 0x0F};
constexpr kit::ColourPair kBox{0x3F, 0x07};
constexpr kit::ColourPair kKeyLabel{0x20, 0x0F};
constexpr kit::ColourPair kStatusLabel{0x1E, 0x07};
constexpr std::uint8_t kLineUp = 0x70;
constexpr std::uint8_t kLineDown = 0x0F;
constexpr std::uint8_t kHighlight = 0x0E;
constexpr std::uint8_t kText = 0x07;
}  // namespace attr

// The colours of QXMODEM's windows, menus and fields.
kit::ColourSet Colours();

void SaveDosScreen();
void RestoreDosScreen();

// The whole screen but the work area: banner and status line.
void DrawMainScreen();
// Row 25: open or closed, and the port the set-up record describes.
void ShowPortStatus();
// Row 1: CD, MR, DTR, RTS and CTS; a ring edge since the last call is reported once as
// "Ring Indicated" in the work window. Nothing while the port is closed.
void ShowModemIndicators(bool& ring_seen);
void ShowModemIndicators();

// The work window over rows top..bottom, cleared, the cursor at its top and text in 07h.
void OpenWorkWindow(int top, int bottom);
// A line of text and a line end at the cursor.
void Line(std::string_view text = {});
void ShowHighlighted(std::string_view line);
// Waits for a key and gives it.
std::uint16_t WaitKey();

}  // namespace ormb::modem
