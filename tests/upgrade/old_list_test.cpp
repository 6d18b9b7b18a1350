#include "upgrade/old_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/runtime/exit_chain.h"
#include "tests/upgrade/conversion_fixture.h"
#include "tests/upgrade/drive_fixture.h"
#include "upgrade/upgrade_state.h"

namespace ormb::upgrade {
namespace {

constexpr std::size_t kSize = 150;
constexpr std::uint32_t kRecords = 1000;  // more than one buffer block

std::vector<std::uint8_t> RecordOf(std::uint32_t n) {
    std::vector<std::uint8_t> record(kSize);
    for (std::size_t i = 0; i < kSize; ++i) record[i] = static_cast<std::uint8_t>(n * 7 + i);
    return record;
}

class RecordFiles : public testing::DriveFixture {};

TEST_F(RecordFiles, WrittenInOrderAndReadBackWhole) {
    RecordWriter out(kSize);
    ASSERT_TRUE(out.Create("C:\\NEW\\R.DAT"));
    std::string expected;
    for (std::uint32_t n = 0; n < kRecords; ++n) {
        const std::vector<std::uint8_t> record = RecordOf(n);
        ASSERT_TRUE(out.Write(record.data()));
        expected.append(record.begin(), record.end());
    }
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(ReadHost(Home("R.DAT")), expected);

    // A partial record at the end is none.
    WriteHost(Home("R.DAT"), expected + "partial");
    RecordReader in(kSize);
    ASSERT_TRUE(in.Open("C:\\NEW\\R.DAT"));
    EXPECT_EQ(in.count(), kRecords);
    std::vector<std::uint8_t> record(kSize);
    for (std::uint32_t n = 0; n < kRecords; ++n) {
        ASSERT_TRUE(in.Next(record.data())) << n;
        EXPECT_EQ(record, RecordOf(n)) << n;
    }
    EXPECT_FALSE(in.Next(record.data()));
    EXPECT_FALSE(in.failed());
    EXPECT_EQ(in.position(), kRecords);
}

TEST_F(RecordFiles, FailuresAreAnswered) {
    RecordReader missing(kSize);
    EXPECT_FALSE(missing.Open("C:\\NEW\\NONE.DAT"));
    std::vector<std::uint8_t> record = RecordOf(1);
    EXPECT_FALSE(missing.Next(record.data()));
    RecordWriter nowhere(kSize);
    EXPECT_FALSE(nowhere.Create("C:\\NEW\\NO\\R.DAT"));
    EXPECT_FALSE(nowhere.Write(record.data()));

    // A write the disk refuses shows when the buffer is written out.
    RecordWriter out(kSize);
    ASSERT_TRUE(out.Create("C:\\NEW\\R.DAT"));
    ASSERT_TRUE(out.Write(record.data()));
    dos::InjectFailure(1, dos::kWriteFault);
    EXPECT_FALSE(out.Close());
    dos::InjectFailure(0, 0);

    WriteHost(Home("R.DAT"), std::string(3 * kSize, 'x'));
    RecordReader in(kSize);
    ASSERT_TRUE(in.Open("C:\\NEW\\R.DAT"));
    dos::InjectFailure(1, dos::kReadFault);
    EXPECT_FALSE(in.Next(record.data()));
    dos::InjectFailure(0, 0);
    EXPECT_TRUE(in.failed());
    EXPECT_FALSE(in.Next(record.data()));
    EXPECT_EQ(in.position(), 0u);
}

// The list's worker threads of this process.
std::vector<std::string> Workers() {
    std::vector<std::string> workers;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name == kOldListThreadName) workers.push_back(task.path().filename());
    }
    return workers;
}

// Whether thread `id` of this process blocks the signal.
bool Blocks(const std::string& id, int signal) {
    std::ifstream status("/proc/self/task/" + id + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigBlk:")) {
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
        }
    }
    return false;
}

constexpr std::size_t kBatch = kOldListBatch;

// Lists whose records hold their numbers at 4; every fifth record is not in use.
class OldLists : public testing::ConversionFixture {
protected:
    static bool InUse(std::uint32_t n) { return n % 5 != 3; }
    // The numbers in use below `end`, in order.
    static std::vector<std::uint32_t> InUseBelow(std::size_t end) {
        std::vector<std::uint32_t> numbers;
        for (std::uint32_t n = 0; n < end; ++n) {
            if (InUse(n)) numbers.push_back(n);
        }
        return numbers;
    }

    void WriteList(std::size_t count) {
        RecordWriter out(kSize);
        ASSERT_TRUE(out.Create("C:\\NEW\\L.DAT"));
        std::vector<std::uint8_t> record(kSize);
        for (std::uint32_t n = 0; n < count; ++n) {
            record[0] = InUse(n) ? 0 : 1;
            std::memcpy(record.data() + 4, &n, sizeof n);
            ASSERT_TRUE(out.Write(record.data()));
        }
        ASSERT_TRUE(out.Close());
        count_ = count;
    }

    // The percentage the item bar shows (0 while the bar is empty).
    static long ItemPercent() { return Upgrade().progress.percent[0]; }
    // What it shows with `records` of the list's records handed over: the bar of 40 cells
    // fills a cell at each 2.5%.
    long PercentOf(std::size_t records) const {
        const double fraction = static_cast<double>(records) / static_cast<double>(count_);
        return std::trunc(fraction * 40) < 1 ? 0 : std::lround(fraction * 100);
    }

