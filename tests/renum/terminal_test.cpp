// QXRENUM on a real terminal (tmux, 80x25): its window shows while it renumbers, what it writes
// on the console at the end stays on the terminal's screen, blank lines included, and a
// Ctrl-Break typed while it runs ends it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/built_program.h"
#include "tests/platform/tmux_pane.h"
#include "tests/renum/renum_fixture.h"

namespace ormb::renum {
namespace {

using ormb::testing::TmuxPane;

class RenumTerminal : public testing::RenumDrive {
protected:
    void SetUp() override {
        RenumDrive::SetUp();
        ASSERT_TRUE(TmuxPane::Installed());
    }
    // QXRENUM started in the root of drive C with the arguments.
    std::string Command(const std::string& args) const {
        const std::string root = Host("").string();
        const std::string program = ormb::testing::BuiltProgram("QXRENUM").string();
        return "cd " + TmuxPane::Quoted(root) + " && ORMB_DRIVES=" + TmuxPane::Quoted("C=" + root) + " " +
               TmuxPane::Quoted(program) + " " + args;
    }
};

// Enough messages that the run lasts several of the screen's 50 ms sends in this build: an
// optimised build renumbers them many times faster than a sanitised one.
#ifdef __SANITIZE_ADDRESS__
constexpr std::uint16_t kLastConference = 3;
constexpr std::uint16_t kMessages = 8000;
#else
constexpr std::uint16_t kLastConference = 6;
constexpr std::uint16_t kMessages = 30000;
#endif

TEST_F(RenumTerminal, TheWindowShowsWhileTheMessagesAreRenumbered) {
    std::vector<testing::Message> messages;
    for (std::uint16_t n = 1; n <= kMessages; ++n) messages.push_back({static_cast<std::uint16_t>(2 * n)});
    for (std::uint16_t conference = 3; conference <= kLastConference; ++conference) {
        MakeBase(conference, messages);
        MakeUsers(conference, {4, 16000});
    }
    const TmuxPane pane(Command("3-" + std::to_string(kLastConference)));
    ASSERT_TRUE(pane.Shows(TmuxPane::kEnded));
    // The window went to the terminal before the program ended, and is gone from the screen.
    const std::string output = pane.Output();
    const std::size_t window = output.find("Message database:");
    ASSERT_NE(window, std::string::npos) << output;
    EXPECT_LT(window, output.find(TmuxPane::kEnded));
    EXPECT_EQ(pane.Text().find(std::string("QXRENUM Version 3.50\n") + TmuxPane::kEnded + "\n"), 0u) << pane.Text();
}

// The terminal's Ctrl-Break key (Ctrl-\) typed while the messages are renumbered ends the run
// with code 255 and the screen put back; the next run finishes the work.
TEST_F(RenumTerminal, CtrlBreakEndsTheRunAndTheNextFinishesIt) {
    std::vector<testing::Message> messages;
    for (std::uint16_t n = 1; n <= kMessages; ++n) messages.push_back({static_cast<std::uint16_t>(2 * n)});
    for (std::uint16_t conference = 3; conference <= kLastConference; ++conference) MakeBase(conference, messages);
    MakeUsers(3, {4, 16000});
    const std::string range = "3-" + std::to_string(kLastConference);
    {
        const TmuxPane pane(Command(range) + "; echo code $?");
        ASSERT_TRUE(pane.Shows("Message database:"));
        pane.Keys("'C-\\'");
        ASSERT_TRUE(pane.Shows(TmuxPane::kEnded));
        EXPECT_EQ(pane.Text().find(std::string("QXRENUM Version 3.50\ncode 255\n") + TmuxPane::kEnded), 0u)
            << pane.Text();
    }
    EXPECT_EQ(Run({range}).console, (std::vector<std::string>{"QXRENUM Version 3.50"}));
    for (std::uint16_t conference = 3; conference <= kLastConference; ++conference) {
        EXPECT_EQ(Messages(conference).back().number, kMessages) << conference;
    }
    EXPECT_EQ(LastRead(3), (std::vector<std::uint16_t>{2, 8000}));
}

TEST_F(RenumTerminal, TheClosingNoteKeepsItsBlankLines) {
    MakeBase(9, {{2}});
    MakeUsers(9, {2});
    const TmuxPane pane(Command("8-9"));  // conference 8 has no base: an error is logged
    ASSERT_TRUE(pane.Shows(TmuxPane::kEnded));
    EXPECT_EQ(pane.Text().find(std::string("QXRENUM Version 3.50\n\n") +
                               "Errors occurred during renumber, see QXRENUM.LOG for details.\n\n\n" +
                               TmuxPane::kEnded + "\n"),
              0u)
        << pane.Text();
}

}  // namespace
}  // namespace ormb::renum
