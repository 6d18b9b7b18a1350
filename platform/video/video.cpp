#include "platform/video/video.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/runtime/exit_chain.h"
#include "platform/runtime/signal_cleanup.h"
#include "platform/video/cp437.h"
#include "platform/video/pacing.h"
#include "platform/video/terminal.h"

namespace ormb::video {
namespace {

class HeadlessBackend : public Backend {
public:
    void WriteCells(int, int, std::span<const Cell>) override {}
    void PlaceCursor(int, int, CursorShape) override {}
    void Send() override {}
    void Bell() override {}
};

struct Damage {
    int lo = kColumns, hi = -1;  // 0-based columns; empty when lo > hi
};

struct Rect {
    int x1 = 1, y1 = 1, x2 = kColumns, y2 = kRows;
};

struct Screen {
    Image drawn{};
    Image shown{};
    std::array<Damage, kRows> damage{};
    CursorState cursor;
    std::uint8_t text_attr = 0x07;
    Rect text_window;
    std::unique_ptr<Backend> backend;
    TerminalBackend* terminal = nullptr;  // the backend when it is the terminal
    bool mouse_reporting = false;
    bool held = false;  // HoldScreen: drawing is ignored
    int beeps = 0;
    int dumps = 0;
    FlushPacing pacing;                 // when the terminal may get what changed
    std::condition_variable_any wake;   // a flush was put off: the periodic flush looks again
    std::jthread flusher;               // the terminal's periodic flush
};

// The screen is shared by the program and the periodic flush; every entry point holds this.
std::recursive_mutex& Mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(Mutex()); }

void Shutdown();
void FlushAndWait();
void FlushPeriodically(std::stop_token stop, Screen& s);

// The flush runs beside the program and takes no signal, so that every signal still reaches
// the program's own thread.
void StartFlusher(Screen& s) {
    const rt::SignalsBlocked blocked;
    s.flusher = std::jthread(FlushPeriodically, std::ref(s));
}

// Stopped without the lock: the flush may be waiting for it.
void StopFlusher(Screen& s) {
    if (!s.flusher.joinable()) return;
    s.flusher.request_stop();
    s.flusher.join();
}

void StartBackend(Screen& s) {
    const bool headless = rt::GetEnv("ORMB_VIDEO") == "headless";
    if (!headless && StartTerminalSession()) {
        auto terminal = std::make_unique<TerminalBackend>(SendToTerminal, TerminalHasColours());
        s.terminal = terminal.get();
        s.backend = std::move(terminal);
        StartFlusher(s);
    } else {
        s.backend = std::make_unique<HeadlessBackend>();
    }
}

// The screen starts at first use; the dump and the terminal's restore run at exit, before the
// screen itself goes away.
Screen& State() {
    static Screen screen;
    static const bool started = [] {
        Mutex();  // made first, so that it outlives the exit's Shutdown
        StartBackend(screen);
        std::atexit(Shutdown);
        return true;
    }();
    (void)started;
    return screen;
}

bool Blank(const Cell& c) { return (c.ch == ' ' || c.ch == 0 || c.ch == 0xFF) && (c.attr & 0x70) == 0; }

// What a DOS program leaves on the screen stays there after it ends: once the terminal has its
// own screen back, the rows are written out up to the last one that shows anything or, when it
// stands lower, the row above the cursor, where the shell goes on (blank lines a program wrote
// last are kept).
std::string LeftBehind(const Screen& s, bool colour) {
    auto cell = [&s](int x, int y) { return s.drawn[(y - 1) * kColumns + (x - 1)]; };
    int last = s.cursor.y - 1;
    for (int y = 1; y <= kRows; ++y) {
        for (int x = 1; x <= kColumns; ++x) {
            if (!Blank(cell(x, y))) last = std::max(last, y);
        }
    }
    std::string out;
    for (int y = 1; y <= last; ++y) {
        int end = kColumns;
        while (end > 0 && Blank(cell(end, y))) --end;
        int attr = -1;
        for (int x = 1; x <= end; ++x) {
            const Cell c = cell(x, y);
            if (c.attr != attr) out += AttributeSequence(c.attr, colour);
            attr = c.attr;
            AppendUtf8(out, Cp437ToUnicode(c.ch));
        }
        out += "\x1b[0m\r\n";
    }
    return out;
}

void Shutdown() {
    Screen& s = State();
    StopFlusher(s);
    auto lock = Lock();
    WriteScreenDump();
    if (s.terminal == nullptr) return;
    FlushAndWait();
    EndTerminalSession();
    WriteToTerminal(LeftBehind(s, TerminalHasColours()));
}

bool Inside(int x, int y) { return x >= 1 && x <= kColumns && y >= 1 && y <= kRows; }

Cell& At(Screen& s, int x, int y) { return s.drawn[(y - 1) * kColumns + (x - 1)]; }

void Touch(Screen& s, int x, int y) {
    Damage& d = s.damage[y - 1];
    d.lo = std::min(d.lo, x - 1);
    d.hi = std::max(d.hi, x - 1);
}

void Put(Screen& s, int x, int y, Cell cell) {
    if (s.held || !Inside(x, y)) return;
    Cell& c = At(s, x, y);
    if (c == cell) return;
    c = cell;
    Touch(s, x, y);
}

void TouchAll(Screen& s) {
    for (auto& d : s.damage) d = {0, kColumns - 1};
}

char HexDigit(int v) { return "0123456789ABCDEF"[v & 0x0F]; }

}  // namespace

