/*
 * Holds the program's shared state and draws the fixed parts of the screen around the work area.
 * DrawMainScreen paints the banner and status row; the tests then open a text window between them
 * and write through Line. ShowModemIndicators has to be called repeatedly while waiting, as it
 * both refreshes row 1 and reports rings.
 */
#include "modem/screen.h"

#include <cstdio>

#include "platform/keyboard/keyboard.h"
#include "platform/video/video.h"

namespace ormb::modem {
namespace {

constexpr std::string_view kBanner = " QXMODEM v3.5 for ORMBRIN! v3";
constexpr char kBar = '\xB3';

struct DosScreen {
    video::Image image;
    video::CursorState cursor;
};
// Filled by SaveDosScreen, which must have run before RestoreDosScreen.
DosScreen g_dos_screen;

std::uint8_t LineAttr(bool up) { return up ? attr::kLineUp : attr::kLineDown; }

}  // namespace

// Built on first use. ResetState assigns into the same object, so references to it stay valid.
ModemState& State() {
    static ModemState state;
    return state;
}

void ResetState() {
    // The port goes first, while the record that describes it is still in place.
    State().port.reset();
    State() = ModemState{};
}

kit::ColourSet Colours() {
    return {.body = attr::kBody,
            .frame = attr::kFrame,
            .title = attr::kFrame,
            .selected = {0x70, 0x70},
            .field = attr::kBody,
            .hot = attr::kBody,
            .disabled = {0x17, 0x07}};
}

void SaveDosScreen() { g_dos_screen = {video::SaveScreen(), video::SaveCursor()}; }

void RestoreDosScreen() {
    // Widens the text window to the full screen, so DOS output is not confined to the last work
    // window.
    video::SetTextWindow(1, 1, video::kColumns, video::kRows);
    video::RestoreScreen(g_dos_screen.image);
    video::RestoreCursor(g_dos_screen.cursor);
}

void DrawMainScreen() {
    // Row 25 stays outside the window, so scrolling text does not move the status line.
    video::SetTextWindow(1, 1, video::kColumns, 24);
    video::FillRect(1, 1, video::kColumns, 24, {' ', kit::Attr(attr::kBody)});
    const std::uint8_t frame = kit::Attr(attr::kFrame);
    kit::DrawFrame({1, 1, video::kColumns, 3}, kit::FrameStyle::Double, frame);
    video::FillCells(2, 2, video::kColumns - 2, {' ', frame});
    // Centres the banner: its 29 characters on 80 columns start at 1 + 51 / 2 = 26.
    video::WriteText(1 + (video::kColumns - static_cast<int>(kBanner.size())) / 2, 2, kBanner, frame);
    ShowPortStatus();
}

void ShowPortStatus() {
    const std::string labels = std::string(" Port is        ") + kBar + " Port #:    " + kBar +
                               " Base Address:      " + kBar + " Port Irq:    " + kBar + " Speed:       ";
    // Rewriting the labels with their blanks wipes the old values, so a speed of 2400 leaves no
    // digit of an earlier 19200.
    video::WriteText(1, 25, labels, kit::Attr(attr::kStatusLabel));
    const NramRecord& r = State().nram;
    const std::uint8_t value = kit::Attr(attr::kBody);
    // Four hex digits and the terminator fit: 3F8h becomes "03F8".
    char text[8];
    video::WriteText(10, 25, State().port ? "OPEN  " : "CLOSED", value);
    video::WriteText(27, 25, std::to_string(r.port), value);
    std::snprintf(text, sizeof text, "%04X", r.base_address);
    video::WriteText(46, 25, text, value);
    video::WriteText(63, 25, std::to_string(r.irq), value);
    video::WriteText(75, 25, std::to_string(r.speed), value);
}

void ShowModemIndicators(bool& ring_seen) {
    ModemState& s = State();
    // Returns without touching `ring_seen`, so the caller's starting value stands.
    if (!s.port) return;
    serial::ComPort& port = *s.port;
    if (!s.ring_latched) s.ring_latched = port.CheckRingEdge();
    bool dtr = false, rts = false;
    port.GetModem(dtr, rts);
    video::WriteText(61, 1, "CD", LineAttr(port.CheckDcd()));
    video::WriteText(64, 1, "MR", LineAttr(port.CheckDsr()));
    video::WriteText(67, 1, "DTR", LineAttr(dtr));
    video::WriteText(71, 1, "RTS", LineAttr(rts));
    video::WriteText(75, 1, "CTS", LineAttr(port.CheckCts()));
    ring_seen = s.ring_latched;
    // Clearing the latch means one call reports the edge. A ring reported through the overload
    // without a parameter is used up and will not be seen by a later call that asks for it.
    if (ring_seen) {
        Line("Ring Indicated");
        s.ring_latched = false;
    }
}

void ShowModemIndicators() {
    bool ring_seen = false;
    ShowModemIndicators(ring_seen);
}

void OpenWorkWindow(int top, int bottom) {
    video::SetTextWindow(1, top, video::kColumns, bottom);
    video::SetTextAttr(attr::kText);
    // A scroll by 0 lines blanks the whole area, as in the BIOS call.
    video::ScrollUp(1, top, video::kColumns, bottom, 0, attr::kText);
    video::GotoXY(1, top);
}

void Line(std::string_view text) {
    video::TtyWrite(text);
    video::TtyWrite("\r\n");
}

void ShowHighlighted(std::string_view line) {
    video::SetTextAttr(attr::kHighlight);
    Line(line);
    // Back to the normal attribute, so the lines that follow are not highlighted.
    video::SetTextAttr(attr::kText);
}

std::uint16_t WaitKey() { return kbd::ReadKey(); }

}  // namespace ormb::modem