    // Reads L.DAT: a record in use converts to its number, on a thread that is not this one;
    // each record comes to the program's thread with its progress shown, and `take` answers
    // for each number, which `taken` keeps.
    bool ReadList(const std::function<bool(std::uint32_t)>& take,
                  const std::string& name = "L.DAT") {
        const std::thread::id program = std::this_thread::get_id();
        const auto convert = [program](const OldRecord& old, std::optional<std::uint32_t>& n) {
            EXPECT_NE(std::this_thread::get_id(), program);
            n.reset();
            if (old.Byte(0) == 0) n = static_cast<std::uint32_t>(old.Long(4));
        };
        handed = 0;
        return ReadOldList<std::optional<std::uint32_t>>(
            "C:\\NEW\\" + name, kSize, "Items", 4, convert,
            [&](const std::optional<std::uint32_t>& number) {
                EXPECT_EQ(std::this_thread::get_id(), program);
                EXPECT_EQ(ItemPercent(), PercentOf(++handed));
                if (!number) return true;
                taken.push_back(*number);
                return take(*number);
            });
    }

    std::vector<std::uint32_t> taken;
    std::size_t handed = 0;  // records handed over, in use or not

private:
    std::size_t count_ = 0;
};

TEST_F(OldLists, EveryRecordInUseIsTakenOnceInOrder) {
    // Empty, within one batch, at and about the batch edges, several batches and a part.
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, kBatch - 1, kBatch,
                                    kBatch + 1, 2 * kBatch, 3 * kBatch + kBatch / 2}) {
        SCOPED_TRACE(count);
        WriteList(count);
        taken.clear();
        bool whole = false;
        EXPECT_EQ(Run([&] { whole = ReadList([](std::uint32_t) { return true; }); }), 0);
        EXPECT_TRUE(whole);
        EXPECT_EQ(taken, InUseBelow(count));
        EXPECT_EQ(handed, count);
        EXPECT_EQ(ItemPercent(), count == 0 ? 0 : 100);
        EXPECT_EQ(Upgrade().progress.percent[1], 50);  // overall 5 of 10 at the end
        EXPECT_TRUE(messages().empty());
    }
}

TEST_F(OldLists, ARecordNotTakenWholeLeavesTheOthersToCome) {
    WriteList(2 * kBatch + 7);
    const std::uint32_t refused = kBatch + 1;
    bool whole = true;
    Run([&] { whole = ReadList([&](std::uint32_t n) { return n != refused; }); });
    EXPECT_FALSE(whole);
    EXPECT_EQ(taken, InUseBelow(2 * kBatch + 7));
}

TEST_F(OldLists, AReadFailureEndsTheListAfterTheRecordsBeforeIt) {
    // Longer than the records read before the first take: the next read of the file fails.
    const std::size_t count = (std::size_t{1} << 20) / kSize;
    WriteList(count);
    bool whole = true;
    Run([&] {
        whole = ReadList([](std::uint32_t n) {
            if (n == 0) dos::InjectFailure(1, dos::kReadFault);
            return true;
        });
    });
    EXPECT_FALSE(whole);
    ASSERT_FALSE(taken.empty());
    EXPECT_LT(handed, count);
    EXPECT_EQ(taken, InUseBelow(handed));
    EXPECT_EQ(ItemPercent(), PercentOf(handed));
}

TEST_F(OldLists, AListThatCannotBeOpenedIsSaidSo) {
    bool whole = true;
    Run([&] { whole = ReadList([](std::uint32_t) { return true; }, "NONE.DAT"); });
    EXPECT_FALSE(whole);
    EXPECT_TRUE(taken.empty());
    EXPECT_EQ(messages(), std::vector<std::string>{"Unable to open C:\\NEW\\NONE.DAT"});
}

// The worker thread is there while the list is read, takes no signal, and is gone after every
// end of the list.
TEST_F(OldLists, TheSecondThreadLivesOnlyWhileTheListIsRead) {
    WriteList(3 * kBatch);
    const std::uint32_t last = kBatch + 10;
    EXPECT_EQ(Run([&] {
                  ReadList([&](std::uint32_t n) {
                      const std::vector<std::string> workers = Workers();
                      EXPECT_EQ(workers.size(), 1u);
                      for (const std::string& id : workers) {
                          for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) {
                              EXPECT_TRUE(Blocks(id, signal)) << signal;
                          }
                      }
                      if (n == last) rt::Halt(3);
                      return true;
                  });
              }),
              3);
    EXPECT_EQ(taken, InUseBelow(last + 1));
    EXPECT_TRUE(Workers().empty());

    // A conversion that throws throws on the program's thread.
    taken.clear();
    EXPECT_THROW(ReadOldList<std::int32_t>(
                     "C:\\NEW\\L.DAT", kSize, "Items", 4,
                     [](const OldRecord& old, std::int32_t& n) {
                         n = old.Long(4);
                         if (n == 2 * kBatch) throw std::runtime_error("x");
                     },
                     [&](std::int32_t n) {
                         taken.push_back(static_cast<std::uint32_t>(n));
                         return true;
                     }),
                 std::runtime_error);
    // The batches before the one that failed were taken.
    EXPECT_EQ(taken.size(), 2 * kBatch);
    EXPECT_TRUE(Workers().empty());
}

// A halt outside a program's run ends the process through the exit chain, which stops the
// thread first.
TEST_F(OldLists, AHaltOutsideAProgramStopsTheThreadThroughTheExitChain) {
    // The child is started afresh: the buffered files' own thread runs here already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WriteList(3 * kBatch);
    EXPECT_EXIT(
        {
            rt::AddExitHandler([] {
                std::fprintf(stderr, Workers().empty() ? "stopped\n" : "running\n");
            });
            ReadList([](std::uint32_t n) {
                if (n == kBatch) rt::Halt(4);
                return true;
            });
        },
        ::testing::ExitedWithCode(4), "stopped");
}

}  // namespace
}  // namespace ormb::upgrade
