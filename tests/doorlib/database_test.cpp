#include "doorlib/database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "doorlib/key_forms.h"
#include "doorlib/var_records.h"
#include "isam/isam.h"
#include "platform/clock/clock.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/heap.h"
#include "platform/video/video.h"
#include "tests/doorlib/doorlib_fixture.h"

namespace ormb::doorlib {
namespace {

using Bytes = std::vector<std::byte>;

// Records of a test base: bytes 0-3 zero, the name as a length-prefixed string at 4, a number
// (word) at 30, a flag at 32 that gives the record a third key, then free data.
constexpr std::int32_t kLength = 40;

Bytes Person(const std::string& name, std::uint16_t number, bool third_key = false,
             std::size_t length = kLength) {
    Bytes record(length);
    record[4] = static_cast<std::byte>(name.size());
    std::memcpy(&record[5], name.data(), name.size());
    record[30] = static_cast<std::byte>(number & 0xFF);
    record[31] = static_cast<std::byte>(number >> 8);
    record[32] = static_cast<std::byte>(third_key);
    for (std::size_t i = 33; i < length; ++i) record[i] = static_cast<std::byte>(i * 13);
    return record;
}

std::string NameOf(RecordBytes record) {
    return std::string(reinterpret_cast<const char*>(&record[5]),
                       std::to_integer<std::size_t>(record[4]));
}

// Index 1: the name, unique; 2: the number, with duplicates; 3: a short name key, unique, only
// for flagged records.
class PeopleBase : public Database {
public:
    explicit PeopleBase(RecordKind kind) : Database(kind) {}
    Key BuildKey(std::uint16_t key, RecordBytes record) override {
        switch (key) {
            case 1:
                return NameKey(NameOf(record));
            case 2:
                return WordToKey(
                    static_cast<std::uint16_t>(std::to_integer<unsigned>(record[30]) |
                                               std::to_integer<unsigned>(record[31]) << 8));
            case 3:
                return record[32] != std::byte{0} ? PackNameKey(8, NameOf(record)) : Key();
            default:
                return Key();
        }
    }
};

// The engine started for the door programs, with two file blocks of the test base in C:\DATA.
class DoorEngine : public testing::EngineDrive {
protected:
    void SetUp() override {
        EngineDrive::SetUp();
        ASSERT_TRUE(InitDatabaseEngine(isam::kSingleUser, 1, false, isam::kEightSlots, 512));
        std::filesystem::create_directories(Host("DATA"));
        isam::IsamKeyDescr keys{};
        keys[0] = {19, 0};
        keys[1] = {2, 1};
        keys[2] = {8, 0};
        isam::BTCreateFileBlock("C:\\DATA\\PEOPLE", kLength, 3, keys);
        ASSERT_TRUE(isam::IsamOK) << isam::IsamError;
        isam::BTCreateFileBlock("C:\\DATA\\NOTES", 64, 3, keys);
        ASSERT_TRUE(isam::IsamOK) << isam::IsamError;
    }

    // Runs the routine as a program's main and answers the exit code and the error log.
    std::pair<int, std::string> Halting(const std::function<void()>& routine) {
        int code = rt::RunProgram(std::vector<std::string>{"VARNOK"}, routine);
        return {code, HostContent("ERROR.LOG")};
    }
};

class DatabaseTest : public DoorEngine {
protected:
    void SetUp() override {
        DoorEngine::SetUp();
        // Databases open their file blocks with Net.
        isam::IsamFileBlock* block = nullptr;
        isam::BTOpenFileBlock(block, "C:\\DATA\\PEOPLE", false, false, false, true);
        ASSERT_TRUE(isam::IsamOK) << isam::IsamError;
        isam::BTCloseFileBlock(block);
    }

    void TearDown() override {
        people_.reset();
        DoorEngine::TearDown();
    }