Cell GetCell(int x, int y) {
    if (!Inside(x, y)) return Cell{};
    auto lock = Lock();
    return At(State(), x, y);
}

void PutCell(int x, int y, Cell cell) {
    auto lock = Lock();
    Put(State(), x, y, cell);
}

void WriteText(int x, int y, std::string_view text, std::uint8_t attr) {
    auto lock = Lock();
    Screen& s = State();
    for (char c : text) Put(s, x++, y, Cell{static_cast<std::uint8_t>(c), attr});
}

void FillCells(int x, int y, int count, Cell cell) {
    auto lock = Lock();
    Screen& s = State();
    for (int i = 0; i < count; ++i) Put(s, x + i, y, cell);
}

void FillRect(int x1, int y1, int x2, int y2, Cell cell) {
    auto lock = Lock();
    for (int y = y1; y <= y2; ++y) FillCells(x1, y, x2 - x1 + 1, cell);
}

void SetAttributes(int x, int y, int count, std::uint8_t attr) {
    auto lock = Lock();
    Screen& s = State();
    for (int i = 0; i < count; ++i) {
        if (Inside(x + i, y)) Put(s, x + i, y, Cell{At(s, x + i, y).ch, attr});
    }
}

std::string ReadText(int x, int y, int count) {
    auto lock = Lock();
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>(GetCell(x + i, y).ch);
    return text;
}

void ClearScreen(std::uint8_t attr) { FillRect(1, 1, kColumns, kRows, Cell{' ', attr}); }

Image SaveScreen() {
    auto lock = Lock();
    return State().drawn;
}

void RestoreScreen(const Image& image) {
    auto lock = Lock();
    Screen& s = State();
    for (int y = 1; y <= kRows; ++y) {
        for (int x = 1; x <= kColumns; ++x) Put(s, x, y, image[(y - 1) * kColumns + (x - 1)]);
    }
}

void HoldScreen() {
    auto lock = Lock();
    State().held = true;
}

void GotoXY(int x, int y) {
    auto lock = Lock();
    Screen& s = State();
    if (s.held) return;
    s.cursor.x = std::clamp(x, 1, kColumns);
    s.cursor.y = std::clamp(y, 1, kRows);
}

int WhereX() {
    auto lock = Lock();
    return State().cursor.x;
}

int WhereY() {
    auto lock = Lock();
    return State().cursor.y;
}

void SetCursorShape(CursorShape shape) {
    auto lock = Lock();
    Screen& s = State();
    if (!s.held) s.cursor.shape = shape;
}

CursorShape GetCursorShape() {
    auto lock = Lock();
    return State().cursor.shape;
}

CursorState SaveCursor() {
    auto lock = Lock();
    return State().cursor;
}

void RestoreCursor(const CursorState& state) {
    auto lock = Lock();
    GotoXY(state.x, state.y);
    SetCursorShape(state.shape);
}

std::uint8_t TextAttr() {
    auto lock = Lock();
    return State().text_attr;
}

void SetTextAttr(std::uint8_t attr) {
    auto lock = Lock();
    State().text_attr = attr;
}

