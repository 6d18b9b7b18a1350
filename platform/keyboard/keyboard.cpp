#include "platform/keyboard/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <fstream>
#include <sstream>

#include "platform/clock/clock.h"
#include "platform/keyboard/decoder.h"
#include "platform/runtime/exit_chain.h"
#include "platform/video/video.h"

namespace ormb::kbd {
namespace {

constexpr std::size_t kBufferSize = 15;  // the BIOS ring holds 16 words, one always free
constexpr int kTickMs = 55;
constexpr int kEscapeWaitMs = 30;  // how long the rest of an escape sequence may take

struct Keyboard {
    std::deque<KeyEvent> buffer;
    std::vector<ScriptEvent> script;
    std::size_t next = 0;
    KeyDecoder decoder;
    IdleHook idle;
    bool break_checking = true;
    bool mouse_enabled = false;
    bool hung_up = false;  // the terminal has gone: no key comes from it any more
    int mouse_x = 1, mouse_y = 1;
    std::uint8_t shift = 0;
};

std::vector<ScriptEvent> LoadScriptFile() {
    const std::string path = rt::GetEnv("ORMB_KEYS");
    if (path.empty()) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        rt::SayAtExit("ORMB_KEYS: cannot read " + path);
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    std::vector<ScriptEvent> events = ParseKeyScript(text.str(), error);
    if (!error.empty()) rt::SayAtExit("ORMB_KEYS: " + error);
    return events;
}

Keyboard& State();
void ReadTerminal(Keyboard& k, int fd, int timeout_ms);

// As the keyboard interrupt does, every wait of the program takes what was typed into the
// type-ahead buffer.
class TerminalInput : public clock::WaitSource {
public:
    TerminalInput() { clock::AddWaitSource(this); }
    // Nothing is waited for once the terminal has gone, nor while decoded keys wait for room in
    // the buffer: the terminal's bytes stay unread until then.
    TimePoint PrepareWait(std::vector<pollfd>& fds) override {
        const Keyboard& k = State();
        if (const int fd = video::TerminalInputFd(); fd >= 0 && !k.hung_up && !k.decoder.Ready()) {
            fds.push_back({fd, POLLIN, 0});
        }
        return TimePoint::max();
    }
    void AfterWait() override {
        if (const int fd = video::TerminalInputFd(); fd >= 0) ReadTerminal(State(), fd, 0);
    }
};

Keyboard& State() {
    static Keyboard keyboard = [] {
        Keyboard k;
        k.script = LoadScriptFile();
        return k;
    }();
    static TerminalInput input;
    return keyboard;
}

bool IsMouseButton(KeyCode key) { return (key & 0xFF) == 0 && key >= keys::kMouseCentre && key <= keys::kMouseLeft; }

void Take(Keyboard& k, const KeyEvent& event) {
    if (IsMouseButton(event.key) && !k.mouse_enabled) return;
    // As the keyboard interrupt does, a Ctrl-Break empties the buffer and waits first, so that
    // a program polling for it finds it whatever was typed before.
    if (event.key == keys::kCtrlBreak) k.buffer.clear();
    k.buffer.push_back(event);
}

// Moves decoded keys into the buffer while it has room. The rest wait in the decoder, as keys
// typed ahead wait in the terminal, so that text pasted or typed faster than the program reads
// is never lost.
void TakeDecoded(Keyboard& k) {
    KeyEvent event;
    while (k.buffer.size() < kBufferSize && k.decoder.Next(event)) Take(k, event);
}

// Whether a read's answer says that the terminal has hung up or was closed.
bool TerminalGone(ssize_t n, short revents) {
    if (n < 0) return errno != EAGAIN && errno != EINTR;
    return n == 0 && (revents & POLLHUP) != 0;
}

// Reads what the terminal has within `timeout_ms` into the buffer; nothing more is read while
// decoded keys still wait for room, nor once the terminal has gone.
void ReadTerminal(Keyboard& k, int fd, int timeout_ms) {
    TakeDecoded(k);
    if (k.decoder.Ready() || k.hung_up) return;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return;
    char bytes[256];
    for (;;) {
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n > 0) {
            k.decoder.Feed(std::string_view(bytes, static_cast<std::size_t>(n)));
        } else if (TerminalGone(n, p.revents)) {
            k.hung_up = true;
            k.decoder.Timeout();
            break;
        }
        if (!k.decoder.Waiting()) break;
        p.revents = 0;
        if (::poll(&p, 1, kEscapeWaitMs) <= 0) {
            k.decoder.Timeout();
            break;
        }
    }
    TakeDecoded(k);
}

enum class Source { Key, Nothing, Exhausted };

// No terminal to read keys from: none was given, or it has hung up.
bool NoTerminal(const Keyboard& k) { return video::TerminalInputFd() < 0 || k.hung_up; }

// Brings the next key into an empty buffer from the script, which goes first; once it has run
// out, takes what the terminal has into the buffer behind the keys waiting, as they are typed,
// until it has gone.
Source Fill(Keyboard& k) {
    while (k.buffer.empty() && k.next < k.script.size()) {
        const ScriptEvent& e = k.script[k.next++];
        if (e.kind == ScriptEvent::Kind::Idle) return Source::Nothing;
        Take(k, KeyEvent{e.key, 0, e.x, e.y});
    }
    const int fd = video::TerminalInputFd();
    if (fd >= 0 && k.next == k.script.size()) ReadTerminal(k, fd, 0);
    if (!k.buffer.empty()) return Source::Key;
    return NoTerminal(k) ? Source::Exhausted : Source::Nothing;
}

bool BreakWaits(Keyboard& k) {
    return k.break_checking && !k.buffer.empty() && k.buffer.front().key == keys::kCtrlBreak;
}

}  // namespace

