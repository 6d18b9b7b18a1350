#include "platform/video/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/runtime/exit_chain.h"
#include "platform/runtime/signal_cleanup.h"
#include "platform/video/cp437.h"

namespace ormb::video {
namespace {

constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // DOS colour order to ANSI

constexpr char kNotice[] = "This program needs a screen of 80 columns and 25 rows.";

}  // namespace

std::string AttributeSequence(std::uint8_t attr, bool colour) {
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x07;
    std::string seq = "\x1b[0";
    if (colour) {
        seq += ';' + std::to_string(fg < 8 ? 30 + kAnsiColour[fg] : 90 + kAnsiColour[fg - 8]);
        seq += ';' + std::to_string(40 + kAnsiColour[bg]);
    } else {
        // As a monochrome adapter shows it: a background is reverse video, bright is bold,
        // colour 1 on black is underlined, black on black is invisible.
        if (bg != 0) seq += ";7";
        if (fg & 0x08) seq += ";1";
        if (bg == 0 && (fg & 0x07) == 1) seq += ";4";
        if (bg == 0 && (fg & 0x07) == 0) seq += ";8";
    }
    if (attr & 0x80) seq += ";5";
    seq += 'm';
    return seq;
}

TerminalBackend::TerminalBackend(Sink sink, bool colour) : sink_(std::move(sink)), colour_(colour) {}

void TerminalBackend::MoveTo(int x, int y) {
    if (x == x_ && y == y_) return;
    out_ += "\x1b[" + std::to_string(y) + ';' + std::to_string(x) + 'H';
    x_ = x;
    y_ = y;
}

void TerminalBackend::SetAttribute(std::uint8_t attr) {
    if (attr == attr_) return;
    out_ += AttributeSequence(attr, colour_);
    attr_ = attr;
}

void TerminalBackend::WriteCells(int x, int y, std::span<const Cell> cells) {
    if (too_small_) return;
    MoveTo(x, y);
    for (const Cell& c : cells) {
        SetAttribute(c.attr);
        AppendUtf8(out_, Cp437ToUnicode(c.ch));
        ++x_;
    }
    if (x_ > kColumns) x_ = -1;  // the terminal waits to wrap: its column is not ours
}

void TerminalBackend::PlaceCursor(int x, int y, CursorShape shape) {
    if (too_small_) return;
    const int wanted = static_cast<int>(shape);
    if (shape == CursorShape::Hidden) {
        if (shape_ != wanted) out_ += "\x1b[?25l";
    } else {
        MoveTo(x, y);
        if (shape_ != wanted) out_ += shape == CursorShape::Block ? "\x1b[?25h\x1b[1 q" : "\x1b[?25h\x1b[3 q";
    }
    shape_ = wanted;
}

void TerminalBackend::Send() {
    if (out_.empty()) return;
    sink_(out_);
    out_.clear();
}

void TerminalBackend::Bell() { out_ += '\a'; }

bool TerminalBackend::TakeRepaint() {
    const bool repaint = repaint_;
    repaint_ = false;
    return repaint;
}

void TerminalBackend::Resized(int columns, int rows) {
    out_ += "\x1b[0m\x1b[2J";
    attr_ = x_ = y_ = shape_ = -1;
    too_small_ = columns < kColumns || rows < kRows;
    if (too_small_) {
        out_ += "\x1b[?25l\x1b[H";
        out_ += kNotice;
    } else {
        repaint_ = true;
    }
}

// The session.
namespace {

termios g_saved{};
std::atomic<bool> g_active = false;  // read by the screen's periodic flush
volatile std::sig_atomic_t g_resized = 0;
std::atomic<bool> g_gone = false;  // a write found the terminal hung up or closed
std::atomic<bool> g_ending = false;    // a signal ends the program: nothing more is written
std::atomic<bool> g_in_write = false;  // the output thread is inside a write to the terminal
// What a signal that ends the program undoes.
int g_undo_mode = -1, g_undo_output = -1;

// At most this much goes in one write, so that a write under way when a signal ends the program
// is over as soon as the terminal has room for it.
constexpr std::size_t kWritePiece = 1024;

constexpr char kEnter[] = "\x1b[?1049h\x1b[H\x1b[2J";
constexpr char kLeave[] = "\x1b[0m\x1b[?1006l\x1b[?1000l\x1b[0 q\x1b[?25h\x1b[?1049l";

void OnResize(int) { g_resized = 1; }

void WriteNow(std::string_view bytes) {
    while (!bytes.empty() && !g_gone) {
        g_in_write = true;
        if (g_ending) break;
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), std::min(bytes.size(), kWritePiece));
        const int error = errno;
        g_in_write = false;
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && error == EINTR) {
            continue;
        } else {
            g_gone = n < 0 && error != EAGAIN;  // EIO once the terminal has hung up
            return;
        }
    }
    g_in_write = false;
}

