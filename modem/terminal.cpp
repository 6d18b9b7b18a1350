/*
 * Provides a simple terminal on the open port. TerminalMode alternates between one waiting key and
 * the received characters: keys go out through SendCharEcho or act as commands, and input is
 * written to the screen as it comes. Each session is recorded by the event trace and written to
 * the log when it ends. State().port must be set throughout.
 */
#include "modem/terminal.h"

#include <string>

#include "modem/port_tests.h"
#include "modem/screen.h"
#include "platform/dos/dos.h"
#include "platform/keyboard/keyboard.h"
#include "platform/pc/pc.h"
#include "platform/video/video.h"
#include "serial/event_trace.h"

namespace ormb::modem {
namespace {

constexpr std::uint16_t kTraceEntries = 5000;
constexpr std::string_view kLogName = "QXMODEM.LOG";
// DtrDropTest adds 25 before its first drop, so hanging up begins with 2025 ms.
constexpr std::int32_t kHangUpStartMs = 2000;

// Scan codes, found in a key's high byte when its low byte is 0.
enum : std::uint8_t { kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63, kF10 = 68 };

serial::ComPort& Port() { return *State().port; }

void DrawKeyLegend() {
    const std::string legend = std::string("[F2] - Hang Up  ") + '\xB3' + "[F3] - DOS  " + '\xB3' +
                               "[F4] - Answer Phone " + '\xB3' + "[F5] - Reset  " + '\xB3' + "[F10] - Menu  ";
    video::WriteText(1, 24, legend, 0x70);
}

// One key of the terminal; false when it leaves.
bool TerminalKey(kbd::KeyCode key) {
    const auto ch = static_cast<std::uint8_t>(key & 0xFF);
    // Esc leaves the terminal and is therefore not sent to the modem.
    if (ch == 0x1B) return false;
    if (ch != 0) {
        SendCharEcho(ch);
        return true;
    }
    switch (key >> 8) {
        case kF2: {
            std::int32_t ms = kHangUpStartMs;
            DtrDropTest(ms);
            break;
        }
        case kF3: DosShell(); break;
        case kF4: Port().WriteString("ATA\r"); break;
        case kF5: Port().WriteString("ATZ\r"); break;
        case kF10: return false;
        default: break;
    }
    return true;
}

}  // namespace

// Waits without a time limit until the transmitter is ready. The character is also shown locally,
// so a modem that echoes makes it appear twice.
void SendCharEcho(std::uint8_t character) {
    while (!Port().TransmitReady()) pc::Idle();
    Port().PutChar(character);
    video::TtyWrite(std::string(1, static_cast<char>(character)));
}

void DosShell() {
    const video::Image screen = video::SaveScreen();
    const video::CursorState cursor = video::SaveCursor();
    serial::ComPort& port = Port();
    // Interrupts go off before the port's state is saved and come back on only after it is
    // restored, so the port does not resume on settings the shell may have changed. The screen and
    // cursor are saved before all this and restored last.
    port.DisableInterrupts(true);
    serial::UartState state;
    port.SavePortState(state);
    video::SuspendTerminal();
    dos::Exec("exec \"$0\"");  // the interpreter itself, with no command
    video::ResumeTerminal();
    port.RestorePortState(state);
    port.EnableInterrupts(true);
    video::RestoreScreen(screen);
    video::RestoreCursor(cursor);
}

void TerminalMode() {
    OpenWorkWindow(2, 23);
    DrawKeyLegend();
    Port().FlushInput();
    serial::StartEventTrace(kTraceEntries);
    for (bool running = true; running;) {
        ShowModemIndicators();
        // Idle only when neither a key nor a character was waiting: keys typed ahead or pasted
        // go out as fast as the line takes them.
        bool busy = kbd::KeyPressed();
        // One key per pass, so received characters are still shown between keys during a long
        // paste.
        if (busy) running = TerminalKey(kbd::ReadKey());
        while (Port().CharReady()) {
            std::uint8_t c;
            Port().GetChar(c);
            video::TtyWrite(std::string(1, static_cast<char>(c)));
            busy = true;
        }
        // After an error the remaining input is dropped, and the session goes on.
        if (Port().LineErrorPending()) {
            video::TtyWrite("\r\nLine error - " + std::to_string(Port().GetLineError()) + "\r\n");
            Port().FlushInput();
        }
        if (!busy) pc::Idle();
    }
    // Reached by Esc and F10 alike, since both only end the loop.
    serial::DumpEventTrace(kLogName);
    DrawMainScreen();
}

}  // namespace ormb::modem
