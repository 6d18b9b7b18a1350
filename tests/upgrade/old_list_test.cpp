#include "upgrade/old_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/upgrade/drive_fixture.h"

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

}  // namespace
}  // namespace ormb::upgrade
