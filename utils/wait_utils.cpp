#include "utils/wait_utils.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <string>

#include "platform/clock/clock.h"
#include "platform/clock/dates.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/exit_chain.h"
#include "platform/video/video.h"

namespace ormb::utils {
namespace {

constexpr std::int32_t kMsPerTick = 55;
constexpr std::int32_t kMostTicks = 65536;

constexpr std::uint8_t kLightGrey = 0x07;
constexpr std::uint8_t kYellow = 0x0E;
constexpr std::uint8_t kWhite = 0x0F;

constexpr std::uint8_t kEnterChar = 13;
constexpr std::uint8_t kCtrlCChar = 3;
constexpr kbd::KeyCode kCtrlCKey = 0x2E03;

constexpr std::string_view kStopHint =
    "Press <Ctrl> <C> to stop batch file, <ENTER> to continue...";
constexpr std::string_view kLineEnd = "\r\n";

bool g_ctrl_c_left = false;  // Ctrl-C keys wait for the command interpreter on a terminal

// No multitasker runs beside us: the time slice is given up by sleeping to the next tick.
void GiveUpTimeSlice() { clock::WaitNextTick(); }

// The text attribute with another foreground colour; the background stays.
std::uint8_t InColour(std::uint8_t colour) {
    return static_cast<std::uint8_t>((video::TextAttr() & 0x70) | colour);
}
void SetColour(std::uint8_t colour) { video::SetTextAttr(InColour(colour)); }

void WriteLine(std::string_view text) {
    video::TtyWrite(text);
    video::TtyWrite(kLineEnd);
}

// What both programs do first and last: break checking on while they run (the old state comes
// back at the end), the banner in yellow, then white.
class BatchPause {
public:
    explicit BatchPause(std::string_view program) : saved_break_(kbd::BreakChecking()) {
        kbd::SetBreakChecking(true);
        SetColour(kYellow);
        WriteLine(std::string(program) + " Version 3.50");
        SetColour(kWhite);
    }
    ~BatchPause() { kbd::SetBreakChecking(saved_break_); }
    BatchPause(const BatchPause&) = delete;
    BatchPause& operator=(const BatchPause&) = delete;

    // Reads a waiting key, if any; true when it is a stop key.
    bool StopKeyPressed() {
        if (!kbd::KeyPressed()) return false;
        last_char_ = static_cast<std::uint8_t>(kbd::ReadKey() & 0xFF);
        return last_char_ == kEnterChar || last_char_ == kCtrlCChar;
    }
    // After Ctrl-C, `count` Ctrl-C keys go into the keyboard buffer.
    void StuffCtrlCAfterCtrlC(int count) const {
        if (last_char_ != kCtrlCChar) return;
        for (int i = 0; i < count; ++i) kbd::StuffKey(kCtrlCKey);
        g_ctrl_c_left = !video::Headless();
    }

private:
    bool saved_break_;
    std::uint8_t last_char_ = 0;
};

std::int32_t Ticks() { return static_cast<std::int32_t>(clock::BiosTicks()); }

}  // namespace

void StopBatchFileAfterCtrlC() {
    struct sigaction found {};
    if (::sigaction(SIGINT, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) return;
    // Registered before the screen's own exit handler, so run after it has restored the terminal.
    // The interrupt goes to the whole process group, as the terminal sends it: a shell that runs
    // the program from a script stops only when the interrupt reaches the shell itself.
    std::atexit([] {
        if (!g_ctrl_c_left) return;
        ::signal(SIGINT, SIG_DFL);
        ::kill(0, SIGINT);
    });
}

void PauseOnTheTerminal() {
    // A pause started in the background (a script run with &) stays unseen, as before, rather
    // than be stopped by the terminal it would take.
    if (!::isatty(STDIN_FILENO) || ::isatty(STDOUT_FILENO) ||
        ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) {
        return;
    }
    const int terminal = ::open("/dev/tty", O_WRONLY | O_CLOEXEC);
    if (terminal < 0) return;  // no terminal of its own: it pauses unseen
    ::dup2(terminal, STDOUT_FILENO);
    ::close(terminal);
}

void WaitMilliseconds(std::int32_t ms) {
    const std::int32_t start = Ticks();
    for (;;) {
        std::int32_t passed = Ticks() - start;
        if (passed < 0) passed += static_cast<std::int32_t>(clock::kTicksPerDay);
        if (passed > ms / kMsPerTick || passed >= kMostTicks) return;
        GiveUpTimeSlice();
    }
}

bool ValLongint(std::string_view text, std::int32_t& value) {
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) return false;
    bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') ++i;
    const bool hex = i < text.size() && text[i] == '$';
    if (hex) ++i;
    if (i == text.size()) return false;
    const std::uint64_t base = hex ? 16 : 10;
    // Hex covers the whole double word; decimal stops at the longint's range.
    const std::uint64_t most =
        hex ? std::numeric_limits<std::uint32_t>::max() : std::uint64_t{1} << 31;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        unsigned digit = c >= '0' && c <= '9'          ? static_cast<unsigned>(c - '0')
                         : hex && c >= 'A' && c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
                         : hex && c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                                                       : base;
        if (digit >= base) return false;
        magnitude = magnitude * base + digit;
        if (magnitude > most) return false;
    }
    if (!hex && !negative && magnitude == most) return false;
    auto bits = static_cast<std::uint32_t>(magnitude);
    value = static_cast<std::int32_t>(negative ? 0u - bits : bits);
    return true;
}

