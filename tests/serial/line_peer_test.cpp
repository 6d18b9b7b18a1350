// The port object in real time against real peers: callers that dial the listening modem, a
// descriptor handed over as a BBS hands one to a door, and telnet clients.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/clock/clock.h"
#include "platform/dos/dos.h"
#include "platform/pc/fd_line.h"
#include "platform/pc/listening_modem.h"
#include "platform/pc/telnet_line.h"
#include "platform/runtime/exit_chain.h"
#include "tests/platform/dos_fixture.h"
#include "tests/serial/peer_support.h"
#include "tests/serial/serial_fixture.h"

namespace ormb::serial {
namespace {

class RealPeer : public SerialTest {
protected:
    void TearDown() override {
        com_.reset();
        for (int fd : {peer_, other_}) {
            if (fd >= 0) close(fd);
        }
        SerialTest::TearDown();
        pc::Boot({});
    }
    // COM1 on `line`, in real time, lines raised.
    void Open(const std::string& line, std::int32_t speed = 38400) {
        clock::UseRealClock();
        pc::MachineConfig config;
        config.cards.push_back({0x3F8, 4, pc::UartType::k16550A, line});
        pc::Boot(config);
        com_ = ComPort::InitComPort(0, speed, 0, 8, 1, 2048, 2048, OptionRaiseLines | OptionReadPartial);
        ASSERT_TRUE(com_) << SerialStatus;
    }
    static pc::LineBackend& Line() { return pc::CurrentMachine().UartAt(0x3F8)->Line(); }
    // What the program has received, collected until it holds `text` or `limit_ms` pass.
    std::string ProgramReads(const std::string& text, int limit_ms = 3000) {
        RunUntil(
            [&] {
                while (com_->CharReady()) {
                    std::uint8_t c;
                    com_->GetChar(c);
                    received_.push_back(static_cast<char>(c));
                }
                return received_.find(text) != std::string::npos;
            },
            limit_ms);
        return std::exchange(received_, {});
    }
    // Tops the port's output ring up with the next bytes of `sent`'s pattern.
    void TopUp(std::string& sent) {
        std::string block;
        for (std::size_t n = std::min<std::size_t>(com_->OutputRoom(), 512); n > 0; --n)
            block.push_back(static_cast<char>('a' + (sent.size() + block.size()) % 26));
        if (block.empty()) return;
        com_->WriteString(block);
        if (SerialStatus == 0) sent += block;
    }
    // Keeps the output ring topped up (TopUp) until `done` answers true or `limit_ms` of real time
    // have passed; the answer.
    bool SendUntil(std::string& sent, const std::function<bool()>& done, int limit_ms) {
        return RunUntil(
            [&] {
                TopUp(sent);
                return done();
            },
            limit_ms);
    }
    // A caller holding the pty's slave `name`, raw.
    static int RawCaller(const std::string& name) {
        const int caller = open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(caller, 0) << name;
        termios raw{};
        tcgetattr(caller, &raw);
        cfmakeraw(&raw);
        tcsetattr(caller, TCSANOW, &raw);
        return caller;
    }
    // The listening modem with a caller on line: auto-answer after one ring. The caller's socket
    // has a `receive_buffer` of that size when one is given.
    void Call(std::int32_t speed = 38400, int receive_buffer = 0) {
        Open("modem,listen=0", speed);
        com_->WriteString("ATE0S0=1\r");
        ASSERT_NE(ProgramReads("OK\r\n").find("OK"), std::string::npos);
        peer_ = Dial(dynamic_cast<pc::ListeningModem&>(Line()).Port(), receive_buffer);
        const std::string connected = "CONNECT " + std::to_string(speed);
        std::string connect = ProgramReads(connected + "\r\n", 5000);
        ASSERT_NE(connect.find("RING"), std::string::npos) << connect;
        ASSERT_NE(connect.find(connected), std::string::npos) << connect;
        ASSERT_TRUE(com_->CheckDcd());
    }

