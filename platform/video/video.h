// The 80x25 text screen: a buffer of (code page 437 character, attribute) cells that stands for
// video memory, the hardware cursor, and the backend that shows it. Columns and rows are 1-based
// as on the screen; cells outside the screen are ignored when written and blank when read.
//
// The backend is chosen at first use: headless when ORMB_VIDEO=headless or when standard input
// or output is not a terminal, else the terminal (its own screen, raw mode, restored at exit,
// on Ctrl-Break and on fatal signals; at exit the rows the program left showing are written
// out on the terminal's screen, as a DOS program's output stays behind). Drawing only changes
// the buffer; Flush sends the cells that changed since the last flush. Waiting for a key
// flushes (platform/keyboard), and on the terminal a flush also runs every 50 ms beside the
// program, so that what it draws while it works shows. Once the terminal has gone (hung up, its
// window closed) nothing more is sent to it and the screen goes on in memory alone. The screen
// may be used from any thread.
//
// ORMB_SCREEN_DUMP=FILE: each time the program waits for a key, and at exit, the screen is
// appended to FILE (emptied at the first dump of the process) as a header line
// "#screen N cursor X,Y", 25 lines of text in UTF-8 (80 glyphs each), then 25 lines of 160
// upper-case hex digits, the attribute of each cell.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace ormb::video {

constexpr int kColumns = 80;
constexpr int kRows = 25;

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    friend bool operator==(const Cell&, const Cell&) = default;
};

using Image = std::array<Cell, kColumns * kRows>;  // row by row, as video memory

enum class CursorShape : std::uint8_t { Hidden, Underline, Block };

struct CursorState {
    int x = 1, y = 1;
    CursorShape shape = CursorShape::Underline;
    friend bool operator==(const CursorState&, const CursorState&) = default;
};

// Cells.
Cell GetCell(int x, int y);
void PutCell(int x, int y, Cell cell);
// Writes the characters from (x, y) to the right, cut at the screen's edge.
void WriteText(int x, int y, std::string_view text, std::uint8_t attr);
void FillCells(int x, int y, int count, Cell cell);
void FillRect(int x1, int y1, int x2, int y2, Cell cell);
void SetAttributes(int x, int y, int count, std::uint8_t attr);  // characters stay
std::string ReadText(int x, int y, int count);                   // the characters, CP437
void ClearScreen(std::uint8_t attr);
Image SaveScreen();
void RestoreScreen(const Image& image);
// From now until the program ends the screen stays as it is: later drawing and cursor changes
// are ignored (a halt whose message must not be painted over while the program unwinds).
void HoldScreen();

// Cursor.
void GotoXY(int x, int y);
int WhereX();
int WhereY();
void SetCursorShape(CursorShape shape);
CursorShape GetCursorShape();
CursorState SaveCursor();
void RestoreCursor(const CursorState& state);

// Teletype output at the cursor in the current text attribute, inside the text window (the whole
// screen unless set): CR, LF, BS and BEL act; a full line wraps and the window scrolls up.
std::uint8_t TextAttr();
void SetTextAttr(std::uint8_t attr);
void SetTextWindow(int x1, int y1, int x2, int y2);
void TtyWrite(std::string_view text);
// Scrolls a rectangle up by `lines` (0 or more than its height clears it) filling with blanks.
void ScrollUp(int x1, int y1, int x2, int y2, int lines, std::uint8_t attr);

// A colour screen (the terminal shows colours; headless always does).
bool ColourAdapter();
void Beep();
int BeepCount();  // beeps so far, for tests

// Sends what changed to the backend. On the terminal a change after a quiet spell goes at once;
// a burst of changes goes at most once every 50 ms, each send 50 ms after the last, and only
// once the terminal has taken what went before (a slow link). A flush put off is left to the
// periodic one, which sends the screen as it stands by then, so that the program's work never
// waits on the terminal.
void Flush();
bool Headless();
// The terminal's input for the keyboard layer; -1 when headless.
int TerminalInputFd();
// Mouse reports from the terminal on or off; false when the terminal has none.
bool SetMouseReporting(bool on);

// A child program gets the terminal as it was before the program started (cooked mode, the
// shell's screen); Resume takes it back and shows the screen again. Headless: nothing happens.
void SuspendTerminal();
void ResumeTerminal();

// ORMB_SCREEN_DUMP: appends the current screen when the setting names a file.
void WriteScreenDump();
// One row as UTF-8 (tests and dumps).
std::string RowText(int y);

// The device that shows the screen. Flush hands it the runs of cells that differ from what it
// shows, then the cursor, then asks it to send.
class Backend {
public:
    virtual ~Backend() = default;
    virtual void WriteCells(int x, int y, std::span<const Cell> cells) = 0;
    virtual void PlaceCursor(int x, int y, CursorShape shape) = 0;
    virtual void Send() = 0;
    virtual void Bell() = 0;
    // True once after the device lost what it showed (a resize): everything is sent again.
    virtual bool TakeRepaint() { return false; }
};

// Tests: show the screen on `backend` from now on (it starts out showing a blank screen).
void UseBackend(std::unique_ptr<Backend> backend);
// Tests: headless, blank screen in attribute 07h, cursor at 1,1, text window and attribute reset,
// the screen no longer held.
void ResetForTests();

}  // namespace ormb::video