void HoldtilMain() {
    BatchPause pause("HOLDTIL");
    const bool has_time = rt::ParamCount() >= 1;
    const std::string argument = rt::ParamStr(1);
    if (has_time) {
        WriteLine(std::string(kStopHint) + "    HOLDTIL " + argument);
    } else {
        WriteLine("Usage HOLDTIL! HH:MM\n\r");
    }
    SetColour(kLightGrey);
    int row = video::WhereY();
    if (row == video::kRows) {
        video::TtyWrite(kLineEnd);
        row = video::kRows - 1;
    }
    if (!has_time) return;

    // A time that is no time reads as kNoTime, which lies before every time of day.
    const std::int32_t target = clock::TimeFromText(argument, "hh:mm");
    if (target < clock::SecondsOfDay()) {
        video::TtyWrite("Current Time is " + clock::TimeText(clock::SecondsOfDay()));
    }
    bool stop = false;
    while (!stop && clock::SecondsOfDay() < target) {
        video::GotoXY(1, row);
        WaitMilliseconds(1000);
        WriteLine("Current Time " + clock::TimeText(clock::SecondsOfDay()));
        stop = pause.StopKeyPressed();
    }
    video::TtyWrite(kLineEnd);
    pause.StuffCtrlCAfterCtrlC(7);
    SetColour(kLightGrey);
}

void WaitMain() {
    BatchPause pause("WAIT");
    if (rt::ParamCount() == 0) WriteLine("Usage WAIT! [Number of Seconds].  Default = 5 Seconds");
    WriteLine(kStopHint);
    std::int32_t parameter = 5;
    if (rt::ParamCount() == 1 && !ValLongint(rt::ParamStr(1), parameter)) {
        WriteLine("Invalid Parameter, Default 5 Seconds Used");
    }
    video::TtyWrite(kLineEnd);
    // Counted wider than a longint, so that the lowest count still ends after one second.
    std::int64_t seconds = parameter;
    const std::uint8_t white = InColour(kWhite);
    bool stop = false;
    do {
        video::WriteText(video::WhereX(), video::WhereY(),
                         "Time Remaining " + std::to_string(seconds) + " seconds.  ", white);
        WaitMilliseconds(1000);
        --seconds;
        stop = pause.StopKeyPressed();
    } while (seconds > 0 && !stop);
    video::TtyWrite(kLineEnd);
    pause.StuffCtrlCAfterCtrlC(3);
}

}  // namespace ormb::utils