    std::unique_ptr<ComPort> com_;
    std::string received_;
    int peer_ = -1, other_ = -1;
};

TEST_F(RealPeer, CallerRingsIsAnsweredTalksAndHangsUp) {
    Open("modem,listen=0");
    com_->WriteString("ATE0\r");
    ASSERT_NE(ProgramReads("OK\r\n").find("OK"), std::string::npos);
    peer_ = Dial(dynamic_cast<pc::ListeningModem&>(Line()).Port());
    EXPECT_EQ(ProgramReads("RING\r\n"), "\r\nRING\r\n");
    Send(peer_, "before the answer");
    EXPECT_TRUE(RunUntil([&] { return com_->CheckRingEdge(); }, 4000)) << "RI falls at the end of a ring";
    EXPECT_FALSE(com_->CheckDcd());
    com_->WriteString("ATA\r");
    EXPECT_EQ(ProgramReads("CONNECT 38400\r\n", 5000), "\r\nCONNECT 38400\r\n");
    EXPECT_TRUE(com_->CheckDcd());
    Send(peer_, "hello");
    EXPECT_EQ(ProgramReads("hello"), "hello") << "nothing passed before the answer";
    com_->WriteString("bye\r\n");
    EXPECT_EQ(PeerReads(peer_, 5), "bye\r\n");
    close(std::exchange(peer_, -1));
    EXPECT_EQ(ProgramReads("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
    EXPECT_FALSE(com_->CheckDcd());
}

TEST_F(RealPeer, ASecondCallerFindsTheLineBusy) {
    Call();
    other_ = Dial(dynamic_cast<pc::ListeningModem&>(Line()).Port());
    EXPECT_TRUE(PeerSeesEnd(other_));
    Send(peer_, "still here");
    EXPECT_EQ(ProgramReads("still here"), "still here");
}

TEST_F(RealPeer, HangingUpHereEndsTheCallersConnection) {
    struct Case {
        const char* how;
        std::function<void(ComPort&)> hang_up;
        const char* result;
    };
    const Case cases[] = {
        {"DTR drop", [](ComPort& com) { com.SetDtr(false); }, "\r\nNO CARRIER\r\n"},
        {"escape, then ATH",
         [this](ComPort& com) {
             RunUntil([] { return false; }, 1100);  // the guard time before the escape
             com.WriteString("+++");
             ASSERT_EQ(ProgramReads("OK\r\n"), "\r\nOK\r\n") << "back in command mode";
             EXPECT_TRUE(com.CheckDcd()) << "the call holds in command mode";
             com.WriteString("ATH\r");
         },
         "\r\nOK\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Call();
        c.hang_up(*com_);
        EXPECT_EQ(ProgramReads(c.result), c.result);
        EXPECT_TRUE(PeerSeesEnd(peer_));
        EXPECT_FALSE(com_->CheckDcd());
        close(std::exchange(peer_, -1));
        com_.reset();
    }
}

// A caller who sends faster than the program reads, with RTS/CTS as the modem program sets it
// (RTS drops at 1800 of 2048 waiting): the modem stops at RTS low, so nothing is lost.
TEST_F(RealPeer, ACallerFloodingTheModemIsHeldByRtsAndLosesNothing) {
    ASSERT_NO_FATAL_FAILURE(Call(115200));
    com_->EnableHardwareFlow(1800, 240, 0x0A);
    std::string sent;
    for (std::size_t k = 0; k < 20000; ++k) sent.push_back(static_cast<char>('a' + k % 26));
    fcntl(peer_, F_SETFL, O_NONBLOCK);
    std::size_t written = 0;
    const auto send_more = [&] {
        const ssize_t n = write(peer_, sent.data() + written, sent.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
    };
    // The program reads nothing for a while: its ring fills up to RTS low and beyond.
    RunUntil(
        [&] {
            send_more();
            return false;
        },
        500);
    EXPECT_EQ(com_->HardwareFlowState(), 3) << "input lines lowered";
    RunUntil(
        [&] {
            send_more();
            while (com_->CharReady()) {
                std::uint8_t c;
                com_->GetChar(c);
                received_.push_back(static_cast<char>(c));
            }
            return received_.size() >= sent.size();
        },
        10000);
    EXPECT_EQ(com_->LineStatus() & 0x02, 0) << "no overrun";
    ASSERT_EQ(received_.size(), sent.size());
    EXPECT_TRUE(received_ == sent) << "the first difference at "
                                   << std::mismatch(sent.begin(), sent.end(), received_.begin()).first - sent.begin();
}

TEST_F(RealPeer, TcpLineShowsARingWhenAPeerConnects) {
    Open("tcp:0");
    peer_ = Dial(dynamic_cast<pc::TcpLine&>(Line()).Port());
    EXPECT_TRUE(RunUntil([&] { return com_->CheckDcd(); }, 3000));
    EXPECT_TRUE(RunUntil([&] { return com_->CheckRingEdge(); }, 4000));
}

// A connection as a BBS hands it over: the door's end and the caller's end.
struct HandOver {
    int door = -1, caller = -1;
};

HandOver SocketPair() {
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    return {pair[0], pair[1]};
}

// A caller on a terminal line: the door gets the raw slave, the caller holds the master.
HandOver Terminal() {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master, 0);
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    return {slave, master};
}

TEST_F(RealPeer, InheritedDescriptorCarriesTheCallAndStaysOpen) {
    struct Case {
        const char* what;
        HandOver (*hand_over)();
    };
    for (const Case& c : {Case{"socket", SocketPair}, Case{"tty", Terminal}}) {
        SCOPED_TRACE(c.what);
        const HandOver call = c.hand_over();
        peer_ = call.caller;
        Open("fd:" + std::to_string(call.door));
        EXPECT_TRUE(com_->CheckDcd());
        Send(peer_, "keys");
        EXPECT_EQ(ProgramReads("keys"), "keys");
        com_->WriteString("screen");
        EXPECT_EQ(PeerReads(peer_, 6), "screen");
        com_->SetDtr(false);
        Send(peer_, "more");
        EXPECT_EQ(ProgramReads("more"), "more") << "DTR does not hang up a connection that is not the program's";
        close(std::exchange(peer_, -1));
        EXPECT_TRUE(RunUntil([&] { return !com_->CheckDcd(); }, 3000)) << "the caller went";
        com_.reset();
        pc::Boot({});
        const int flags = fcntl(call.door, F_GETFL);
        EXPECT_NE(flags, -1) << "still open";
        EXPECT_EQ(flags & O_NONBLOCK, 0) << "handed back as it came";
        close(call.door);
    }
}

// A serial device serves one program at a time: a second one asking for it, as a node set up
// on another node's line would, finds it in use instead of sharing what the caller sends. A
// program the first one starts (from its shell) and waits for has it meanwhile.
TEST_F(RealPeer, ASerialDeviceInUseByOneProgramDoesNotOpenForAnother) {
    const HandOver call = Terminal();
    peer_ = call.caller;
    const std::string device = ptsname(call.caller);
    close(call.door);
    Open("tty:" + device);
    std::string error;
    EXPECT_EQ(pc::MakeLine("tty:" + device, error), nullptr);
    EXPECT_EQ(error, "serial device " + device + " is in use");
    const pid_t started = fork();
    ASSERT_GE(started, 0);
    if (started == 0) {
        std::string its_error;
        _exit(pc::MakeLine("tty:" + device, its_error) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(started, &status, 0), started);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a program this one started opens it";
    Send(peer_, "keys");
    EXPECT_EQ(ProgramReads("keys"), "keys") << "the first program keeps the line";
    com_.reset();
    pc::Boot({});
    error.clear();
    EXPECT_NE(pc::MakeLine("tty:" + device, error), nullptr) << "free again once the first has closed it: " << error;
}

// The program the line tests start as another program (tests/serial/line_user.cpp).
std::string LineUser() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "line_user").string();
}

// The holder may be the first process of a process namespace of its own, as a program a
// container starts is: a program it starts opens the device all the same.
TEST_F(RealPeer, ASerialDeviceHeldByProcessOneOpensForAProgramItStarts) {
    const HandOver call = Terminal();
    peer_ = call.caller;
    const std::string device = ptsname(call.caller);
    close(call.door);
    const std::string command = "unshare --pid --fork --mount-proc " + LineUser() + " hold tty:" + device;
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << ": status " << status;
}

// A pty line's link serves one program at a time, as a serial device does: a second program
// given it finds it in use and leaves it linked to the first one's pty. A program the first one
// runs from its shell, while it waits, reaches the same caller through it.
using PtyLink = dos::testing::DosDriveOn<RealPeer>;

TEST_F(PtyLink, ServesOneProgramAtATimeAndTheProgramsItRuns) {
    const std::string link = Host("COM1").string();
    Open("pty:" + link, 115200);
    const std::string slave = dynamic_cast<pc::PtyLine&>(Line()).SlaveName();
    std::string error;
    EXPECT_EQ(pc::MakeLine("pty:" + link, error), nullptr);
    EXPECT_EQ(error, "serial device " + link + " is in use");
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), slave) << "still the first program's";
    peer_ = RawCaller(link);
    ASSERT_TRUE(RunUntil([&] { return com_->CheckDcd(); }, 3000));
    ASSERT_EQ(dos::Exec(LineUser() + " use pty:" + link + " 'from the shell'"), dos::kOk);
    EXPECT_EQ(dos::DosExitCode(), 0) << "a program this one runs opens it";
    EXPECT_EQ(PeerReads(peer_, 14), "from the shell");
    com_->WriteString("and back");
    EXPECT_EQ(PeerReads(peer_, 8), "and back") << "the first program keeps the line";
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), slave);
    com_.reset();
    pc::Boot({});
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    EXPECT_FALSE(std::filesystem::exists(link + ".lock")) << "no lock left behind";
    EXPECT_NE(pc::MakeLine("pty:" + link, error), nullptr) << "free again: " << error;
}

