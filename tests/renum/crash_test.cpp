// QXRENUM itself, killed at random moments of an in-place run.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "isam/integrity.h"
#include "tests/renum/renum_fixture.h"

extern char** environ;

namespace ormb::renum {
namespace {

namespace fs = std::filesystem;
using testing::Message;
using testing::Stored;

constexpr std::uint16_t kBases = 3;  // the opening check below names each
constexpr int kMessagesPerBase = 400;
constexpr int kUsers = 150;

int KillTrials() {
    const char* setting = std::getenv("ORMB_KILL_TRIALS");
    return setting != nullptr ? std::max(1, std::atoi(setting)) : 8;
}

class RenumCrash : public testing::RenumDrive {
protected:
    // Bases with gaps in their numbers, long messages over several sections, deleted messages
    // whose sections are free, and users with pointers into conference 0 (and 1).
    void MakeInstallation() {
        config_.active_conferences.Clear();
        for (std::uint16_t c = 0; c < kBases; ++c) config_.active_conferences.Set(c);
        WriteConfig();
        for (std::uint16_t c = 0; c < kBases; ++c) {
            std::vector<Message> messages, deleted;
            for (int i = 1; i <= kMessagesPerBase; ++i) {
                Message m{static_cast<std::uint16_t>(3 * i + c), static_cast<std::uint16_t>(i > 2 ? 3 * i - 5 : 0)};
                if (i % 7 == 0) m.text = std::string(1500, static_cast<char>('a' + i % 26)) + "\r";
                if (i % 5 == 0) m.flags = doorlib::message_flag::kListed;
                (i % 11 == 0 ? deleted : messages).push_back(m);
            }
            MakeBase(c, messages, 3 * kMessagesPerBase / 2, deleted);
        }
        std::vector<std::uint16_t> last_read;
        for (int u = 0; u < kUsers; ++u) last_read.push_back(static_cast<std::uint16_t>(u * 9 % (3 * kMessagesPerBase)));
        MakeUsers(0, last_read);
    }

    fs::path Saved() const { return Host("").parent_path().string() + "-saved"; }
    void Save() const {
        fs::remove_all(Saved());
        fs::copy(Host(""), Saved(), fs::copy_options::recursive);
    }
    void Restore() const {
        for (const char* dir : {"MSG", "DATA"}) fs::remove_all(Host(dir));
        fs::remove(Host("QXRENUM.LOG"));
        fs::copy(Saved(), Host(""), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }

    // Starts QXRENUM -A in place on the drive.
    pid_t Start() const {
        const fs::path program =
            fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin" / "QXRENUM";
        std::vector<std::string> env = {"ORMB_VIDEO=headless", "ORMB_DRIVES=C=" + Host("").string()};
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string path = program.string(), all = "-A";
        char* argv[] = {path.data(), all.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, Host("").c_str());
        pid_t pid = -1;
        EXPECT_EQ(::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data()), 0) << path;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    static int Wait(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }

    std::vector<std::vector<Stored>> AllMessages() {
        std::vector<std::vector<Stored>> all;
        for (std::uint16_t c = 0; c < kBases; ++c) all.push_back(Messages(c));
        return all;
    }
};

// Whatever the moment of the kill, every base opens and passes the integrity walk with all its
// messages in index 1, and the next run finishes the renumber: the messages, their keys and the
// users' pointers are then those of a run that was never cut short.
TEST_F(RenumCrash, AKilledInPlaceRunIsFinishedByTheNext) {
    MakeInstallation();
    Save();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Wait(Start()), 0);
    const auto whole = std::chrono::steady_clock::now() - started;
    const std::vector<std::vector<Stored>> expected = AllMessages();
    const std::vector<std::uint16_t> expected_read = LastRead(0), expected_read_1 = LastRead(1);
    ASSERT_EQ(expected[0].size(), std::size_t{kMessagesPerBase - kMessagesPerBase / 11});
    ASSERT_EQ(expected[0].back().number, expected[0].size());

    std::mt19937 random(20261224);
    const int trials = KillTrials();
    int cut_short = 0;  // trials killed while a base was being renumbered
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE(trial);
        Restore();
        // Each trial kills within its own share of the run's time, so the kills cover it all.
        const double at = (trial + std::uniform_real_distribution<double>(0.0, 1.0)(random)) / trials;
        const pid_t child = Start();
        std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(whole) * at);
        ::kill(child, SIGKILL);
        Wait(child);
        for (std::uint16_t c = 0; c < kBases; ++c) cut_short += fs::exists(Host(HostBase(c, ".RNJ")));
        WithEngine([&] {
            for (const std::string& name : {BaseName(0), BaseName(1), BaseName(2), std::string("C:\\DATA\\ALLUSERS")}) {
                isam::IsamFileBlock* block = nullptr;
                isam::BTOpenFileBlock(block, name, false, false, false, false);
                EXPECT_TRUE(isam::IsamOK) << name << " " << isam::IsamError;
                if (isam::IsamOK) isam::BTCloseFileBlock(block);
            }
        });
        for (std::uint16_t c = 0; c < kBases; ++c) {
            const isam::IntegrityReport report = isam::CheckFileBlockFiles(BaseName(c));
            EXPECT_TRUE(report.ok()) << "base " << c << ": " << (report.ok() ? "" : report.problems[0]);
            ASSERT_FALSE(report.entries.empty());
            EXPECT_EQ(report.entries[0].size(), expected[c].size()) << "base " << c;
        }
        EXPECT_TRUE(isam::CheckFileBlockFiles("C:\\DATA\\ALLUSERS").ok());
        ASSERT_EQ(Wait(Start()), 0);
        EXPECT_EQ(AllMessages(), expected);
        EXPECT_EQ(LastRead(0), expected_read);
        EXPECT_EQ(LastRead(1), expected_read_1);
        for (std::uint16_t c = 0; c < kBases; ++c) {
            EXPECT_FALSE(fs::exists(Host(HostBase(c, ".RNJ")))) << c;
        }
        EXPECT_FALSE(fs::exists(Host("QXRENUM.LOG"))) << HostContent("QXRENUM.LOG");
    }
    EXPECT_GT(cut_short, 0);
    fs::remove_all(Saved());
}

}  // namespace
}  // namespace ormb::renum
