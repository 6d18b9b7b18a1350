// VRMAINT on a real terminal (tmux, 80x25) on node 1, while this process works as another node
// on the same network user database, both with DOS region locks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/maint/vrmaint_run.h"
#include "tests/platform/built_program.h"
#include "tests/platform/tmux_pane.h"

namespace ormb::maint {
namespace {

using ormb::testing::TmuxPane;

class MaintTerminal : public testing::VrmaintRun {
protected:
    void SetUp() override {
        VrmaintRun::SetUp();
        if (!TmuxPane::Available()) FAIL() << "tmux is not installed (.ci/run installs it)";
        config_.network_type = 2;
        WriteConfig();
    }

    std::string Command() const {
        const std::string root = Host("").string();
        return "cd " + TmuxPane::Quoted(Host("BBS").string()) +
               " && ORMB_DRIVES=" + TmuxPane::Quoted("C=" + root) + " QXNODEID=1 " +
               TmuxPane::Quoted(ormb::testing::BuiltProgram("VRMAINT").string());
    }
};

TEST_F(MaintTerminal, DeletingARowWhoseRecordAnotherNodeReplacedKeepsTheNewEntry) {
    AddNetUsers({{"*NODEA", 1}, {"Alice", 1}, {"Bob", 1}});
    const TmuxPane pane(Command());
    ASSERT_TRUE(pane.Shows("VRMAINT Menu"));
    pane.Keys("u");
    ASSERT_TRUE(pane.Shows("Alice"));
    pane.Keys("Down");
    // The other node deletes Alice, and its new entry takes her record's place.
    ::setenv("QXNODEID", "3", 1);
    WithNetUsers([](doorlib::NetUserDatabase& users) {
        std::int32_t alice = 0;
        ASSERT_TRUE(users.FindKey(1, alice, doorlib::NetUserKey("Alice", 1)));
        doorlib::NetUserRecord record{};
        record.name = "Alice";
        record.node = 1;
        users.LockFileBlock();
        users.DeleteRecAndKeys(alice, 1, doorlib::StoredBytes(record));
        record.name = "Zed";
        std::int32_t zed = 0;
        users.AddRecAndKeys(zed, doorlib::StoredBytes(record));
        users.UnlockFileBlock();
        ASSERT_EQ(zed, alice);
    });
    pane.Keys("DC");
    ASSERT_TRUE(pane.Shows("Selected record no longer exists")) << pane.Text();
    pane.Keys("Space");
    ASSERT_TRUE(pane.Shows("Zed")) << pane.Text();  // the rows filled again
    pane.Keys("Escape");
    ASSERT_TRUE(pane.Shows("VRMAINT Menu"));
    pane.Keys("Escape");
    ASSERT_TRUE(pane.Shows(TmuxPane::kEnded));
    EXPECT_EQ(StoredNetUsers(), (NetUsers{{"*NODEA", 1}, {"Bob", 1}, {"Zed", 1}}));
}

}  // namespace
}  // namespace ormb::maint