// DTR low hangs the caller up, as a modem drops the call: the caller's connection ends at once and
// the carrier is gone; while DTR stays low the next caller waits. A glitch hangs no one up. Once
// DTR is up again the next caller is served as the first was: on a pty, a fresh one, reached
// through the link or the name the line gives.
TEST_F(PtyLink, ADtrDropHangsUpTheCallerAndTheNextOneIsServedOnceDtrIsUp) {
    const std::string link = Host("COM1").string();
    struct Case {
        std::string setting;
        std::function<int()> call;
    };
    const Case cases[] = {
        {"pty:" + link, [&] { return RawCaller(link); }},
        {"pty", [] { return RawCaller(dynamic_cast<pc::PtyLine&>(Line()).SlaveName()); }},
        {"tcp:0", [] { return Dial(dynamic_cast<pc::TcpLine&>(Line()).Port()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        Open(c.setting);
        peer_ = c.call();
        ASSERT_TRUE(RunUntil([&] { return com_->CheckDcd(); }, 3000));
        com_->SetDtr(false);  // lowered and raised between two passes, as a port being opened has it
        com_->SetDtr(true);
        Send(peer_, "first");
        EXPECT_EQ(ProgramReads("first"), "first") << "no hang-up for a glitch";
        // The program waits with DTR low, as the door's hang-up does; the caller meanwhile sees
        // the end of its connection.
        const auto dropped = std::chrono::steady_clock::now();
        auto seen = std::async(std::launch::async, [caller = peer_] {
            pollfd p{caller, POLLIN, 0};
            poll(&p, 1, 5000);
            return std::chrono::steady_clock::now();
        });
        com_->SetDtr(false);
        clock::SleepMilliseconds(2000);
        EXPECT_LT(seen.get() - dropped, std::chrono::milliseconds(1500)) << "seen while the program waits";
        EXPECT_TRUE(PeerSeesEnd(peer_, 1000)) << "the caller is hung up";
        EXPECT_FALSE(com_->CheckDcd());
        close(std::exchange(peer_, -1));
        peer_ = c.call();
        Send(peer_, "next");
        com_->WriteString("to no one");  // sent while no call is on: it reaches no caller
        EXPECT_FALSE(RunUntil([&] { return com_->CheckDcd(); }, 300)) << "taken while DTR is low";
        com_->SetDtr(true);
        ASSERT_TRUE(RunUntil([&] { return com_->CheckDcd(); }, 3000)) << "the next caller";
        EXPECT_EQ(ProgramReads("next"), "next");
        com_->WriteString("welcome");
        EXPECT_EQ(PeerReads(peer_, 7), "welcome");
        close(std::exchange(peer_, -1));
        com_.reset();
        pc::Boot({});
    }
}

// A caller whose session has the pty for its terminal gets SIGHUP from the hang-up, as a login
// on a modem line does.
TEST_F(PtyLink, ACallerWhoseTerminalThePtyIsGetsSighupWhenDtrDrops) {
    const std::string link = Host("COM1").string();
    Open("pty:" + link);
    const pid_t caller = fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
        close_range(3, ~0U, 0);  // not the line's master: the caller holds the slave alone
        signal(SIGHUP, SIG_DFL);
        setsid();
        const int terminal = open(link.c_str(), O_RDWR);  // the session's controlling terminal
        if (terminal < 0 || write(terminal, "here", 4) != 4) _exit(1);
        for (;;) pause();
    }
    EXPECT_EQ(ProgramReads("here"), "here");
    com_->SetDtr(false);
    int status = 0;
    const bool ended = RunUntil([&] { return waitpid(caller, &status, WNOHANG) == caller; }, 1000);
    if (!ended) {
        kill(caller, SIGKILL);
        waitpid(caller, &status, 0);
    }
    EXPECT_TRUE(ended && WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << "status " << status;
}

// A program started otherwise than with the line handed on (by a library, a helper of the
// program's) gets no copy of the pty's master, which would keep the caller on after the hang-up.
TEST_F(PtyLink, AProgramStartedWithoutTheLineHoldsNoMasterThatKeepsTheCallerOn) {
    const std::string link = Host("COM1").string();
    Open("pty:" + link);
    peer_ = RawCaller(link);
    ASSERT_TRUE(RunUntil([&] { return com_->CheckDcd(); }, 3000));
    pid_t other = 0;
    char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("60"), nullptr};
    ASSERT_EQ(posix_spawnp(&other, "sleep", nullptr, nullptr, argv, environ), 0);
    com_->SetDtr(false);
    EXPECT_TRUE(PeerSeesEnd(peer_, 1000)) << "the caller is hung up";
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
}

// The descriptor handed on to the programs this one runs that is the master of the pty `slave`;
// -1 when there is none.
int HandedOnMasterOf(const std::string& slave) {
    for (const int fd : rt::HandedOnToChildren()) {
        char name[64];
        if (ptsname_r(fd, name, sizeof name) == 0 && name == slave) return fd;
    }
    return -1;
}

// The programs this one runs reach the caller through the pty that serves it, also the one that
// took the next caller after a hang-up; once the line has closed it, its number may come back for
// another file, which they must not get.
TEST_F(PtyLink, TheProgramsItRunsGetThePtyItHoldsAndNoFileAfterIt) {
    const std::string link = Host("COM1").string();
    Open("pty:" + link);
    peer_ = RawCaller(link);
    ASSERT_TRUE(RunUntil([&] { return com_->CheckDcd(); }, 3000));
    com_->SetDtr(false);
    ASSERT_TRUE(PeerSeesEnd(peer_, 1000));
    close(std::exchange(peer_, -1));
    com_->SetDtr(true);
    peer_ = RawCaller(link);
    ASSERT_TRUE(RunUntil([&] { return com_->CheckDcd(); }, 3000));
    const int master = HandedOnMasterOf(dynamic_cast<pc::PtyLine&>(Line()).SlaveName());
    ASSERT_GE(master, 0) << "the pty that took the next caller is handed on";
    ASSERT_EQ(dos::Exec(LineUser() + " use pty:" + link + " 'from the shell'"), dos::kOk);
    EXPECT_EQ(dos::DosExitCode(), 0) << "a program this one runs opens it";
    EXPECT_EQ(PeerReads(peer_, 14), "from the shell");
    com_.reset();
    pc::Boot({});
    const auto& handed = rt::HandedOnToChildren();
    EXPECT_EQ(std::find(handed.begin(), handed.end(), master), handed.end()) << "closed, and still handed on";
    const int unrelated = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(dup3(unrelated, master, O_CLOEXEC), master);  // another file under the master's number
    ASSERT_EQ(dos::Exec("test ! -e /proc/$$/fd/" + std::to_string(master)), dos::kOk);
    EXPECT_EQ(dos::DosExitCode(), 0) << "the program got descriptor " << master;
    close(master);
    close(unrelated);
}

// A fresh pty that cannot be linked after a hang-up (the link replaced by a file of the sysop's)
// leaves the line without one: no carrier, and the file as it is.
TEST_F(PtyLink, AHangUpWhoseFreshPtyCannotBeLinkedLeavesTheLineWithoutOne) {
    const std::string link = Host("COM1").string();
    Open("pty:" + link);
    peer_ = RawCaller(link);
    ASSERT_TRUE(RunUntil([&] { return com_->CheckDcd(); }, 3000));
    std::filesystem::remove(link);
    std::ofstream(link) << "the sysop's";
    com_->SetDtr(false);
    EXPECT_TRUE(PeerSeesEnd(peer_, 1000));
    com_->SetDtr(true);
    EXPECT_FALSE(RunUntil([&] { return com_->CheckDcd(); }, 300));
    EXPECT_EQ(dynamic_cast<pc::PtyLine&>(Line()).SlaveName(), "");
    com_->WriteString("to no one");
    com_.reset();
    pc::Boot({});
    std::ifstream file(link);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "the sysop's");
}

// A signal that ends the program after such a hang-up leaves the sysop's file too.
TEST_F(PtyLink, ASignalAfterAHangUpWhoseFreshPtyCannotBeLinkedLeavesTheFileAlone) {
    const std::string link = Host("COM1").string();
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        std::string error;
        auto line = pc::MakeLine("pty:" + link, error);
        const int caller = line ? open(link.c_str(), O_RDWR | O_NOCTTY) : -1;
        if (caller < 0) _exit(1);
        line->Exchange(0);
        if (!line->Inputs().dcd) _exit(2);
        std::filesystem::remove(link);
        std::ofstream(link) << "the sysop's";
        line->SetOutputs(false, true, 0);
        line->Exchange(0);
        kill(getpid(), SIGTERM);
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    std::ifstream file(link);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "the sysop's");
}

