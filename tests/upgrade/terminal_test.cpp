// UPGRADE on a real terminal (tmux, 80x25), driven by keys typed at it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/platform/built_program.h"
#include "tests/platform/tmux_pane.h"
#include "tests/upgrade/drive_fixture.h"
#include "tests/upgrade/legacy_record.h"

namespace ormb::upgrade {
namespace {

namespace fs = std::filesystem;
using ormb::testing::TmuxPane;

class UpgradeTerminal : public testing::DriveFixture {
protected:
    void SetUp() override {
        DriveFixture::SetUp();
        ASSERT_TRUE(TmuxPane::Installed());
    }
    // UPGRADE started in C:\NEW, its exit code written after it.
    std::string Command() const {
        const std::string program = ormb::testing::BuiltProgram("UPGRADE").string();
        return "cd " + TmuxPane::Quoted(Home("").string()) + " && ORMB_DRIVES=" +
               TmuxPane::Quoted("C=" + Host("").string()) + " " + TmuxPane::Quoted(program) +
               "; echo code $?";
    }
};

// The terminal's Ctrl-Break key (Ctrl-\) typed as the conversions start ends the program with
// code 255 while they run: the completion note never shows and NODEINFO.DAT is not written.
TEST_F(UpgradeTerminal, CtrlBreakEndsTheConversions) {
    WriteHost(Host("OLD/CONFIGQX.BBS"), testing::LegacyRec(3928).str(35, 15, "Tom").bytes());
    for (const char* list : {"USERINFO.DAT", "FILEINFO.DAT", "MSGHEADR.DAT", "MSGINFO.DAT"}) {
        WriteHost(Host(std::string("OLD/") + list), "");
    }
    const TmuxPane pane(Command());
    ASSERT_TRUE(pane.Shows("ATTENTION"));
    pane.Keys("Space");
    ASSERT_TRUE(pane.Shows("Upgrade from v1.00"));
    pane.Keys("Enter");
    ASSERT_TRUE(pane.Shows("Start upgrade"));
    pane.Keys("c");
    ASSERT_TRUE(pane.Shows("Path to CONFIGQX.BBS\xE2\x94\x80"));
    pane.Keys("'C:\\OLD' Enter");
    ASSERT_TRUE(pane.Shows("Path to CONFIGQX.BBS: C:\\OLD "));
    pane.Keys("s 'C-\\'");
    ASSERT_TRUE(pane.Shows(TmuxPane::kEnded));
    EXPECT_NE(pane.Text().find(std::string("code 255\n") + TmuxPane::kEnded), std::string::npos) << pane.Text();
    EXPECT_EQ(pane.Output().find("The upgrade process"), std::string::npos);
    EXPECT_FALSE(fs::exists(Home("NODEINFO.DAT")));
}

}  // namespace
}  // namespace ormb::upgrade
