#include <gtest/gtest.h>

#include "isam/isam.h"
#include "isam_fixture.h"

namespace ormb::isam {
namespace {

using testing::Bytes;
using testing::LE32;
using testing::PutLE32;
using testing::Record;

class Records : public testing::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        block_ = CreateAndOpen("REC", kLength, {});
    }

    std::int32_t Add(std::uint8_t fill) {
        std::int32_t n = 0;
        BTAddRec(block_, n, Record(kLength, fill));
        EXPECT_TRUE(IsamOK) << IsamError;
        return n;
    }

    void Delete(std::int32_t n) {
        BTDeleteRec(block_, n);
        EXPECT_TRUE(IsamOK) << IsamError;
    }

    // The data file's header fields as stored, after a close and reopen.
    Bytes StoredHeader() {
        BTCloseFileBlock(block_);
        EXPECT_TRUE(IsamOK);
        block_ = Open("REC");
        const Bytes file = HostBytes("REC.DAT");
        return Bytes(file.begin(), file.begin() + 21);
    }

    std::vector<std::byte> Get(std::int32_t n) {
        std::vector<std::byte> data(kLength);
        BTGetRec(block_, n, data, false);
        return data;
    }

    static constexpr std::int32_t kLength = 26;
    IsamFileBlock* block_ = nullptr;
};

TEST_F(Records, DeletedRecordsAreReusedLastInFirstOut) {
    EXPECT_EQ(Add(1), 1);
    EXPECT_EQ(Add(2), 2);
    EXPECT_EQ(Add(3), 3);
    Delete(2);
    EXPECT_EQ(Add(4), 2);
    EXPECT_EQ(Add(5), 4);
    Bytes header = StoredHeader();
    EXPECT_EQ(LE32(header, 0), -1);
    EXPECT_EQ(LE32(header, 4), 0);
    EXPECT_EQ(LE32(header, 8), 4);
    EXPECT_EQ(LE32(header, 12), kLength);

    Delete(1);
    Delete(4);
    Delete(3);
    header = StoredHeader();
    EXPECT_EQ(LE32(header, 0), 3);
    EXPECT_EQ(LE32(header, 4), 3);
    EXPECT_EQ(LE32(header, 8), 4);
    // The chain runs 3 -> 4 -> 1 through each record's first four bytes; the other bytes stay.
    const Bytes file = HostBytes("REC.DAT");
    EXPECT_EQ(LE32(file, 3 * kLength), 4);
    EXPECT_EQ(LE32(file, 4 * kLength), 1);
    EXPECT_EQ(LE32(file, 1 * kLength), -1);
    EXPECT_EQ(file[3 * kLength + 4], 3);
    EXPECT_EQ(Add(6), 3);
    EXPECT_EQ(Add(7), 4);
    EXPECT_EQ(Add(8), 1);
    EXPECT_EQ(Add(9), 5);
    EXPECT_EQ(Get(4), Record(kLength, 7));
}

TEST_F(Records, RecordZeroIsTheHeaderRecord) {
    Add(1);
    std::vector<std::byte> header = Get(0);
    ASSERT_TRUE(IsamOK);
    // The header in the file says allocated 1 only after a write-back; the update mark is set.
    EXPECT_EQ(header[12], std::byte{kLength});
    EXPECT_EQ(header[20], std::byte{1});
    EXPECT_EQ(BTRecordLength(block_), kLength);
}

TEST_F(Records, PutRewritesInPlace) {
    Add(1);
    Add(2);
    BTPutRec(block_, 2, Record(kLength, 9), false);
    ASSERT_TRUE(IsamOK);
    EXPECT_EQ(Get(2), Record(kLength, 9));
    EXPECT_EQ(Get(1), Record(kLength, 1));
}

// Record numbers that would write outside the records the header accounts for, or damage the
// deleted-record chain, are refused and change nothing.
struct BadNumber {
    const char* routine;
    std::int32_t record;
    std::uint16_t error;
};

class RecordRefusals : public Records, public ::testing::WithParamInterface<BadNumber> {};

TEST_P(RecordRefusals, ChangeNothing) {
    const BadNumber& c = GetParam();
    Add(1);
    Add(2);
    Add(3);
    Delete(3);
    BTCloseFileBlock(block_);
    const Bytes before = HostBytes("REC.DAT");
    block_ = Open("REC");
    if (std::string(c.routine) == "put") {
        BTPutRec(block_, c.record, Record(kLength, 9), false);
    } else {
        BTDeleteRec(block_, c.record);
    }
    EXPECT_FALSE(IsamOK);
    EXPECT_EQ(IsamError, c.error);
    BTCloseFileBlock(block_);
    EXPECT_EQ(HostBytes("REC.DAT"), before);
}

INSTANTIATE_TEST_SUITE_P(Numbers, RecordRefusals,
                         ::testing::Values(BadNumber{"put", 0, 10130}, BadNumber{"put", 4, 10130},
                                           BadNumber{"put", -1, 10130},
                                           BadNumber{"delete", 0, 10135},
                                           BadNumber{"delete", 4, 10135},
                                           BadNumber{"delete", -7, 10135},
                                           BadNumber{"delete", 3, 10135}));