// A program the holder of a pty link runs cannot hang the holder's caller up: the holder keeps the
// pty open. The program loses the carrier while its DTR is low, and the caller stays with both.
TEST_F(PtyLink, AProgramTheHolderRunsLosesTheCarrierOnDtrLowAndTheCallerStays) {
    const std::string link = Host("COM1").string();
    Open("pty:" + link);
    const std::string slave = dynamic_cast<pc::PtyLine&>(Line()).SlaveName();
    peer_ = RawCaller(link);
    ASSERT_TRUE(RunUntil([&] { return com_->CheckDcd(); }, 3000));
    ASSERT_EQ(dos::Exec(LineUser() + " drop pty:" + link + " 'still here'"), dos::kOk);
    EXPECT_EQ(dos::DosExitCode(), 0) << "the carrier as DTR has it, in the program run";
    EXPECT_EQ(PeerReads(peer_, 10), "still here") << "sent after DTR was up again, on the same pty";
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), slave);
    com_->WriteString("and back");
    EXPECT_EQ(PeerReads(peer_, 8), "and back");
    EXPECT_TRUE(com_->CheckDcd());
}

// A device that goes away under the program (an adapter unplugged, the far end of a
// pseudo-terminal closed) leaves no carrier behind: DCD, DSR and CTS fall, as with no cable.
TEST_F(RealPeer, ASerialDeviceThatGoesAwayDropsTheCarrier) {
    const HandOver call = Terminal();
    const std::string device = ptsname(call.caller);
    close(call.door);
    Open("tty:" + device);
    Send(call.caller, "keys");
    EXPECT_EQ(ProgramReads("keys"), "keys");
    ASSERT_TRUE(com_->CheckDcd());
    close(call.caller);
    EXPECT_TRUE(RunUntil([&] { return !com_->CheckDcd(); }, 3000)) << "the carrier is gone with the device";
    EXPECT_FALSE(com_->CheckDsr());
    EXPECT_FALSE(com_->CheckCts());
}