void SetTextWindow(int x1, int y1, int x2, int y2) {
    auto lock = Lock();
    Screen& s = State();
    if (x1 < 1 || y1 < 1 || x2 > kColumns || y2 > kRows || x1 > x2 || y1 > y2) return;
    s.text_window = {x1, y1, x2, y2};
    GotoXY(x1, y1);
}

void ScrollUp(int x1, int y1, int x2, int y2, int lines, std::uint8_t attr) {
    auto lock = Lock();
    Screen& s = State();
    const int height = y2 - y1 + 1;
    if (lines <= 0 || lines >= height) {
        FillRect(x1, y1, x2, y2, Cell{' ', attr});
        return;
    }
    for (int y = y1; y <= y2 - lines; ++y) {
        for (int x = x1; x <= x2; ++x) Put(s, x, y, GetCell(x, y + lines));
    }
    FillRect(x1, y2 - lines + 1, x2, y2, Cell{' ', attr});
}

void TtyWrite(std::string_view text) {
    auto lock = Lock();
    Screen& s = State();
    if (s.held) return;
    const Rect& w = s.text_window;
    auto line_feed = [&] {
        if (s.cursor.y < w.y2) {
            ++s.cursor.y;
        } else {
            ScrollUp(w.x1, w.y1, w.x2, w.y2, 1, s.text_attr);
        }
    };
    s.cursor.x = std::clamp(s.cursor.x, w.x1, w.x2);
    s.cursor.y = std::clamp(s.cursor.y, w.y1, w.y2);
    for (char c : text) {
        switch (c) {
            case '\r': s.cursor.x = w.x1; break;
            case '\n': line_feed(); break;
            case '\b':
                if (s.cursor.x > w.x1) --s.cursor.x;
                break;
            case '\a': Beep(); break;
            default:
                Put(s, s.cursor.x, s.cursor.y, Cell{static_cast<std::uint8_t>(c), s.text_attr});
                if (s.cursor.x < w.x2) {
                    ++s.cursor.x;
                } else {
                    s.cursor.x = w.x1;
                    line_feed();
                }
        }
    }
}

bool ColourAdapter() {
    auto lock = Lock();
    Screen& s = State();
    return s.terminal == nullptr || TerminalHasColours();
}

void Beep() {
    auto lock = Lock();
    Screen& s = State();
    ++s.beeps;
    s.backend->Bell();
}

int BeepCount() {
    auto lock = Lock();
    return State().beeps;
}

namespace {

// Hands the backend the cells that differ from what it shows, then the cursor; true when there
// were cells.
bool SendChanges(Screen& s) {
    int columns = 0, rows = 0;
    if (s.terminal != nullptr && TakeTerminalResize(columns, rows)) s.terminal->Resized(columns, rows);
    const bool all = s.backend->TakeRepaint();
    if (all) TouchAll(s);
    bool cells = false;
    for (int row = 0; row < kRows; ++row) {
        Damage& d = s.damage[row];
        int col = d.lo;
        while (col <= d.hi) {
            const int at = row * kColumns;
            if (!all && s.drawn[at + col] == s.shown[at + col]) {
                ++col;
                continue;
            }
            int end = col;
            while (end <= d.hi && (all || !(s.drawn[at + end] == s.shown[at + end]))) ++end;
            s.backend->WriteCells(col + 1, row + 1,
                                  std::span<const Cell>(&s.drawn[at + col], end - col));
            cells = true;
            std::copy(&s.drawn[at + col], &s.drawn[at + end], &s.shown[at + col]);
            col = end;
        }
        d = Damage{};
    }
    s.backend->PlaceCursor(s.cursor.x, s.cursor.y, s.cursor.shape);
    s.backend->Send();
    return cells;
}

// Sends the screen as it stands and waits until the terminal has taken it all.
void FlushAndWait() {
    DrainTerminal();
    SendChanges(State());
    DrainTerminal();
}

// Between the program's own flushes (each wait for a key), what it draws while it works reaches
// the terminal within one interval. A flush put off goes as soon as it is due and the terminal
// has taken what went before, not at the next of these looks. Nothing is sent while a child
// program has the terminal.
void FlushPeriodically(std::stop_token stop, Screen& s) {
    auto lock = Lock();
    for (;;) {
        const bool put_off = s.pacing.PutOff();
        const auto look = put_off && TerminalSessionActive() ? s.pacing.Due()
                                                            : FlushPacing::Clock::now() + FlushPacing::kInterval;
        if (s.wake.wait_until(lock, stop, look, [&] { return s.pacing.PutOff() != put_off; })) continue;
        if (stop.stop_requested()) return;
        if (!TerminalSessionActive()) continue;
        if (TerminalBusy()) {
            lock.unlock();
            DrainTerminal(stop);
            lock.lock();
            if (stop.stop_requested()) return;
        }
        Flush();
    }
}

}  // namespace

