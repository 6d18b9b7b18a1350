// The terminal backend: cells as UTF-8 with ANSI colours, sent through a sink so that tests can
// read the byte stream. The terminal session (raw mode, its own screen, restore) is here too.
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/video/video.h"

namespace ormb::video {

class TerminalBackend : public Backend {
public:
    using Sink = std::function<void(std::string_view)>;
    TerminalBackend(Sink sink, bool colour);

    void WriteCells(int x, int y, std::span<const Cell> cells) override;
    void PlaceCursor(int x, int y, CursorShape shape) override;
    void Send() override;
    void Bell() override;
    bool TakeRepaint() override;

    // The terminal's size changed: below 80x25 a notice replaces the screen until it grows.
    void Resized(int columns, int rows);

private:
    void MoveTo(int x, int y);
    void SetAttribute(std::uint8_t attr);

    Sink sink_;
    bool colour_;
    std::string out_;
    int x_ = -1, y_ = -1;  // where the terminal's cursor stands; -1 when unknown
    int attr_ = -1;        // the terminal's current attribute; -1 when unknown
    int shape_ = -1;       // the cursor shape shown; -1 when unknown
    bool too_small_ = false;
    bool repaint_ = false;
};

// The SGR sequence for a DOS attribute (16 colours, blink), or its monochrome rendering.
std::string AttributeSequence(std::uint8_t attr, bool colour);

// The terminal session on standard input and output. Start returns false when they are not a
// terminal; the session ends at process exit and on fatal signals.
bool StartTerminalSession();
void EndTerminalSession();
// Started, not ended, and the terminal not gone.
bool TerminalSessionActive();
// Every write to the terminal goes through here, in order. Once one finds the terminal gone
// (hung up or closed) nothing more is written: a program that outlives its terminal keeps its
// screen in memory only. SendToTerminal hands the bytes on and returns at once; TerminalBusy is
// true until the terminal has taken them, DrainTerminal waits until then (or until `stop` is
// requested), and WriteToTerminal sends and waits.
void SendToTerminal(std::string_view bytes);
bool TerminalBusy();
void DrainTerminal(std::stop_token stop = {});
void WriteToTerminal(std::string_view bytes);
// True once after SIGWINCH; `columns` and `rows` get the new size.
bool TakeTerminalResize(int& columns, int& rows);
bool TerminalHasColours();
bool TerminalHasMouse();

}  // namespace ormb::video