// A signal ends the program. The output thread writes no more, what the terminal has not taken
// yet is thrown away and the settings go back, which also wakes a write of the thread's that
// waits for room (a flush does not). Once that piece is in, the leave sequence written next has
// room even on a terminal that has backed up (a stalled link), and reaches it when it drains
// again; a screen that is left at once is all that is lost.
void EndOnSignal() {
    g_ending = true;
    ::tcflush(STDOUT_FILENO, TCOFLUSH);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    constexpr timespec kPause = {0, 1'000'000};
    for (int waits = 0; g_in_write && waits < 1000; ++waits) ::nanosleep(&kPause, nullptr);
}

// What is sent to the terminal, written out in order by a thread of its own, so that a slow
// terminal (a slow link) holds up no work of the program.
struct Output {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::string pending;
    bool writing = false;
};

void WriteOut(Output& o) {
    std::unique_lock lock(o.mutex);
    for (;;) {
        o.changed.wait(lock, [&o] { return !o.pending.empty(); });
        const std::string bytes = std::move(o.pending);
        o.pending.clear();
        o.writing = true;
        lock.unlock();
        WriteNow(bytes);
        lock.lock();
        o.writing = false;
        o.changed.notify_all();
    }
}

// Never destroyed: its thread may still be writing while the process exits. The thread takes
// no signal, so that every signal still reaches the program's own thread.
Output& TheOutput() {
    static Output* const output = [] {
        auto* o = new Output;
        const rt::SignalsBlocked blocked;
        std::thread(WriteOut, std::ref(*o)).detach();
        return o;
    }();
    return *output;
}

bool TermIsOneOf(std::initializer_list<const char*> names) {
    const std::string term = rt::GetEnv("TERM");
    if (term.empty()) return true;
    for (const char* name : names) {
        if (term.rfind(name, 0) == 0) return true;
    }
    return false;
}

}  // namespace

bool StartTerminalSession() {
    if (g_active) return true;
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return false;
    if (::tcgetattr(STDIN_FILENO, &g_saved) != 0) return false;
    // The newest runs first: the output stops and the settings go back, then the leave goes.
    g_undo_mode = rt::WriteOnSignal(STDOUT_FILENO, kLeave);
    g_undo_output = rt::CallOnSignal(EndOnSignal);
    termios raw = g_saved;
    ::cfmakeraw(&raw);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        rt::CancelOnSignal(g_undo_output);
        rt::CancelOnSignal(g_undo_mode);
        return false;
    }
    g_active = true;
    g_resized = 1;  // the next flush clears and shows every cell
    WriteToTerminal(kEnter);
    struct sigaction resize {};
    resize.sa_handler = OnResize;
    sigemptyset(&resize.sa_mask);
    ::sigaction(SIGWINCH, &resize, nullptr);
    return true;
}

void EndTerminalSession() {
    if (!g_active) return;
    WriteToTerminal(kLeave);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    rt::CancelOnSignal(g_undo_output);
    rt::CancelOnSignal(g_undo_mode);
    g_active = false;
}

bool TerminalSessionActive() { return g_active && !g_gone; }

void SendToTerminal(std::string_view bytes) {
    if (g_gone || bytes.empty()) return;
    Output& o = TheOutput();
    const std::lock_guard lock(o.mutex);
    o.pending.append(bytes);
    o.changed.notify_all();
}

bool TerminalBusy() {
    Output& o = TheOutput();
    const std::lock_guard lock(o.mutex);
    return !o.pending.empty() || o.writing;
}

void DrainTerminal(std::stop_token stop) {
    Output& o = TheOutput();
    std::unique_lock lock(o.mutex);
    o.changed.wait(lock, stop, [&o] { return o.pending.empty() && !o.writing; });
}

void WriteToTerminal(std::string_view bytes) {
    SendToTerminal(bytes);
    DrainTerminal();
}

bool TakeTerminalResize(int& columns, int& rows) {
    if (!g_resized) return false;
    g_resized = 0;
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        columns = ws.ws_col;
        rows = ws.ws_row;
    } else {
        columns = kColumns;
        rows = kRows;
    }
    return true;
}

bool TerminalHasColours() { return !TermIsOneOf({"dumb", "vt"}); }

bool TerminalHasMouse() { return !TermIsOneOf({"dumb", "vt", "linux"}); }

}  // namespace ormb::video
