#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/pc/fd_line.h"
#include "platform/pc/inherited_line.h"
#include "platform/pc/listening_modem.h"
#include "platform/pc/modem_line.h"
#include "platform/pc/telnet_line.h"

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

TEST(MakeLine, OptionsBelongToTheirLines) {
    int pair[2], pipe_ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(pipe(pipe_ends), 0);
    const std::string socket_fd = std::to_string(pair[0]), read_only = std::to_string(pipe_ends[0]);
    struct Case {
        std::string setting;
        bool (*is)(LineBackend&);  // null: refused
    };
    const Case cases[] = {
        {"modem,listen=0", [](LineBackend& l) { return dynamic_cast<ListeningModem*>(&l) != nullptr; }},
        {"tcp:0,telnet",
         [](LineBackend& l) {
             auto* telnet = dynamic_cast<TelnetLine*>(&l);
             return telnet && dynamic_cast<TcpLine*>(&telnet->Wire());
         }},
        {"fd:" + socket_fd, [](LineBackend& l) { return dynamic_cast<InheritedLine*>(&l) != nullptr; }},
        {"fd:" + socket_fd + ",telnet",
         [](LineBackend& l) {
             auto* telnet = dynamic_cast<TelnetLine*>(&l);
             return telnet && dynamic_cast<InheritedLine*>(&telnet->Wire());
         }},
        {"modem,listen=", nullptr},
        {"modem,listen=port", nullptr},
        {"modem,telnet", nullptr},
        {"loop,telnet", nullptr},
        {"tcp:0,listen=0", nullptr},
        {"tcp:0,telnet,echo", nullptr},
        {"modem,listen=+0", nullptr},
        {"tcp:+0", nullptr},
        {"tcp: 0", nullptr},
        {"fd:", nullptr},
        {"fd:9999", nullptr},
        {"fd:+" + socket_fd, nullptr},
        {"fd: " + socket_fd, nullptr},
        {"fd:" + read_only, nullptr},
    };
    for (const Case& c : cases) {
        std::string error;
        auto line = MakeLine(c.setting, error);
        if (c.is) {
            ASSERT_TRUE(line) << c.setting << ": " << error;
            EXPECT_TRUE(c.is(*line)) << c.setting;
        } else {
            EXPECT_FALSE(line) << c.setting;
            EXPECT_FALSE(error.empty()) << c.setting;
        }
    }
    for (int fd : {pair[0], pair[1], pipe_ends[0], pipe_ends[1]}) close(fd);
}

// A peer who stops reading: what its descriptor does not take waits in the line, CTS falls with
// room left for a FIFO's worth, and with a modem buffer's worth waiting the line takes no more.
// Once the peer reads again everything arrives in order and CTS rises.
TEST(FdLine, APeerWhoStopsReadingIsHeldBackAsByAModemsBuffer) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    std::string error;
    auto line = InheritedLine::Open(std::to_string(pair[0]), error);
    ASSERT_TRUE(line) << error;
    const auto byte_at = [](std::size_t i) { return static_cast<std::uint8_t>(i * 7 % 251); };
    std::size_t sent = 0, cts_fell_at = 0;
    std::uint64_t t = 0;
    while (line->TakesMore() && sent < (64u << 20)) {
        line->Transmit(byte_at(sent++), ++t);
        if (sent % 256 == 0) line->Exchange(t);  // a pass of the machine
        if (cts_fell_at == 0 && !line->Inputs().cts) cts_fell_at = sent;
    }
    ASSERT_FALSE(line->TakesMore()) << "after " << sent << " bytes";
    int unread = 0;
    ASSERT_EQ(ioctl(pair[1], FIONREAD, &unread), 0);
    EXPECT_LE(sent - static_cast<std::size_t>(unread), 4096u) << "what the line itself holds";
    ASSERT_GT(cts_fell_at, 0u);
    EXPECT_GE(sent - cts_fell_at, 16u) << "room after CTS fell";
    std::vector<std::uint8_t> got;
    for (int pass = 0; pass < 100000 && got.size() < sent; ++pass) {
        std::uint8_t buffer[65536];
        const ssize_t n = read(pair[1], buffer, sizeof buffer);
        if (n > 0) got.insert(got.end(), buffer, buffer + n);
        line->Exchange(++t);
    }
    ASSERT_EQ(got.size(), sent);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < got.size(); ++i) wrong += got[i] != byte_at(i);
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(line->Inputs().cts);
    EXPECT_TRUE(line->TakesMore());
    line.reset();
    for (int fd : pair) close(fd);
}

// A telnet client that keeps asking for an option it is refused and reads none of the answers is
// held back as a caller who stops reading: once the line's output is full, what it sends waits in
// the kernel instead of answers piling up in the line.
TEST(TelnetLine, AClientThatAsksWithoutReadingIsHeldBack) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    std::string error;
    auto line = MakeLine("fd:" + std::to_string(pair[0]) + ",telnet", error);
    ASSERT_TRUE(line) << error;
    std::vector<std::uint8_t> asks;
    for (int i = 0; i < 1000; ++i) asks.insert(asks.end(), {255, 251, 99});  // IAC WILL 99, refused
    std::size_t asked = 0;
    for (std::uint64_t pass = 1; pass <= 20000; ++pass) {
        const ssize_t n = write(pair[1], asks.data(), asks.size());
        if (n > 0) asked += static_cast<std::size_t>(n);
        line->Exchange(pass * kMs);
        line->Poll(pass * kMs);
    }
    int unread = 0, answers_in_kernel = 0;
    ASSERT_EQ(ioctl(pair[0], FIONREAD, &unread), 0);
    ASSERT_EQ(ioctl(pair[1], FIONREAD, &answers_in_kernel), 0);
    const std::size_t taken = asked - static_cast<std::size_t>(unread);
    ASSERT_GT(answers_in_kernel, 0) << "the client was answered";
    // A modem buffer's worth of answers, and the input the line reads ahead of the UART.
    EXPECT_LE(taken - static_cast<std::size_t>(answers_in_kernel), 4096u + 64u) << taken << " bytes taken";
    line.reset();
    for (int fd : pair) close(fd);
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

// In a child process whose standard output is a pipe no one reads any more, as when the caller
// of a door run through pipes has gone: exits 0 when output to it only drops DCD.
void StdioReaderGone() {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) _exit(2);
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(out[0]);
    StdioLine line;
    line.Transmit('!', 1);
    line.Exchange(1);
    _exit(line.Inputs().dcd ? 1 : 0);
}

TEST(StdioLine, CarriesTheProgramsStandardInputAndOutput) {
    EXPECT_EXIT(StdioRoundTrip(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(StdioReaderGone(), ::testing::ExitedWithCode(0), "") << "not ended by SIGPIPE";
}

}  // namespace
}  // namespace ormb::pc
