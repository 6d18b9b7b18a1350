#include "platform/dos/buffered_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/platform/dos_fixture.h"

namespace ormb::dos {
namespace {

constexpr std::uint32_t kBlock = 64 * 1024;

class BufferedFileTest : public testing::DosDrive {
protected:
    Handle OpenFile(const std::string& content) {
        MakeFile("F.DAT", content);
        Handle handle = kNoHandle;
        EXPECT_EQ(Open("C:\\F.DAT", mode::kReadWrite, handle), kOk);
        return handle;
    }
};

class BufferedFileRoom : public BufferedFileTest, public ::testing::WithParamInterface<std::uint32_t> {};

// Random reads, writes (inside, across blocks, past the end, with gaps) and cuts against a plain
// model of the file, with room for only one or two blocks so that blocks are written out and
// read back all the time; after every flush the disk holds what the model holds.
TEST_P(BufferedFileRoom, HoldsWhatAPlainFileHolds) {
    std::mt19937 rng(7);
    std::string model(3 * kBlock + 123, '\0');
    for (char& c : model) c = static_cast<char>(rng());
    const Handle handle = OpenFile(model);
    BufferedFile file(handle, GetParam() * kBlock);
    ASSERT_EQ(file.Start(), kOk);
    for (int step = 0; step < 800; ++step) {
        SCOPED_TRACE(step);
        const std::uint32_t offset = rng() % (5 * kBlock);
        const std::uint32_t count = rng() % 3 == 0 ? rng() % (2 * kBlock) : rng() % 600;
        switch (rng() % 10) {
            case 0: {
                ASSERT_EQ(file.Flush(), kOk);
                ASSERT_EQ(HostContent("F.DAT"), model);
                break;
            }
            case 1: {
                if (rng() % 4 != 0) break;
                const std::uint32_t size = offset % (model.size() + 1);
                ASSERT_EQ(file.Truncate(size), kOk);
                model.resize(size);
                ASSERT_EQ(HostContent("F.DAT"), model);
                break;
            }
            case 2:
            case 3:
            case 4:
            case 5: {
                std::string bytes(count, '\0');
                for (char& c : bytes) c = static_cast<char>(rng());
                std::uint32_t done = 0;
                ASSERT_EQ(file.WriteAt(offset, bytes.data(), count, done), kOk);
                ASSERT_EQ(done, count);
                if (model.size() < offset + count) model.resize(offset + count, '\0');
                model.replace(offset, count, bytes);
                break;
            }
            default: {
                std::string bytes(count, '\x55');
                std::uint32_t done = 0;
                ASSERT_EQ(file.ReadAt(offset, bytes.data(), count, done), kOk);
                const std::string expected = offset < model.size() ? model.substr(offset, count) : "";
                ASSERT_EQ(done, expected.size());
                ASSERT_EQ(bytes.substr(0, done), expected);
            }
        }
        ASSERT_EQ(file.Size(), model.size());
    }
    ASSERT_EQ(file.Flush(), kOk);
    EXPECT_EQ(HostContent("F.DAT"), model);
    EXPECT_EQ(Close(handle), kOk);
}

INSTANTIATE_TEST_SUITE_P(Blocks, BufferedFileRoom, ::testing::Values(1u, 2u));

// Writes stay in the buffer until it is written out; the handle's own calls then see them.
TEST_F(BufferedFileTest, WritesReachTheFileWhenFlushed) {
    const Handle handle = OpenFile("abcdef");
    BufferedFile file(handle, kBlock);
    ASSERT_EQ(file.Start(), kOk);
    std::uint32_t done = 0;
    ASSERT_EQ(file.WriteAt(4, "XYZ", 3, done), kOk);
    EXPECT_EQ(HostContent("F.DAT"), "abcdef");
    EXPECT_EQ(file.Size(), 7u);
    ASSERT_EQ(file.Flush(), kOk);
    EXPECT_EQ(HostContent("F.DAT"), "abcdXYZ");
    EXPECT_EQ(Close(handle), kOk);
}

// A write the handle may not make fails when the buffer is written out, with the DOS error.
TEST_F(BufferedFileTest, AFailedWriteOutAnswersTheDosError) {
    MakeFile("F.DAT", "abc");
    Handle handle = kNoHandle;
    ASSERT_EQ(Open("C:\\F.DAT", mode::kRead, handle), kOk);
    BufferedFile file(handle, kBlock);
    ASSERT_EQ(file.Start(), kOk);
    std::uint32_t done = 0;
    ASSERT_EQ(file.WriteAt(0, "x", 1, done), kOk);
    EXPECT_EQ(file.Flush(), kAccessDenied);
    EXPECT_EQ(HostContent("F.DAT"), "abc");
    EXPECT_EQ(Close(handle), kOk);
}

}  // namespace
}  // namespace ormb::dos