bool KeyPressed() {
    Keyboard& k = State();
    video::Flush();
    const bool key = Fill(k) == Source::Key;
    if (BreakWaits(k)) {
        k.buffer.pop_front();
        rt::CtrlBreakHalt();
    }
    return key;
}

bool KeysMayCome() {
    const Keyboard& k = State();
    return !k.buffer.empty() || k.next < k.script.size() || !NoTerminal(k);
}

bool TerminalHungUp() { return State().hung_up; }

KeyCode ReadKey() {
    Keyboard& k = State();
    video::Flush();
    video::WriteScreenDump();
    for (;;) {
        const Source source = Fill(k);
        if (source == Source::Key) break;
        if (source == Source::Exhausted) {
            if (k.script.empty() && video::TerminalInputFd() < 0) {
                std::fputs("No terminal and no ORMB_KEYS keys to read: the program ends as on Ctrl-Break.\n",
                           stderr);
            }
            rt::CtrlBreakHalt();
        }
        if (k.idle) k.idle();
        video::Flush();
        if (video::TerminalInputFd() >= 0 && k.buffer.empty()) clock::WaitUntil(clock::Milliseconds() + kTickMs);
    }
    const KeyEvent event = k.buffer.front();
    k.buffer.pop_front();
    if (event.key == keys::kCtrlBreak && k.break_checking) rt::CtrlBreakHalt();
    k.shift = static_cast<std::uint8_t>((k.shift & kInsertOn) | event.shift);
    if (event.key == keys::kIns) k.shift ^= kInsertOn;
    if (IsMouseButton(event.key)) {
        k.mouse_x = event.x;
        k.mouse_y = event.y;
    }
    return event.key;
}

bool PeekKey(KeyCode& key) {
    Keyboard& k = State();
    if (Fill(k) != Source::Key) return false;
    key = k.buffer.front().key;
    return true;
}

bool StuffKey(KeyCode key) {
    Keyboard& k = State();
    if (k.buffer.size() >= kBufferSize) return false;
    k.buffer.push_back(KeyEvent{key});
    return true;
}

void DiscardKeys() {
    Keyboard& k = State();
    k.buffer.clear();
    k.decoder.DiscardReady();
}

std::uint8_t ShiftState() { return State().shift; }

bool BreakChecking() { return State().break_checking; }
void SetBreakChecking(bool on) { State().break_checking = on; }

IdleHook SetIdleHook(IdleHook hook) {
    IdleHook old = std::move(State().idle);
    State().idle = std::move(hook);
    return old;
}

// Setting the reporting to what it is tells whether the terminal has a mouse.
bool MousePresent() { return video::Headless() || video::SetMouseReporting(State().mouse_enabled); }

void EnableMouse(bool on) {
    State().mouse_enabled = on;
    video::SetMouseReporting(on);
}

int MouseX() { return State().mouse_x; }
int MouseY() { return State().mouse_y; }

void UseKeyScript(std::string_view text) {
    Keyboard& k = State();
    std::string error;
    k.script = ParseKeyScript(text, error);
    k.next = 0;
}

void ResetForTests() {
    Keyboard& k = State();
    k = Keyboard{};
}

}  // namespace ormb::kbd