// A record past those the header counts is a file defect (whatever named it is damaged), also
// where the file holds bytes there, as an undone add leaves them.
TEST_F(Records, ReadsPastTheRecordsFail) {
    Add(1);
    BTCloseFileBlock(block_);
    std::filesystem::resize_file(Host("REC.DAT"), 4 * kLength);
    block_ = Open("REC");
    std::vector<std::byte> data(kLength);
    for (std::int32_t n : {2, 3, 4}) {
        BTGetRec(block_, n, data, false);
        EXPECT_EQ(IsamError, kErrFileDefect) << n;
        BTGetRecLockTolerant(block_, n, data);
        EXPECT_EQ(IsamError, kErrFileDefect) << n;
    }
    BTGetRec(block_, -1, data, true);
    EXPECT_EQ(IsamError, kErrRead);
    BTGetRec(block_, 1, data, false);
    EXPECT_TRUE(IsamOK) << IsamError;
}

TEST_F(Records, ShortBuffersAreRefused) {
    Add(1);
    std::vector<std::byte> small(kLength - 1);
    std::int32_t n = 0;
    BTGetRec(block_, 1, small, false);
    EXPECT_EQ(IsamError, kErrFileDefect);
    BTGetRecLockTolerant(block_, 1, small);
    EXPECT_EQ(IsamError, kErrFileDefect);
    BTAddRec(block_, n, small);
    EXPECT_EQ(IsamError, kErrFileDefect);
    BTPutRec(block_, 1, small, false);
    EXPECT_EQ(IsamError, kErrFileDefect);
    // A larger buffer is fine; only the record length moves.
    std::vector<std::byte> large(kLength + 10, std::byte{0xEE});
    BTGetRec(block_, 1, large, false);
    EXPECT_TRUE(IsamOK);
    EXPECT_EQ(large[kLength - 1], std::byte{1});
    EXPECT_EQ(large[kLength], std::byte{0xEE});
}

// A damaged deleted-record chain is reported and nothing is written.
struct ChainDamage {
    const char* name;
    std::int32_t link;  // patched into record 2's first bytes
};

class DamagedChain : public Records, public ::testing::WithParamInterface<ChainDamage> {};

TEST_P(DamagedChain, IsReportedByTheNextAdd) {
    const ChainDamage& c = GetParam();
    Add(1);
    Add(2);
    Add(3);
    Delete(2);
    BTCloseFileBlock(block_);
    Bytes link(4);
    PutLE32(link, 0, c.link);
    PatchHostBytes("REC.DAT", 2 * kLength, link);
    const Bytes before = HostBytes("REC.DAT");
    block_ = Open("REC");
    std::int32_t n = 0;
    BTAddRec(block_, n, Record(kLength, 7));
    EXPECT_EQ(IsamError, kErrConsistency);
    Bytes now = HostBytes("REC.DAT");
    now[20] = 0;  // the update mark is the only byte written
    EXPECT_EQ(now, before);
}

INSTANTIATE_TEST_SUITE_P(Links, DamagedChain,
                         ::testing::Values(ChainDamage{"zero", 0},
                                           ChainDamage{"past_allocated", 4},
                                           ChainDamage{"negative", -5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Records, FailedWriteTakesTheNumberBack) {
    Add(1);
    Add(2);
    Delete(1);
    // The record write after the chain read.
    dos_.FailNext(2, dos::kWriteFault);
    std::int32_t n = 0;
    BTAddRec(block_, n, Record(kLength, 9));
    EXPECT_EQ(IsamError, kErrAccess);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(Add(3), 1);
    dos_.FailNext(1, dos::kWriteFault);
    BTAddRec(block_, n, Record(kLength, 9));
    EXPECT_EQ(IsamError, kErrAccess);
    EXPECT_EQ(Add(4), 3);
}

TEST_F(Records, LockTolerantReadGetsTheRecord) {
    Add(4);
    std::vector<std::byte> data(kLength);
    BTGetRecLockTolerant(block_, 1, data);
    EXPECT_TRUE(IsamOK);
    EXPECT_EQ(data, Record(kLength, 4));
}

// Another station's region lock over the record's first four bytes makes the read fail
// with a lock violation.
TEST_F(Records, LockTolerantReadSkipsALockedHead) {
    Add(4);
    BTCloseFileBlock(block_);
    block_ = nullptr;
    IsamFileBlock* block = nullptr;
    BTOpenFileBlock(block, "C:\\REC", true, false, false, false);
    ASSERT_TRUE(IsamOK);
    std::vector<std::byte> data(kLength, std::byte{0x55});
    dos_.FailNext(1, dos::kLockViolation);  // the read meets the lock
    BTGetRecLockTolerant(block, 1, data);
    EXPECT_FALSE(IsamOK);
    EXPECT_EQ(IsamError, kErrRecordLocked);
    EXPECT_EQ(IsamErrorClass(), 1);
    std::vector<std::byte> expected = Record(kLength, 4);
    std::fill(expected.begin(), expected.begin() + 4, std::byte{0x55});
    EXPECT_EQ(data, expected);
    // A plain read of a read-only block reports the lock as blocking, a retry class.
    dos_.FailNext(1, dos::kLockViolation);
    BTGetRec(block, 1, data, false);
    EXPECT_EQ(IsamError, kErrLockPrevents);
    EXPECT_EQ(IsamErrorClass(), 2);
    BTCloseFileBlock(block);
}

}  // namespace
}  // namespace ormb::isam
