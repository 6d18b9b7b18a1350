#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "platform/pc/fd_line.h"
#include "platform/pc/modem_line.h"

namespace ormb::pc {
namespace {

constexpr std::uint64_t kMs = 1000000;

// Types `text` into the modem at `time`, one character a millisecond; the time after it.
std::uint64_t Type(ModemLine& modem, const std::string& text, std::uint64_t time) {
    for (char c : text) {
        modem.Poll(time);
        modem.Transmit(static_cast<std::uint8_t>(c), time);
        time += kMs;
    }
    return time;
}

// Everything the modem has said by `time`.
std::string Heard(LineBackend& line, std::uint64_t time) {
    line.Poll(time);
    std::string heard;
    while (line.NextArrival() && *line.NextArrival() <= time) heard.push_back(static_cast<char>(line.TakeArrival().byte));
    return heard;
}

TEST(ModemLine, ResetBusyTimeAndLineEditing) {
    ModemTiming timing;
    timing.reset_busy_ms = 500;
    ModemLine modem(timing);
    modem.SetOutputs(true, true, 0);
    std::uint64_t t = Type(modem, "ATE0\r", 0);
    EXPECT_EQ(Heard(modem, t + 10 * kMs), "ATE0\r\r\nOK\r\n");
    t = Type(modem, "ATZ\r", t + 10 * kMs);
    EXPECT_EQ(Heard(modem, t + 10 * kMs), "\r\nOK\r\n");
    t = Type(modem, "AT\r", t + 10 * kMs);
    EXPECT_EQ(Heard(modem, t + 10 * kMs), "") << "busy after Z: typed into the void";
    t = Type(modem, "ATX\bI\r", t + 600 * kMs);
    EXPECT_EQ(Heard(modem, t + 10 * kMs), "ATX\bI\r\r\nORMB VIRTUAL MODEM\r\n\r\nOK\r\n")
        << "echo is back after Z; the backspace took the X";
}

TEST(ModemLine, AnswerWithoutACallGivesUpAfterS7Seconds) {
    ModemLine modem;
    modem.SetOutputs(true, true, 0);
    std::uint64_t t = Type(modem, "ATE0S7=3A\r", 0);
    EXPECT_EQ(Heard(modem, t + 2900 * kMs), "ATE0S7=3A\r");
    EXPECT_EQ(Heard(modem, t + 3100 * kMs), "\r\nNO CARRIER\r\n");
    EXPECT_FALSE(modem.Carrier());
}

// In a child process whose standard input and output are pipes: exits 0 when the line reads
// what was typed, shows what is sent at the next pass, and drops DCD when input ends.
void StdioRoundTrip() {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) _exit(2);
    dup2(in[0], 0);
    dup2(out[1], 1);
    if (write(in[1], "typed", 5) != 5) _exit(3);
    StdioLine line;
    line.Exchange(7);
    std::string heard = Heard(line, 7);
    line.Transmit('!', 8);
    line.Exchange(8);
    char c = 0;
    bool shown = read(out[0], &c, 1) == 1 && c == '!';
    bool dcd = line.Inputs().dcd;
    close(in[1]);
    line.Exchange(9);
    _exit(heard == "typed" && shown && dcd && !line.Inputs().dcd ? 0 : 1);
}

TEST(StdioLine, CarriesTheProgramsStandardInputAndOutput) {
    EXPECT_EXIT(StdioRoundTrip(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ormb::pc
