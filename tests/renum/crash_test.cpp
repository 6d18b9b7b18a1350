// QXRENUM itself, killed at random moments of a run, in place and quick.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string_view>
#include <thread>

#include "isam/integrity.h"
#include "tests/renum/renum_fixture.h"

namespace ormb::renum {
namespace {

namespace fs = std::filesystem;
using testing::Message;
using testing::Stored;

constexpr std::uint16_t kBases = 3;  // the opening check below names each
constexpr int kMessagesPerBase = 400;
constexpr int kUsers = 150;

// Counts the bases a run is done with, however short each one's work: each base has TEMP beside
// it while it is worked, deleted (in place) or renamed into the base's place (quick) once the
// base is done.
class BasesDone {
public:
    explicit BasesDone(const fs::path& directory) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        EXPECT_GE(::inotify_add_watch(fd_, directory.c_str(), IN_DELETE | IN_MOVED_FROM), 0);
    }
    ~BasesDone() { ::close(fd_); }
    BasesDone(const BasesDone&) = delete;
    BasesDone& operator=(const BasesDone&) = delete;

    // Waits until `bases` are done, the users' step of the last one next; false when `give_up`
    // came first.
    bool WaitFor(int bases, std::chrono::steady_clock::time_point give_up) {
        while (done_ < bases) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                give_up - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
            alignas(inotify_event) char events[4096];
            const ssize_t got = ::read(fd_, events, sizeof events);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->len > 0 && std::string_view(event->name) == "TEMP.DAT") ++done_;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return true;
    }

private:
    int fd_;
    int done_ = 0;
};

int KillTrials() {
    const char* setting = std::getenv("ORMB_KILL_TRIALS");
    return setting != nullptr ? std::max(1, std::atoi(setting)) : 8;
}

class RenumCrash : public testing::RenumDrive, public ::testing::WithParamInterface<bool> {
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

    static bool Quick() { return GetParam(); }

    // Starts QXRENUM -A on the drive, in place or quick.
    pid_t Start() const {
        return Spawn(Quick() ? std::vector<std::string>{"-A", "-Q"} : std::vector<std::string>{"-A"});
    }

    std::vector<std::vector<Stored>> AllMessages() {
        std::vector<std::vector<Stored>> all;
        for (std::uint16_t c = 0; c < kBases; ++c) all.push_back(Messages(c));
        return all;
    }

    // What a run that is never cut short leaves: the messages and the users' pointers.
    struct Outcome {
        std::vector<std::vector<Stored>> messages;
        std::vector<std::uint16_t> read, read_1;
    };
    // Makes the installation, runs QXRENUM over it whole and answers what it left and how long
    // it took; the installation is saved for the trials.
    Outcome RunWhole(std::chrono::steady_clock::duration& took) {
        MakeInstallation();
        Save();
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(Wait(Start()), 0);
        took = std::chrono::steady_clock::now() - started;
        Outcome whole{AllMessages(), LastRead(0), LastRead(1)};
        EXPECT_EQ(whole.messages[0].size(), std::size_t{kMessagesPerBase - kMessagesPerBase / 11});
        EXPECT_EQ(whole.messages[0].back().number, whole.messages[0].size());
        return whole;
    }

    // After a kill: the next run ends the work as the whole run did, and leaves no journal.
    void ExpectNextRunFinishes(const Outcome& whole) {
        EXPECT_TRUE(isam::CheckFileBlockFiles("C:\\DATA\\ALLUSERS").ok());
        ASSERT_EQ(Wait(Start()), 0);
        EXPECT_EQ(AllMessages(), whole.messages);
        EXPECT_EQ(LastRead(0), whole.read);
        EXPECT_EQ(LastRead(1), whole.read_1);
        for (std::uint16_t c = 0; c < kBases; ++c) {
            EXPECT_FALSE(fs::exists(Host(HostBase(c, ".RNJ")))) << c;
        }
        EXPECT_FALSE(fs::exists(Host("QXRENUM.LOG"))) << HostContent("QXRENUM.LOG");
    }

};

// Whatever the moment of the kill, the next run finishes the renumber: the messages, their keys
// and the users' pointers are then those of a run that was never cut short. In place, every base
// also opens and passes the integrity walk with all its messages in index 1 right after the kill.
TEST_P(RenumCrash, AKilledRunIsFinishedByTheNext) {
    std::chrono::steady_clock::duration took{};
    const Outcome whole = RunWhole(took);
    std::mt19937 random(20261224);
    const int trials = KillTrials();
    int cut_short = 0;  // trials killed while a base was being renumbered
    // On a loaded machine a run's pace varies, and every kill may miss the bases: further rounds
    // of trials follow until one is cut short there.
    for (int trial = 0; trial < trials || (cut_short == 0 && trial < 4 * trials); ++trial) {
        SCOPED_TRACE(trial);
        Restore();
        // Each trial kills within its own share of the run's time, so the kills cover it all.
        const double at = (trial % trials + std::uniform_real_distribution<double>(0.0, 1.0)(random)) / trials;
        const pid_t child = Start();
        std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(took) * at);
        ::kill(child, SIGKILL);
        Wait(child);
        for (std::uint16_t c = 0; c < kBases; ++c) cut_short += fs::exists(Host(HostBase(c, ".RNJ")));
        cut_short += fs::exists(Host("MSG/TEMP.DAT"));
        if (!Quick()) {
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
                EXPECT_EQ(report.entries[0].size(), whole.messages[c].size()) << "base " << c;
            }
        }
        ExpectNextRunFinishes(whole);
    }
    EXPECT_GT(cut_short, 0);
    fs::remove_all(Saved());
}

// A run killed once a base is done (in quick mode: once its copy has taken its place) and its
// users' step is next is finished by the next run: no user keeps a pointer of the old numbers.
TEST_P(RenumCrash, ARunKilledAfterABaseIsDoneIsFinishedByTheNext) {
    std::chrono::steady_clock::duration took{};
    const Outcome whole = RunWhole(took);
    for (int done = 1; done <= kBases; ++done) {
        SCOPED_TRACE(done);
        Restore();
        BasesDone bases(Host("MSG"));
        const pid_t child = Start();
        EXPECT_TRUE(bases.WaitFor(done, std::chrono::steady_clock::now() + std::chrono::seconds(30) + 20 * took))
            << "the run never came to the users' step";
        ::kill(child, SIGKILL);
        Wait(child);
        ExpectNextRunFinishes(whole);
    }
    fs::remove_all(Saved());
}

INSTANTIATE_TEST_SUITE_P(Modes, RenumCrash, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& mode) {
                             return mode.param ? "Quick" : "InPlace";
                         });

}  // namespace
}  // namespace ormb::renum
