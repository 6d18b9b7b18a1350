// QXMODEM as a sysop runs it: the program on a real terminal (tmux, 80x25), its COM1 a
// pseudo-terminal whose far end the test holds, on the wall clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/platform/built_program.h"
#include "tests/platform/tmux_pane.h"

namespace ormb::modem {
namespace {

namespace fs = std::filesystem;
using ormb::testing::TmuxPane;

class RealLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TmuxPane::Installed());
        // a name DOS can give to the program's current directory
        dir_ = fs::path(::testing::TempDir()) / ("Q" + std::to_string(::getpid() % 10000000));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        pane_.reset();
        if (peer_ >= 0) ::close(peer_);
        fs::remove_all(dir_);
    }

    // QXMODEM in the directory, its port opened from the record screen, in terminal mode.
    void StartTerminalMode() {
        const fs::path program = ormb::testing::BuiltProgram("QXMODEM");
        const std::string link = (dir_ / "COM1").string();
        pane_ = std::make_unique<TmuxPane>("cd " + TmuxPane::Quoted(dir_.string()) + " && ORMB_COM1=pty:" +
                                           TmuxPane::Quoted(link) + " " + TmuxPane::Quoted(program.string()));
        ASSERT_TRUE(pane_->Shows("Initialize modem port")) << pane_->Text();
        pane_->Keys("Enter");
        ASSERT_TRUE(pane_->Shows("F10 - Open Port")) << pane_->Text();
        pane_->Keys("F10");
        ASSERT_TRUE(pane_->Shows("Port is OPEN")) << pane_->Text();
        pane_->Keys("Down Down Down Down Down Down Enter");
        ASSERT_TRUE(pane_->Shows("[F10] - Menu")) << pane_->Text();
        peer_ = ::open(link.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(peer_, 0) << link;
        termios t{};
        ::tcgetattr(peer_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(peer_, TCSANOW, &t);
    }

    // What the far end receives until it holds `wanted` bytes or about ten seconds pass.
    std::string PeerReceives(std::size_t wanted) const {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (got.size() < wanted && std::chrono::steady_clock::now() < end) {
            pollfd p{peer_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char bytes[256];
            const ssize_t n = ::read(peer_, bytes, sizeof bytes);
            if (n > 0) got.append(bytes, static_cast<std::size_t>(n));
        }
        return got;
    }

    fs::path dir_;
    std::unique_ptr<TmuxPane> pane_;
    int peer_ = -1;
};

TEST_F(RealLine, ALinePastedIntoTheTerminalReachesTheLineWhole) {
    StartTerminalMode();
    // Far more than the type-ahead buffer holds, and than ten seconds of one key a pass; the
    // line takes it in about one.
    std::string line = "AT";
    for (int i = 0; i < 1000; ++i) line += static_cast<char>('A' + i % 26);
    pane_->Keys("-l " + TmuxPane::Quoted(line));
    EXPECT_EQ(PeerReceives(line.size()), line);
}

}  // namespace
}  // namespace ormb::modem