void Flush() {
    auto lock = Lock();
    Screen& s = State();
    if (s.terminal == nullptr) {
        SendChanges(s);
        return;
    }
    // Neither a slow terminal nor a job that polls the keyboard thousands of times a second
    // spends the work's time on screens nobody sees: a flush put off leaves it to the periodic
    // flush, which sends the screen as it stands once the flush is due.
    const bool put_off = s.pacing.PutOff();
    const auto now = FlushPacing::Clock::now();
    if (!s.pacing.MaySend(now, TerminalBusy())) {
        if (!put_off) s.wake.notify_all();
        return;
    }
    if (SendChanges(s)) s.pacing.Sent(now);
}

bool Headless() {
    auto lock = Lock();
    return State().terminal == nullptr;
}

int TerminalInputFd() { return Headless() ? -1 : STDIN_FILENO; }

bool SetMouseReporting(bool on) {
    auto lock = Lock();
    Screen& s = State();
    if (s.terminal == nullptr || !TerminalHasMouse()) return false;
    if (on != s.mouse_reporting) {
        const char* seq = on ? "\x1b[?1000h\x1b[?1006h" : "\x1b[?1006l\x1b[?1000l";
        SendToTerminal(seq);
        s.mouse_reporting = on;
    }
    return true;
}

void SuspendTerminal() {
    auto lock = Lock();
    Screen& s = State();
    if (s.terminal == nullptr) return;
    FlushAndWait();
    EndTerminalSession();
}

void ResumeTerminal() {
    auto lock = Lock();
    Screen& s = State();
    if (s.terminal == nullptr || !StartTerminalSession()) return;
    if (s.mouse_reporting) {
        s.mouse_reporting = false;
        SetMouseReporting(true);
    }
    Flush();
}

std::string RowText(int y) {
    auto lock = Lock();
    std::string text;
    for (int x = 1; x <= kColumns; ++x) AppendUtf8(text, Cp437ToUnicode(GetCell(x, y).ch));
    return text;
}

void WriteScreenDump() {
    const std::string path = rt::GetEnv("ORMB_SCREEN_DUMP");
    if (path.empty()) return;
    auto lock = Lock();
    Screen& s = State();
    std::ofstream out(path, s.dumps == 0 ? std::ios::trunc : std::ios::app);
    if (!out) return;
    ++s.dumps;
    out << "#screen " << s.dumps << " cursor " << s.cursor.x << ',' << s.cursor.y << '\n';
    for (int y = 1; y <= kRows; ++y) out << RowText(y) << '\n';
    for (int y = 1; y <= kRows; ++y) {
        std::string hex;
        for (int x = 1; x <= kColumns; ++x) {
            const std::uint8_t a = GetCell(x, y).attr;
            hex += HexDigit(a >> 4);
            hex += HexDigit(a);
        }
        out << hex << '\n';
    }
}

void UseBackend(std::unique_ptr<Backend> backend) {
    Screen& s = State();
    StopFlusher(s);
    auto lock = Lock();
    s.backend = std::move(backend);
    s.terminal = nullptr;
    s.shown.fill(Cell{});
    TouchAll(s);
}

void ResetForTests() {
    Screen& s = State();
    StopFlusher(s);
    auto lock = Lock();
    EndTerminalSession();
    s.backend = std::make_unique<HeadlessBackend>();
    s.terminal = nullptr;
    s.drawn.fill(Cell{});
    s.shown.fill(Cell{});
    s.damage.fill(Damage{});
    s.cursor = CursorState{};
    s.text_attr = 0x07;
    s.text_window = Rect{};
    s.held = false;
    s.beeps = 0;
    s.dumps = 0;
}

}  // namespace ormb::video
