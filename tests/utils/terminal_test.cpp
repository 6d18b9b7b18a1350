// HOLDTIL and WAIT on a real terminal (tmux, 80x25), run from a shell script as from a batch
// file: what they wrote stays on the terminal's screen after they end, and Ctrl-C stops the
// script while Enter lets it go on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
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

// A time zone whose standard time is 10:00:00 now and whose daylight saving time, an hour ahead,
// begins `seconds` later: "XST-hh:mm:ssXDT-hh:mm:ss,n/10:00:ss,m/0".
std::string ZoneStartingSummerTimeIn(int seconds) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    const long west = utc.tm_hour * 3600L + utc.tm_min * 60L + utc.tm_sec - 10 * 3600L;
    const std::time_t local_now = now - west;
    std::tm local{};
    gmtime_r(&local_now, &local);
    auto two = [](long value) { return std::string(value < 10 ? "0" : "") + std::to_string(value); };
    auto offset = [&two](long value) {
        const long size = std::labs(value);
        return (value < 0 ? "-" : "") + two(size / 3600) + ":" + two(size / 60 % 60) + ":" + two(size % 60);
    };
    const std::string rule = "," + std::to_string(local.tm_yday) + "/10:00:" + two(seconds) + "," +
                             std::to_string((local.tm_yday + 2) % 364) + "/0";  // a day of every year
    return "XST" + offset(west) + "XDT" + offset(west - 3600) + rule;
}

// HOLDTIL reads the clock as it runs: the hour that daylight saving time skips brings the target.
TEST(UtilsTerminal, HoldtilEndsWhenTheClockIsPutForward) {
    ASSERT_TRUE(TmuxPane::Installed());
    const TmuxPane pane("TZ=" + TmuxPane::Quoted(ZoneStartingSummerTimeIn(5)) + " " + Program("HOLDTIL") + " 11:00");
    ASSERT_TRUE(pane.Shows("Current Time 10:00:0")) << pane.Text();
    ASSERT_TRUE(pane.Shows(TmuxPane::kEnded)) << pane.Text();
    EXPECT_NE(pane.Text().find("Current Time 11:00:0"), std::string::npos) << pane.Text();
}

// The pause keeps to the terminal when its output goes to a file, as the screen of a batch file's
// pause cannot be redirected: its count shows, Enter goes on, and nothing reaches the file.
TEST(UtilsTerminal, ThePauseShowsOnTheTerminalWhenItsOutputGoesToAFile) {
    ASSERT_TRUE(TmuxPane::Installed());
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("ormb-pause-" + std::to_string(::getpid()) + ".txt");
    for (const std::string& pause : {Program("WAIT") + " 60", Program("HOLDTIL") + " 23:59"}) {
        SCOPED_TRACE(pause);
        const TmuxPane pane("ORMB_CLOCK='2026-12-24 10:00:00.00' " + pause + " > " +
                            TmuxPane::Quoted(file.string()));
        ASSERT_TRUE(pane.Shows("to continue...")) << pane.Text();
        pane.Keys("Enter");
        ASSERT_TRUE(pane.Shows(TmuxPane::kEnded)) << pane.Text();
        EXPECT_EQ(std::filesystem::file_size(file), 0u);
    }
    std::filesystem::remove(file);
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