    // Opened write-locked for the whole test: a shared file block is changed only under its lock.
    std::unique_ptr<PeopleBase> Open(const std::string& name,
                                     RecordKind kind = RecordKind::kFixed) {
        auto base = OpenDatabase<PeopleBase>("C:\\DATA", name, false, kind);
        if (base) base->LockFileBlock();
        return base;
    }

    std::int32_t Add(const Bytes& record) {
        std::int32_t reference = 0;
        people_->AddRecAndKeys(reference, record);
        return reference;
    }

    std::int32_t Find(std::uint16_t key, std::string_view key_text) {
        std::int32_t reference = 0;
        return people_->FindKey(key, reference, key_text) ? reference : 0;
    }

    Bytes Get(std::int32_t reference) {
        Bytes record(kLength);
        people_->GetRec(reference, record);
        return record;
    }

    std::unique_ptr<PeopleBase> people_;
};

TEST_F(DoorEngine, StartKeepsTheStationAndAllocatesTheSectionBuffer) {
    EXPECT_EQ(isam::IsamStation, 1);
    isam::ExitIsam();
    FreeSectionBuffer();
    EXPECT_TRUE(InitDatabaseEngine(isam::kSingleUser, 3, true, isam::kEightSlots, 512));
    EXPECT_EQ(isam::IsamStation, 3);
    isam::IsamFileBlock* block = nullptr;
    isam::BTOpenFileBlock(block, "C:\\DATA\\NOTES", false, false, false, false);
    ASSERT_TRUE(isam::IsamOK);
    std::int32_t reference = 0;
    AddVariableRec(block, reference, Person("X", 1, false, 100));
    EXPECT_TRUE(isam::IsamOK) << isam::IsamError;  // the buffer is there
    isam::BTCloseFileBlock(block);
    isam::ExitIsam();
    FreeSectionBuffer();

    // Without a network shell the engine does not start; without heap the buffer is missing.
    EXPECT_FALSE(InitDatabaseEngine(isam::kNetWare, 3, false, isam::kEightSlots, 512));
    rt::SetHeapBudget(30000);
    EXPECT_FALSE(InitDatabaseEngine(isam::kSingleUser, 3, false, 0, 512));
}

TEST_F(DatabaseTest, OpensInItsDirectoryAndComesBack) {
    people_ = Open("PEOPLE");
    ASSERT_NE(people_, nullptr);
    EXPECT_EQ(CurrentDirectory(), "C:\\");
    EXPECT_NE(people_->FileName().find("PEOPLE.DAT"), std::string::npos) << people_->FileName();
    EXPECT_EQ(Open("ABSENT"), nullptr);  // no message, no end
    EXPECT_EQ(CurrentDirectory(), "C:\\");
    EXPECT_FALSE(std::filesystem::exists(Host("ERROR.LOG")));
}

TEST_F(DoorEngine, AnUnknownDirectoryEndsTheProgramNamingTheDatabase) {
    auto [code, log] =
        Halting([] { OpenDatabase<PeopleBase>("C:\\NODIR", "PEOPLE", false, RecordKind::kFixed); });
    EXPECT_EQ(code, 1);
    EXPECT_NE(log.find(">>> Invalid path name (9900): Error opening PEOPLE <<<"), std::string::npos)
        << log;
}

TEST_F(DatabaseTest, RecordsWithTheirKeys) {
    people_ = Open("PEOPLE");
    ASSERT_NE(people_, nullptr);
    std::int32_t smith = Add(Person("JOHN SMITH", 7, true));
    std::int32_t jones = Add(Person("MARY JONES", 7));
    EXPECT_EQ(Find(1, NameKey("john smith")), smith);
    EXPECT_EQ(Find(1, NameKey("MARY JONES")), jones);
    EXPECT_EQ(Find(3, PackNameKey(8, "JOHN SMITH")), smith);
    EXPECT_EQ(people_->UsedKeys(2), 2);
    EXPECT_EQ(people_->UsedKeys(3), 1);  // an empty key is not added
    EXPECT_EQ(Find(1, NameKey("NOBODY")), 0);
    EXPECT_EQ(Get(jones), Person("MARY JONES", 7));

    std::int32_t reference = 0;
    std::string key;
    people_->ClearKey(1);
    ASSERT_TRUE(people_->NextKey(1, reference, key));
    EXPECT_EQ(reference, smith);
    ASSERT_TRUE(people_->NextKey(1, reference, key));
    EXPECT_EQ(reference, jones);
    EXPECT_FALSE(people_->NextKey(1, reference, key));
    key = NameKey("K");
    ASSERT_TRUE(people_->SearchKey(1, reference, key));
    EXPECT_EQ(reference, jones);
    EXPECT_FALSE(std::filesystem::exists(Host("ERROR.LOG")));
}

TEST_F(DatabaseTest, PutRecByKeyWritesOnlyAFoundRecord) {
    people_ = Open("PEOPLE");
    std::int32_t smith = Add(Person("JOHN SMITH", 1));
    Bytes changed = Person("JOHN SMITH", 1);
    changed[39] = std::byte{0x55};
    people_->PutRec(0, 1, changed);  // found by key 1
    EXPECT_EQ(Get(smith), changed);

    Bytes stranger = Person("NOT THERE", 1);
    people_->PutRec(smith, 1, stranger);
    EXPECT_EQ(Get(smith), changed);
    people_->PutRec(smith, 0, stranger);  // key 0: the reference given
    EXPECT_EQ(Get(smith), stranger);
}

TEST_F(DatabaseTest, DeletingKeysOfDuplicates) {
    people_ = Open("PEOPLE");
    std::int32_t first = Add(Person("ANN", 5));
    std::int32_t second = Add(Person("BOB", 5));
    people_->DeleteRecKey(2, second, Person("BOB", 5));
    EXPECT_EQ(people_->UsedKeys(2), 1);
    EXPECT_EQ(Find(2, WordToKey(5)), first);            // the other record's entry stays
    people_->DeleteRecKey(3, first, Person("ANN", 5));  // empty key: nothing to delete
    people_->DeleteRecAndKeys(0, 1, Person("ANN", 5));
    EXPECT_EQ(Find(1, NameKey("ANN")), 0);
    EXPECT_EQ(people_->UsedKeys(2), 0);
    EXPECT_EQ(people_->UsedKeys(1), 1);  // BOB's name key
}

TEST_F(DatabaseTest, AWrongReferenceOnAUniqueIndexEndsTheProgram) {
    people_ = Open("PEOPLE");
    std::int32_t smith = Add(Person("JOHN SMITH", 1));
    auto [code, log] =
        Halting([&] { people_->DeleteRecKey(1, smith + 1, Person("JOHN SMITH", 1)); });
    EXPECT_EQ(code, 1);
    EXPECT_NE(log.find(">>> Got incorrect data reference during DeleteAllKeys - run DEVODEVO <<<"),
              std::string::npos)
        << log;
    EXPECT_EQ(Find(1, NameKey("JOHN SMITH")), smith);
}

TEST_F(DatabaseTest, AFailedReadEndsTheProgramWithTheVerb) {
    people_ = Open("PEOPLE");
    Add(Person("JOHN SMITH", 1));
    auto [code, log] = Halting([&] { Get(-1); });
    EXPECT_EQ(code, 1);
    std::string expected = ">>> " + isam::IsamErrorText(isam::kErrRead) +
                           " (10070): Error reading " + people_->FileName() + " <<<";
    EXPECT_NE(log.find(expected), std::string::npos) << log;
}

TEST_F(DatabaseTest, DeletionFollowsTheKindOfRecord) {
    // A fixed record whose last four bytes look like a link keeps its neighbours.
    people_ = Open("PEOPLE");
    std::int32_t other = Add(Person("OTHER", 2));
    Bytes linked = Person("LINKED", 3);
    for (int i = 0; i < 4; ++i)
        linked[kLength - 4 + i] =
            static_cast<std::byte>(static_cast<std::uint32_t>(other) >> (8 * i));
    std::int32_t linking = Add(linked);
    people_->DeleteRecAndKeys(linking, 0, linked);
    EXPECT_EQ(Get(other), Person("OTHER", 2));
    EXPECT_EQ(Find(1, NameKey("OTHER")), other);
    people_.reset();

    people_ = Open("NOTES", RecordKind::kVariable);
    Bytes note = Person("LONG NOTE", 4, false, 300);
    std::int32_t reference = 0;
    people_->AddVariableRecAndKeys(reference, note);
    EXPECT_EQ(Find(1, NameKey("LONG NOTE")), reference);
    Bytes buffer(kMostVariableRecord);
    std::uint16_t length = 0;
    people_->GetVariableRecLen(reference, buffer, length);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), note);