TEST_F(RealPeer, OutputAfterTheCallerLeftIsDroppedAndTheProgramGoesOn) {
    const HandOver call = SocketPair();
    Open("fd:" + std::to_string(call.door));
    shutdown(call.caller, SHUT_RD);  // the caller takes nothing more, and has not yet hung up
    com_->WriteString("into the void");
    com_->DrainOutput(36);
    close(call.caller);
    EXPECT_TRUE(RunUntil([&] { return !com_->CheckDcd(); }, 3000));
    com_.reset();
    pc::Boot({});
    close(call.door);
}

// A caller who stops taking output: a socket whose buffers are full, or a terminal line the
// caller stopped with Ctrl-S. The line holds no more than a real one would, so the program's
// transmit ring fills and a timed wait for the output runs out, while the program goes on (no
// write holds it); the caller gets everything in order once it reads again.
TEST_F(RealPeer, ACallerWhoStopsReadingFillsTheRingWithoutStoppingTheProgram) {
    struct Case {
        const char* what;
        HandOver (*hand_over)();
        std::string stop, go;  // what the caller sends to stop and restart its output
    };
    const Case cases[] = {{"socket", SocketPair, "", ""}, {"tty stopped by Ctrl-S", Terminal, "\x13", "\x11"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HandOver call = c.hand_over();
        const int small = 4096;
        setsockopt(call.door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(call.caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        termios t{};
        if (tcgetattr(call.door, &t) == 0) {
            t.c_iflag |= IXON;  // the terminal line's own flow control, as a BBS leaves it
            tcsetattr(call.door, TCSANOW, &t);
        }
        Open("fd:" + std::to_string(call.door), 115200);
        ASSERT_EQ(fcntl(call.door, F_GETFL) & O_NONBLOCK, 0) << "a descriptor handed over blocking";
        if (!c.stop.empty()) Send(call.caller, c.stop);
        alarm(30);  // a write that blocks would hold the program for good
        std::string sent;
        const bool full = SendUntil(sent, [&] { return !com_->TransmitReady(); }, 20000);
        com_->DrainOutput(9);
        const std::uint16_t drained = SerialStatus;
        alarm(0);
        ASSERT_TRUE(full) << "the ring fills; " << sent.size() << " bytes sent";
        EXPECT_EQ(drained, kErrorClass + kTimeout) << "the wait for the output to leave runs out";
        EXPECT_TRUE(com_->CheckDcd()) << "the caller is still there";
        if (!c.go.empty()) Send(call.caller, c.go);
        EXPECT_EQ(PeerReads(call.caller, sent.size(), 10000), sent);
        com_.reset();
        pc::Boot({});
        close(call.door);
        close(call.caller);
    }
}

// The write system calls this process has made so far.
long WritesMade() {
    std::ifstream io("/proc/self/io");
    std::string name;
    long count = 0;
    while (io >> name >> count) {
        if (name == "syscw:") return count;
    }
    return -1;
}

// A caller on a pty who stops reading: the program's ring fills, the line meanwhile asks the
// full pty at most once a pass, and the caller gets it all in order once it reads again.
TEST_F(RealPeer, ACallerOnAPtyWhoStopsReadingIsWrittenAtEachPassAndGetsEverythingLater) {
    Open("pty", 115200);
    peer_ = RawCaller(dynamic_cast<pc::PtyLine&>(Line()).SlaveName());
    std::string sent;
    ASSERT_TRUE(SendUntil(sent, [&] { return !com_->TransmitReady(); }, 10000))
        << "the ring fills; " << sent.size() << " bytes sent";
    const long writes = WritesMade();
    ASSERT_GE(writes, 0) << "the count of write calls in /proc/self/io";
    long passes = 0;
    SendUntil(
        sent,
        [&] {
            ++passes;
            return false;
        },
        1000);
    // A wait of the machine tries the pty once, or twice when it also wakes at its deadline.
    EXPECT_LE(WritesMade() - writes, 2 * passes) << "writes while the pty was full";
    EXPECT_FALSE(com_->TransmitReady()) << "still full";
    EXPECT_EQ(PeerReads(peer_, sent.size(), 10000), sent);
}

// With RTS/CTS as the modem program sets it, a caller on a pty, a tcp line, through the listening
// modem or on a serial device who stops reading is seen as CTS low: the driver holds its output
// and the ring fills. Once the caller reads again CTS rises and everything arrives in order; a
// caller who hangs up instead takes the carrier with it, and the held output leaves for no one
// (a serial device gone away reads as no cable, as another test has it).
TEST_F(RealPeer, ACallerWhoStopsReadingDropsCtsAndTheDriverHoldsItsOutput) {
    constexpr int kCallersBuffer = 4096;  // the receive buffer of a caller's socket
    struct Case {
        const char* what;
        std::function<void()> call;  // opens the port with peer_ on line
        bool hangs_up = true;  // the caller's hang-up is this test's too
    };
    const Case cases[] = {
        {"pty",
         [this] {
             Open("pty", 115200);
             peer_ = RawCaller(dynamic_cast<pc::PtyLine&>(Line()).SlaveName());
         }},
        {"tcp",
         [this] {
             Open("tcp:0", 115200);
             peer_ = Dial(dynamic_cast<pc::TcpLine&>(Line()).Port(), kCallersBuffer);
         }},
        {"listening modem", [this] { Call(115200, kCallersBuffer); }},
        {"serial device",
         [this] {
             const HandOver call = Terminal();
             peer_ = call.caller;
             const std::string device = ptsname(call.caller);
             close(call.door);
             Open("tty:" + device, 115200);
         },
         false},
    };
    for (const Case& c : cases) {
        for (const bool hang_up : {false, true}) {
            if (hang_up && !c.hangs_up) continue;
            SCOPED_TRACE(std::string(c.what) + (hang_up ? ", the caller hangs up" : ", the caller reads again"));
            ASSERT_NO_FATAL_FAILURE(c.call());
            com_->EnableHardwareFlow(1800, 240, 0x0A);
            ASSERT_TRUE(RunUntil([&] { return com_->CheckDcd(); }, 3000));
            std::string sent;
            ASSERT_TRUE(SendUntil(sent, [&] { return !com_->CheckCts(); }, 20000))
                << "CTS falls; " << sent.size() << " bytes sent";
            EXPECT_TRUE(SendUntil(sent, [&] { return !com_->TransmitReady(); }, 5000))
                << "the ring fills";
            EXPECT_EQ(com_->HardwareFlowState(), 2) << "output held";
            if (hang_up) {
                close(std::exchange(peer_, -1));
                EXPECT_TRUE(RunUntil([&] { return !com_->CheckDcd(); }, 5000)) << "no carrier";
                EXPECT_TRUE(RunUntil([&] { return com_->OutputCount() == 0; }, 5000)) << "the output left";
            } else {
                EXPECT_EQ(PeerReads(peer_, sent.size(), 20000), sent);
                close(std::exchange(peer_, -1));
            }
            EXPECT_TRUE(com_->CheckCts()) << "CTS is up again";
            com_.reset();
            pc::Boot({});
        }
    }
}

// Output while no caller holds the pty, or that a caller left unread, goes where a serial line's
// goes with no one at the other end: the next caller gets only what is sent to it.
TEST_F(RealPeer, ACallerOnAPtyGetsNothingSentBeforeItCame) {
    Open("pty", 115200);
    const std::string slave = dynamic_cast<pc::PtyLine&>(Line()).SlaveName();
    const auto answer = [&] {
        const int caller = RawCaller(slave);
        EXPECT_TRUE(RunUntil([&] { return com_->CheckDcd(); }, 3000)) << "carrier with a caller";
        return caller;
    };
    int caller = answer();
    com_->WriteString("left unread");
    ASSERT_TRUE(RunUntil([&] { return com_->OutputCount() == 0; }, 3000));
    RunUntil([] { return false; }, 100);
    close(caller);
    ASSERT_TRUE(RunUntil([&] { return !com_->CheckDcd(); }, 3000)) << "no carrier once the caller went";
    com_->WriteString("to no one");
    RunUntil([] { return false; }, 200);
    peer_ = answer();
    com_->WriteString("hello");
    EXPECT_EQ(PeerReads(peer_, 5), "hello");
    EXPECT_EQ(PeerReads(peer_, 1, 300), "") << "nothing more";
}

TEST_F(RealPeer, TelnetClientsNegotiateAndTheirKeysArrive) {
    constexpr char kIac = '\xFF', kDo = '\xFD', kDont = '\xFE', kWill = '\xFB', kWont = '\xFC';
    constexpr char kBinary = 0, kEcho = 1, kSga = 3, kTimingMark = 6;
    const std::string greeting{kIac, kWill, kEcho, kIac, kWill, kSga, kIac, kDo,    kSga,
                               kIac, kWill, kBinary, kIac, kDo,   kBinary};
    const std::string takes_echo_and_sga{kIac, kDo, kEcho, kIac, kDo, kSga, kIac, kWill, kSga};
    struct Client {
        const char* what;
        std::string answer, typed, keys;
    };
    const Client clients[] = {
        {"a client in line mode, refusing binary", std::string{kIac, kDont, kBinary, kIac, kWont, kBinary},
         std::string("dir\r\n") + "y\r" + '\0' + kIac + kIac, std::string("dir\ry\r") + kIac},
        {"a client taking binary, as the usual telnet program does",
         std::string{kIac, kDo, kBinary, kIac, kWill, kBinary}, std::string("dir\r") + "\r\n" + kIac + kIac,
         std::string("dir\r\r\n") + kIac},
    };
    struct Way {
        const char* what;
        bool dial;
    };
    for (const Client& client : clients) {
        for (const Way& line : {Way{"tcp", true}, Way{"fd", false}}) {
            SCOPED_TRACE(std::string(client.what) + " on a " + line.what + " line");
            int handed = -1;
            if (line.dial) {
                Open("tcp:0,telnet");
                peer_ = Dial(dynamic_cast<pc::TcpLine&>(dynamic_cast<pc::TelnetLine&>(Line()).Wire()).Port());
            } else {
                const HandOver call = SocketPair();
                handed = call.door;
                peer_ = call.caller;
                Open("fd:" + std::to_string(handed) + ",telnet");
            }
            EXPECT_EQ(PeerReads(peer_, greeting.size()), greeting);
            Send(peer_, takes_echo_and_sga + client.answer + std::string{kIac, kDo, kTimingMark});
            EXPECT_EQ(PeerReads(peer_, 3), (std::string{kIac, kWont, kTimingMark})) << "the rest is refused";
            Send(peer_, client.typed);
            EXPECT_EQ(ProgramReads(std::string(1, kIac)), client.keys);
            com_->WriteString(std::string{kIac, '!'});
            EXPECT_EQ(PeerReads(peer_, 3), (std::string{kIac, kIac, '!'}));
            com_.reset();
            pc::Boot({});
            close(std::exchange(peer_, -1));
            if (handed >= 0) close(handed);
        }
    }
}

}  // namespace
}  // namespace ormb::serial
