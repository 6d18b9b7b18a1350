// HOLDTIL on a real terminal (tmux, 80x25): what it wrote stays on the terminal's screen after
// it ends, the blank line after its usage included.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/platform/tmux_pane.h"

namespace ormb::utils {
namespace {

using ormb::testing::TmuxPane;

TEST(UtilsTerminal, HoldtilsUsageKeepsTheBlankLineAfterIt) {
    if (!TmuxPane::Available()) FAIL() << "tmux is not installed (.ci/run installs it)";
    const std::filesystem::path program =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "HOLDTIL";
    const TmuxPane pane(TmuxPane::Quoted(program.string()));
    ASSERT_TRUE(pane.Shows(TmuxPane::kEnded)) << pane.Text();
    EXPECT_EQ(pane.Text().find(std::string("HOLDTIL Version 3.50\nUsage HOLDTIL! HH:MM\n\n") + TmuxPane::kEnded + "\n"),
              0u)
        << pane.Text();
}

}  // namespace
}  // namespace ormb::utils
