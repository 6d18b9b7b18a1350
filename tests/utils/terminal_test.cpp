// HOLDTIL and WAIT on a real terminal (tmux, 80x25), run from a shell script as from a batch
// file: what they wrote stays on the terminal's screen after they end, and Ctrl-C stops the
// script while Enter lets it go on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/platform/built_program.h"
#include "tests/platform/tmux_pane.h"

namespace ormb::utils {
namespace {

using ormb::testing::TmuxPane;

std::string Program(const char* name) {
    return TmuxPane::Quoted(ormb::testing::BuiltProgram(name).string());
}

TEST(UtilsTerminal, HoldtilsUsageKeepsTheBlankLineAfterIt) {
    ASSERT_TRUE(TmuxPane::Installed());
    const TmuxPane pane(Program("HOLDTIL"));
    ASSERT_TRUE(pane.Shows(TmuxPane::kEnded)) << pane.Text();
    EXPECT_EQ(pane.Text().find(std::string("HOLDTIL Version 3.50\nUsage HOLDTIL! HH:MM\n\n") + TmuxPane::kEnded + "\n"),
              0u)
        << pane.Text();
}

TEST(UtilsTerminal, CtrlCStopsTheScriptThatRanThePauseAndEnterLetsItGoOn) {
    ASSERT_TRUE(TmuxPane::Installed());
    struct Case {
        std::string pause;  // the command line of the pause, its wait long enough
        const char* key;
        bool script_goes_on;
    };
    const Case cases[] = {
        {Program("WAIT") + " 60", "C-c", false},
        {Program("WAIT") + " 60", "Enter", true},
        {"ORMB_CLOCK='2026-12-24 10:00:00.00' " + Program("HOLDTIL") + " 11:00", "C-c", false},
        {"ORMB_CLOCK='2026-12-24 10:00:00.00' " + Program("HOLDTIL") + " 11:00", "Enter", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pause + " " + c.key);
        // The script runs as a job of its own, as an interactive shell starts it.
        const TmuxPane pane("setsid -w sh -c " + TmuxPane::Quoted(c.pause + "; echo went on"));
        ASSERT_TRUE(pane.Shows("to continue...")) << pane.Text();
        pane.Keys(c.key);
        ASSERT_TRUE(pane.Shows(TmuxPane::kEnded)) << pane.Text();
        EXPECT_EQ(pane.Text().find("went on") != std::string::npos, c.script_goes_on) << pane.Text();
    }
}

}  // namespace
}  // namespace ormb::utils