    Bytes longer = Person("LONG NOTE", 4, false, 400);
    people_->PutVariableRec(0, 1, longer);
    people_->GetVariableRec(reference, buffer, 400);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 400), longer);

    people_->DeleteRecAndKeys(0, 1, longer);
    EXPECT_EQ(Find(1, NameKey("LONG NOTE")), 0);
    // Every section went back (6 first written, 6 more for the longer record, 5 of those
    // freed again by the rewrite): the next 12 records reuse them all.
    std::set<std::int32_t> reused;
    for (int i = 0; i < 12; ++i) {
        std::int32_t n = 0;
        people_->AddVariableRec(n, Person("A", 1, false, 50));
        reused.insert(n);
    }
    EXPECT_EQ(reused.size(), 12u);
    EXPECT_EQ(*reused.rbegin(), 12);
    std::int32_t next = 0;
    people_->AddVariableRec(next, Person("A", 1, false, 50));
    EXPECT_EQ(next, 13);
}

// What reaches the top screen row from column 58, each time the screen is sent.
class TopRowRecorder : public video::Backend {
public:
    explicit TopRowRecorder(std::vector<std::string>& sent) : sent_(sent) {}
    void WriteCells(int x, int y, std::span<const video::Cell> cells) override {
        if (y != 1) return;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            row_[static_cast<std::size_t>(x - 1) + i] = static_cast<char>(cells[i].ch);
        }
    }
    void PlaceCursor(int, int, video::CursorShape) override {}
    void Send() override { sent_.push_back(row_.substr(57)); }
    void Bell() override {}

