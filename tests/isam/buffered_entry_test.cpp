#include "isam/buffered_entry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <random>
#include <string>

#include "isam_fixture.h"
#include "tests/platform/child_process.h"

namespace ormb::isam {
namespace {

class BufferedEntryTest : public testing::EngineTest {
protected:
    // Random adds, rewrites and deletes of records and keys on file block `name`, checking each
    // find on the way, then closes it.
    void Work(const std::string& name) {
        IsamFileBlock* block = CreateAndOpen(name, 60, {{12, 0}, {8, 1}});
        std::mt19937 rng(11);
        std::vector<std::pair<std::int32_t, std::string>> live;
        for (int step = 0; step < 4000; ++step) {
            const unsigned what = rng() % 6;
            if (what < 3 || live.empty()) {
                const std::string key = "K" + std::to_string(rng() % 100000000);
                std::int32_t record = 0;
                BTAddRec(block, record, testing::Record(60, static_cast<std::uint8_t>(step)));
                ASSERT_TRUE(IsamOK) << IsamError;
                BTAddKey(block, 1, record, key);
                if (!IsamOK) continue;  // a duplicate key
                BTAddKey(block, 2, record, key.substr(0, 3));
                ASSERT_TRUE(IsamOK) << IsamError;
                live.emplace_back(record, key);
            } else {
                const std::size_t at = rng() % live.size();
                auto [record, key] = live[at];
                std::int32_t found = 0;
                BTFindKey(block, 1, found, key);
                ASSERT_TRUE(IsamOK) << IsamError;
                ASSERT_EQ(found, record);
                if (what == 3) {
                    BTPutRec(block, record, testing::Record(60, 0xEE), false);
                    ASSERT_TRUE(IsamOK) << IsamError;
                    continue;
                }
                BTDeleteKey(block, 1, record, key);
                BTDeleteKey(block, 2, record, key.substr(0, 3));
                BTDeleteRec(block, record);
                ASSERT_TRUE(IsamOK) << IsamError;
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
        BTCloseFileBlock(block);
        ASSERT_TRUE(IsamOK) << IsamError;
    }
};

// The same work through buffers (of one block, so that they are written out and read back all
// the time) leaves files byte for byte as without, whole on disk once closed.
TEST_F(BufferedEntryTest, FilesAreTheSameAsWithoutBuffers) {
    Work("PLAIN");
    BufferedDosEntry buffered(64 * 1024);
    SetDosEntry(&buffered);
    Work("BUFFERED");
    SetDosEntry(&dos_);
    for (const char* extension : {".DAT", ".IX"}) {
        EXPECT_EQ(HostBytes(std::string("BUFFERED") + extension), HostBytes(std::string("PLAIN") + extension))
            << extension;
    }
    EXPECT_TRUE(CheckFileBlockFiles("C:\\BUFFERED").ok());
}

// A file block created where its files cannot take their room (here the file size limit, which
// fails a write as a full disk does) is not left half made: the handles whose write-out failed
// are let go, so that the create can delete its files and the next run creates them again.
TEST_F(BufferedEntryTest, ACreateOnAFullDiskLeavesNoFiles) {
    ormb::testing::ChildProcess creator([](ormb::testing::ChildProcess&) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        BufferedDosEntry buffered(64 * 1024);
        SetDosEntry(&buffered);
        BTCreateFileBlock("C:\\FULL", 512, 1, Keys({{2, 0}}));
        return IsamOK ? 1 : 0;
    });
    ASSERT_EQ(creator.Wait(), 0) << "the create did not fail";
    for (const char* file : {"FULL.DAT", "FULL.IX", "FULL.DIA"}) EXPECT_FALSE(HostExists(file)) << file;
}

// A file block whose records or index cannot be written out at its close (the file size limit,
// as a full disk) is left as it was before, or with its update mark set, also when the program's
// end closes it again: never with keys and records that do not match under a clear mark, as
// when the index reached the disk but not the records, or the records but not the index.
TEST_F(BufferedEntryTest, AWriteOutThatFailsLeavesNoMismatch) {
    struct Case {
        const char* what;
        std::int32_t record_length;
        std::uint8_t key_length;
        int records;  // under a limit of 4096 bytes a file
    };
    for (const Case& c : {Case{"the index", 30, 30, 100}, Case{"the records", 1000, 2, 10}}) {
        ormb::testing::ChildProcess closer([this, &c](ormb::testing::ChildProcess&) {
            ::signal(SIGXFSZ, SIG_IGN);
            BufferedDosEntry buffered(64 * 1024);
            SetDosEntry(&buffered);
            IsamFileBlock* block = CreateAndOpen("HALF", c.record_length, {{c.key_length, 0}});
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            for (int i = 0; i < c.records; ++i) {
                std::int32_t record = 0;
                BTAddRec(block, record, testing::Record(static_cast<std::size_t>(c.record_length), 0));
                BTAddKey(block, 1, record, std::to_string(10 + i));
                if (!IsamOK) return 2;
            }
            BTCloseFileBlock(block);
            const bool failed = !IsamOK;
            // As a program's end does: the platform's entry back, every block closed again.
            SetDosEntry(nullptr);
            BTCloseAllFileBlocks();
            return failed ? 0 : 1;
        });
        ASSERT_EQ(closer.Wait(), 0) << c.what << ": the close did not fail";
        IsamFileBlock* block = nullptr;
        BTOpenFileBlock(block, "C:\\HALF", false, false, false, false);
        if (!IsamOK) {
            EXPECT_EQ(IsamError, kErrFileDefect) << c.what;
            continue;
        }
        // Open: each record has its key, and each key its record.
        const testing::Bytes header = HostBytes("HALF.DAT");
        const std::int32_t allocated = header[8] | header[9] << 8 | header[10] << 16 | header[11] << 24;
        EXPECT_EQ(BTUsedKeys(block, 1), allocated) << c.what;
        std::int32_t record = 0;
        std::string key;
        BTClearKey(block, 1);
        for (BTNextKey(block, 1, record, key); IsamOK; BTNextKey(block, 1, record, key)) {
            auto bytes = testing::Record(static_cast<std::size_t>(c.record_length), 0);
            BTGetRec(block, record, bytes, false);
            EXPECT_TRUE(IsamOK) << c.what << ": key " << key << " has no record " << record;
        }
        BTCloseFileBlock(block);
    }
}

}  // namespace
}  // namespace ormb::isam
