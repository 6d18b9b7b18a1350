// VRMAINT on a real terminal (tmux, 80x25) on node 1, while this process works as another node
// on the same network user database, both with DOS region locks.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "isam/integrity.h"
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
        ASSERT_TRUE(TmuxPane::Installed());
        config_.network_type = 2;
        WriteConfig();
    }

    // VRMAINT on node 1, started from C:\BBS in place of the pane's shell (whose number goes to
    // VRMAINT.PID in the drive's root).
    std::string Command() const {
        const std::string root = Host("").string();
        return "cd " + TmuxPane::Quoted(Host("BBS").string()) + " && echo $$ > " +
               TmuxPane::Quoted(Host("VRMAINT.PID").string()) +
               " && ORMB_DRIVES=" + TmuxPane::Quoted("C=" + root) + " QXNODEID=1 exec " +
               TmuxPane::Quoted(ormb::testing::BuiltProgram("VRMAINT").string());
    }

    // Types the keys once the pane shows the text.
    static void KeysAfter(const TmuxPane& pane, const std::string& shown, const std::string& keys) {
        ASSERT_TRUE(pane.Shows(shown)) << pane.Text();
        pane.Keys(keys);
    }

    // Waits, for at most about 15 seconds, until the program of the pane has ended.
    bool Ended() const {
        const pid_t pid = static_cast<pid_t>(std::stoi(HostContent("VRMAINT.PID")));
        for (int i = 0; i < 750; ++i) {
            if (::kill(pid, 0) != 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The records VRNETUSR's header counts as deleted, from the file as it lies: a read through
    // the engine would wait for the lock that the deleting program takes for each user.
    std::int32_t DeletedNetUsers() const {
        const std::string data = HostContent("BBS/DATA/VRNETUSR.DAT");
        std::int32_t deleted = 0;
        if (data.size() >= 8) std::memcpy(&deleted, data.data() + 4, sizeof deleted);
        return deleted;
    }

    // Deletes node A, which has 200 users, from the browser; `cut` comes once the first user is
    // gone and must end the program. Answers the records left (users_ holds those written).
    NetUsers NodeDeletionCutShort(const std::function<void(const TmuxPane&)>& cut) {
        users_ = {{"*NODEA", 1}, {"*NODEB", 2}};
        for (int n = 0; n < 200; ++n) users_.emplace_back("User " + std::to_string(1000 + n), 1);
        AddNetUsers(users_);
        const TmuxPane pane(Command());
        KeysAfter(pane, "VRMAINT Menu", "u");
        KeysAfter(pane, "(node entry)", "DC");
        KeysAfter(pane, "Do you want to delete this user?", "y");
        ::setenv("QXNODEID", "3", 1);
        KeysAfter(pane, "WARNING!", "y");
        for (int i = 0; i < 750 && DeletedNetUsers() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_NE(DeletedNetUsers(), 0) << "no user was deleted before the cut";
        cut(pane);
        EXPECT_TRUE(Ended());
        return StoredNetUsers();
    }

    NetUsers users_;
};

TEST_F(MaintTerminal, DeletingARowWhoseRecordAnotherNodeReplacedKeepsTheNewEntry) {
    AddNetUsers({{"*NODEA", 1}, {"Alice", 1}, {"Bob", 1}});
    const TmuxPane pane(Command());
    KeysAfter(pane, "VRMAINT Menu", "u");
    KeysAfter(pane, "Alice", "Down");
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
    KeysAfter(pane, "Selected record no longer exists", "Space");
    KeysAfter(pane, "Zed", "Escape");  // the rows filled again
    KeysAfter(pane, "VRMAINT Menu", "Escape");
    ASSERT_TRUE(Ended());
    EXPECT_EQ(StoredNetUsers(), (NetUsers{{"*NODEA", 1}, {"Bob", 1}, {"Zed", 1}}));
}

// One unlock in twenty pauses a second or two, so that the users of a large node go for a while;
// the terminal closed meanwhile ends the program between two deletions.
TEST_F(MaintTerminal, ANodeDeletionCutShortKeepsTheNodeWithTheUsersLeft) {
    const NetUsers left = NodeDeletionCutShort([](const TmuxPane& pane) { pane.Close(); });
    ASSERT_LT(left.size(), users_.size());
    ASSERT_GT(left.size(), 3u) << "the deletion ended before the terminal closed";
    EXPECT_EQ(left.front(), users_.front());  // NODEA, with the users not yet deleted
    EXPECT_EQ(left[1], users_[1]);
    EXPECT_EQ(left.back(), users_.back());
}

// So does Ctrl-Break typed meanwhile, instead of once every user is gone, also behind a key
// typed before it that still waits unread.
class MaintCtrlBreak : public MaintTerminal, public ::testing::WithParamInterface<const char*> {};

TEST_P(MaintCtrlBreak, DuringANodeDeletionEndsItWithTheUsersLeft) {
    const NetUsers left =
        NodeDeletionCutShort([this](const TmuxPane& pane) { pane.Keys(GetParam()); });
    EXPECT_TRUE(isam::CheckFileBlockFiles("C:\\BBS\\DATA\\VRNETUSR").ok());
    ASSERT_GT(left.size(), 3u) << "the deletion went on to the end after Ctrl-Break";
    EXPECT_EQ(left.front(), users_.front());
    EXPECT_EQ(left.back(), users_.back());
}

INSTANTIATE_TEST_SUITE_P(Keys, MaintCtrlBreak, ::testing::Values("'C-\\'", "x 'C-\\'"));

}  // namespace
}  // namespace ormb::maint