private:
    std::string row_ = std::string(video::kColumns, ' ');
    std::vector<std::string>& sent_;
};

// Two nodes on one base with DOS region locks: this process is station 1, a child is station 2.
class SharedDatabase : public testing::EngineDrive {
protected:
    void SetUp() override {
        EngineDrive::SetUp();
        std::filesystem::create_directories(Host("DATA"));
        ASSERT_TRUE(InitDatabaseEngine(isam::kSingleUser, 1, false, isam::kEightSlots, 512));
        isam::IsamKeyDescr keys{};
        keys[0] = {19, 0};
        isam::BTCreateFileBlock("C:\\DATA\\PEOPLE", kLength, 1, keys);
        ASSERT_TRUE(isam::IsamOK) << isam::IsamError;
        isam::ExitIsam();
        FreeSectionBuffer();
        ASSERT_TRUE(InitDatabaseEngine(isam::kDosRegionLocks, 1, false, isam::kEightSlots, 512));
        people_ = OpenDatabase<PeopleBase>("C:\\DATA", "PEOPLE", false, RecordKind::kFixed);
        ASSERT_NE(people_, nullptr);
    }

    void TearDown() override {
        people_.reset();
        EngineDrive::TearDown();
    }

    // Station 2 write-locking the base.
    static testing::SecondProcess Holder(int hold_ms) {
        return testing::SecondProcess(
            [] {
                clock::UseRealClock();
                if (!InitDatabaseEngine(isam::kDosRegionLocks, 2, false, isam::kEightSlots, 512)) {
                    return false;
                }
                auto base =
                    OpenDatabase<PeopleBase>("C:\\DATA", "PEOPLE", false, RecordKind::kFixed);
                if (!base) return false;
                isam::BTLockFileBlock(base->FileBlock());
                bool locked = isam::IsamOK;
                base.release();  // kept open (and locked) until the process ends
                return locked;
            },
            hold_ms,
            // The copy of this node's engine is given up while its files are still this
            // process's own handles.
            [] {
                isam::ExitIsam();
                FreeSectionBuffer();
            });
    }

    std::unique_ptr<PeopleBase> people_;
};

TEST_F(SharedDatabase, ALockConflictIsRetriedWithANoticeUntilTheOtherNodeLetsGo) {
    std::vector<std::string> sent;
    video::UseBackend(std::make_unique<TopRowRecorder>(sent));
    clock::UseRealClock();
    auto holder = Holder(400);
    ASSERT_TRUE(holder.Took());

    people_->LockFileBlock();
    EXPECT_TRUE(isam::BTFileBlockIsLocked(people_->FileBlock()));
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.front(), "Database lock retry   1");
    EXPECT_EQ(sent.back(), std::string(23, ' '));  // the row as it was
    EXPECT_EQ(LockRetryCount, 0);
    people_->UnlockFileBlock();
}

// A variable-length read of the shared base takes a read lock of its own only when this station
// holds no lock: it leaves an own lock in place and is refused while another node writes.
TEST_F(SharedDatabase, AVariableReadLocksOnlyWhenThisStationHoldsNoLock) {
    isam::IsamFileBlock* block = people_->FileBlock();
    const Bytes stored = Person("A", 1, false, 50);
    std::int32_t reference = 0;
    people_->LockFileBlock();
    people_->AddVariableRec(reference, stored);
    Bytes read(100);
    std::uint16_t length = 100;
    GetVariableRec(block, reference, read, length);
    EXPECT_TRUE(isam::IsamOK) << isam::IsamError;
    EXPECT_EQ(length, stored.size());
    EXPECT_TRUE(isam::BTFileBlockIsLocked(block));  // the own lock stays
    isam::BTUnlockFileBlock(block);
    ASSERT_TRUE(isam::IsamOK) << isam::IsamError;

    length = 100;
    GetVariableRec(block, reference, read, length);
    EXPECT_TRUE(isam::IsamOK) << isam::IsamError;
    EXPECT_EQ(Bytes(read.begin(), read.begin() + length), stored);
    EXPECT_FALSE(isam::BTFileBlockIsLocked(block));
    EXPECT_FALSE(isam::BTFileBlockIsReadLocked(block));  // taken and given back

    auto holder = Holder(0);
    ASSERT_TRUE(holder.Took());
    length = 100;
    GetVariableRec(block, reference, read, length);
    EXPECT_FALSE(isam::IsamOK);
    EXPECT_EQ(isam::IsamErrorClass(), 2) << isam::IsamError;
    EXPECT_EQ(length, 0);
}

TEST_F(SharedDatabase, AHundredConflictsEndTheProgram) {
    auto holder = Holder(0);
    ASSERT_TRUE(holder.Took());
    int code =
        rt::RunProgram(std::vector<std::string>{"VARNOK"}, [&] { people_->LockFileBlock(); });
    EXPECT_EQ(code, 1);
    std::string expected = ">>> " + isam::IsamErrorText(isam::kErrLock) +
                           " (10330): Error locking " + people_->FileName() + " <<<";
    EXPECT_NE(HostContent("ERROR.LOG").find(expected), std::string::npos)
        << HostContent("ERROR.LOG");
}

}  // namespace
}  // namespace ormb::doorlib
