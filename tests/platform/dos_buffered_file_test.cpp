#include "platform/dos/buffered_file.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/dos_fixture.h"

namespace ormb::dos {
namespace {

constexpr std::uint32_t kBlock = 64 * 1024;

// A system call that takes room on disk, and which of its arguments say where and how much.
struct RoomCall {
    int number;
    int offset;
    int count;  // -1: not an argument (pwritev's is in its vectors), taken as one byte
};
constexpr RoomCall kFallocate{SYS_fallocate, 2, 3};
constexpr RoomCall kPwrite{SYS_pwrite64, 3, 2};
constexpr RoomCall kPwritev{SYS_pwritev, 3, -1};

// Installs a filter on this process's system calls, for the rest of its life (a forked child's):
// each of `calls` that reaches past byte `room` of its file fails with `error`. The ranges end
// below 4 GB, so only the arguments' low words are read.
bool FailRoomPast(std::uint32_t room, int error, std::initializer_list<RoomCall> calls) {
    static_assert(std::endian::native == std::endian::little, "an argument's low word comes first");
    const auto load_argument = [](int n) -> sock_filter {
        return BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                        static_cast<std::uint32_t>(offsetof(seccomp_data, args) + n * sizeof(std::uint64_t)));
    };
    const sock_filter load_one = BPF_STMT(BPF_LD | BPF_W | BPF_IMM, 1);
    std::vector<sock_filter> filter{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    for (const RoomCall& call : calls) {
        const sock_filter checks[] = {
            // Where the call's range ends, then whether that is past the room.
            load_argument(call.offset),
            BPF_STMT(BPF_MISC | BPF_TAX, 0),
            call.count < 0 ? load_one : load_argument(call.count),
            BPF_STMT(BPF_ALU | BPF_ADD | BPF_X, 0),
            BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, room, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(error)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call.number), 0,
                                  static_cast<std::uint8_t>(std::size(checks))));
        filter.insert(filter.end(), std::begin(checks), std::end(checks));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The disk fills up: no file takes room past its first `room` bytes, a whole number of blocks,
// which no write-out of a buffered file crosses (a write that starts before them fits in them).
bool FillDisk(std::uint32_t room) { return FailRoomPast(room, ENOSPC, {kFallocate, kPwrite, kPwritev}); }

class BufferedFileTest : public testing::DosDrive {
protected:
    Handle OpenFile(const std::string& content, const std::string& name = "F.DAT") {
        MakeFile(name, content);
        Handle handle = kNoHandle;
        EXPECT_EQ(Open("C:\\" + name, mode::kReadWrite, handle), kOk);
        return handle;
    }
    // The bytes of room on disk the host file has taken.
    std::uint32_t RoomTaken(const std::string& relative) const {
        struct stat st {};
        return ::stat(Host(relative).c_str(), &st) == 0 ? static_cast<std::uint32_t>(st.st_blocks * 512) : 0;
    }
    // Whether the host file has its room on disk for every byte, as a file written whole has.
    bool HasItsRoom(const std::string& relative) const {
        return RoomTaken(relative) >= std::filesystem::file_size(Host(relative));
    }
    // The host file's bytes, read at once (HostContent reads a byte at a time).
    std::string OnDisk(const std::string& relative) const {
        std::string bytes(std::filesystem::file_size(Host(relative)), '\0');
        std::ifstream(Host(relative), std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }
    // Leaves the memory of blocks let go full of 0xEE, so that the next files' blocks start with
    // it and any byte that a block does not hold but reads shows.
    void SoilBlockMemory() {
        const Handle handle = OpenFile("", "SOIL.DAT");
        {
            BufferedFile soil(handle, 32 * kBlock);
            ASSERT_EQ(soil.Start(), kOk);
            const std::string junk(32 * kBlock, '\xEE');
            std::uint32_t done = 0;
            for (std::uint32_t at = 0; at < junk.size(); at += 3 * kBlock) {
                ASSERT_EQ(soil.WriteAt(at + 1, junk.data(), 1000, done), kOk);  // blocks held at random
            }
            ASSERT_EQ(soil.WriteAt(0, junk.data(), static_cast<std::uint32_t>(junk.size()), done), kOk);
        }
        EXPECT_EQ(Close(handle), kOk);
    }
};

class BufferedFileRoom : public BufferedFileTest, public ::testing::WithParamInterface<std::uint32_t> {};

// Random reads, writes of bytes and of zeros (inside, across blocks, past the end, with gaps)
// and cuts against a plain model of the file, with room for only one or two blocks so that
// blocks are written out and read back all the time; after every flush the disk holds what the
// model holds, with room for all of it.
TEST_P(BufferedFileRoom, HoldsWhatAPlainFileHolds) {
    SoilBlockMemory();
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
                ASSERT_TRUE(HasItsRoom("F.DAT"));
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
                // Zeros now and then, as the engine writes new rows.
                const bool zeros = rng() % 4 == 0;
                std::string bytes(count, '\0');
                if (!zeros) {
                    for (char& c : bytes) c = static_cast<char>(rng());
                }
                std::uint32_t done = 0;
                ASSERT_EQ(zeros ? file.WriteZeros(offset, count, done) : file.WriteAt(offset, bytes.data(), count, done),
                          kOk);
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

class BufferedFileMix : public BufferedFileTest, public ::testing::WithParamInterface<std::uint32_t> {};

// A seeded mix as the conversions make it: runs of records written or read in order (whose
// blocks are written out and let go as the run passes them), reads of the
// blocks just let go, random transfers, flushes and cuts, against a plain model of the file;
// every read and, after each flush and at the end, the file on disk hold what the model holds.
TEST_P(BufferedFileMix, ReadsWhatWasWrittenAndTheDiskHoldsItAfterEachFlush) {
    std::mt19937 rng(21 + GetParam());
    std::string model;
    const Handle handle = OpenFile(model);
    BufferedFile file(handle, GetParam() * kBlock);
    ASSERT_EQ(file.Start(), kOk);
    // Each write's bytes differ from every earlier write's at the same place.
    std::uint32_t writes = 0;
    const auto bytes_of = [&](std::uint32_t count) {
        std::string bytes(count, '\0');
        ++writes;
        for (std::uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(writes * 7 + i / 251);
        return bytes;
    };
    const auto write = [&](std::uint32_t at, const std::string& bytes) {
        std::uint32_t done = 0;
        ASSERT_EQ(file.WriteAt(at, bytes.data(), static_cast<std::uint32_t>(bytes.size()), done), kOk);
        ASSERT_EQ(done, bytes.size());
        if (model.size() < at + bytes.size()) model.resize(at + bytes.size(), '\0');
        model.replace(at, bytes.size(), bytes);
    };
    const auto read = [&](std::uint32_t at, std::uint32_t count) {
        std::string bytes(count, '\x55');
        std::uint32_t done = 0;
        ASSERT_EQ(file.ReadAt(at, bytes.data(), count, done), kOk);
        const std::string expected = at < model.size() ? model.substr(at, count) : "";
        ASSERT_EQ(done, expected.size());
        ASSERT_TRUE(bytes.substr(0, done) == expected) << "at " << at << " count " << count;
    };
    for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE(step);
        const auto end = static_cast<std::uint32_t>(model.size());
        switch (rng() % 8) {
            case 0:
            case 1: {
                // Records written in order, from the end or over what the file holds; then the
                // blocks the run let go are read back.
                std::uint32_t at = rng() % 2 == 0 && end < 24 * kBlock ? end : (end > 0 ? rng() % end : 0);
                const std::uint32_t from = at;
                const std::uint32_t record = 100 + rng() % 3000;
                for (std::uint32_t left = (1 + rng() % 5) * kBlock; left >= record; left -= record, at += record) {
                    ASSERT_NO_FATAL_FAILURE(write(at, bytes_of(record)));
                }
                ASSERT_NO_FATAL_FAILURE(read(from, at - from));
                break;
            }
            case 2: {
                // Records read in order; then, now and then, the block after them is written
                // whole (taken without a read), and read back once other blocks came between.
                std::uint32_t at = end > 0 ? rng() % end : 0;
                const std::uint32_t record = 100 + rng() % 3000;
                for (std::uint32_t left = (1 + rng() % 5) * kBlock; left >= record; left -= record, at += record) {
                    ASSERT_NO_FATAL_FAILURE(read(at, record));
                }
                if (rng() % 2 == 0) {
                    const std::uint32_t next = (at / kBlock + 1) * kBlock;
                    ASSERT_NO_FATAL_FAILURE(write(next, bytes_of(kBlock)));
                    ASSERT_NO_FATAL_FAILURE(read(rng() % (end + kBlock), 1000));
                    ASSERT_NO_FATAL_FAILURE(read(next, kBlock));
                }
                break;
            }
            case 3:
            case 4: {
                // Now and then a whole block, which the file takes without reading it.
                if (rng() % 4 == 0) {
                    ASSERT_NO_FATAL_FAILURE(write(rng() % (end / kBlock + 2) * kBlock, bytes_of(kBlock)));
                    break;
                }
                const std::uint32_t at = rng() % (end + 2 * kBlock);
                ASSERT_NO_FATAL_FAILURE(write(at, bytes_of(rng() % 3 == 0 ? rng() % (2 * kBlock) : rng() % 600)));
                break;
            }
            case 5: {
                ASSERT_NO_FATAL_FAILURE(read(rng() % (end + kBlock), rng() % (2 * kBlock)));
                break;
            }
            case 6: {
                ASSERT_EQ(file.Flush(), kOk);
                ASSERT_TRUE(OnDisk("F.DAT") == model);
                break;
            }
            default: {
                if (rng() % 3 != 0) break;
                const std::uint32_t size = end > 0 ? rng() % end : 0;
                ASSERT_EQ(file.Truncate(size), kOk);
                model.resize(size);
                ASSERT_TRUE(OnDisk("F.DAT") == model);
            }
        }
        ASSERT_EQ(file.Size(), model.size());
    }
    ASSERT_EQ(file.Flush(), kOk);
    EXPECT_TRUE(OnDisk("F.DAT") == model);
    EXPECT_EQ(Close(handle), kOk);
}

INSTANTIATE_TEST_SUITE_P(Blocks, BufferedFileMix, ::testing::Values(1u, 2u, 16u));

// Zeros written where the file holds nothing store nothing, yet every byte reads back as
// written, before and after the file is written out, and the file on disk has its room for all
// of it; with room for one block (written out and read back all the time) and for many.
TEST_F(BufferedFileTest, ZerosReadBackAndHaveTheirRoom) {
    struct Step {
        enum { kBytes, kZeros, kCut, kFlush } what;
        std::uint32_t offset = 0;
        std::uint32_t count = 0;
        char fill = 0;
    };
    struct Case {
        const char* what;
        std::string initial;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"zeros past the end", "",
         {{Step::kBytes, 0, 6, 'h'}, {Step::kZeros, 6, 3 * kBlock + 100}}},
        {"records in rows of zeros past the end, across pieces", std::string(100, 'i'),
         {{Step::kZeros, 100, 8840}, {Step::kBytes, 3100, 1444, 'p'}, {Step::kZeros, 8940, 8840},
          {Step::kBytes, 15940, 1444, 'q'}, {Step::kZeros, 17780, 2 * kBlock}, {Step::kBytes, kBlock + 5, 3, 'r'}}},
        {"zeros over bytes the buffer holds", "",
         {{Step::kBytes, 0, 3 * kBlock, 'a'}, {Step::kZeros, 10, 20}, {Step::kZeros, 4000, 200},
          {Step::kZeros, 8192, 4096}, {Step::kZeros, kBlock - 50, 100}, {Step::kBytes, 8292, 10, 'b'},
          {Step::kZeros, 12288, 1}, {Step::kZeros, 16383, 1}}},
        {"zeros over bytes only the disk holds", std::string(3 * kBlock, 'd'),
         {{Step::kZeros, 5000, 70000}, {Step::kZeros, 3 * kBlock - 10, 20}}},
        {"bytes past a gap after zeros", "",
         {{Step::kZeros, 0, 100}, {Step::kBytes, 2 * kBlock + 5, 10, 'g'}}},
        {"a cut into zeros, then bytes past the end", std::string(1000, 'x'),
         {{Step::kZeros, 1000, 2 * kBlock}, {Step::kCut, kBlock + 7}, {Step::kBytes, 2 * kBlock, 3, 'z'}}},
        {"zeros and bytes around flushes", "",
         {{Step::kZeros, 0, 2 * kBlock}, {Step::kFlush}, {Step::kBytes, kBlock + 1, 5, 'f'}, {Step::kZeros, kBlock, 3},
          {Step::kFlush}, {Step::kZeros, 3 * kBlock, 10}}},
    };
    for (const std::uint32_t blocks : {1u, 16u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", blocks " + std::to_string(blocks));
            SoilBlockMemory();
            std::string model = c.initial;
            const Handle handle = OpenFile(model);
            BufferedFile file(handle, blocks * kBlock);
            ASSERT_EQ(file.Start(), kOk);
            for (const Step& step : c.steps) {
                std::uint32_t done = 0;
                const std::string bytes(step.count, step.fill);
                switch (step.what) {
                    case Step::kBytes: ASSERT_EQ(file.WriteAt(step.offset, bytes.data(), step.count, done), kOk); break;
                    case Step::kZeros: ASSERT_EQ(file.WriteZeros(step.offset, step.count, done), kOk); break;
                    case Step::kCut: ASSERT_EQ(file.Truncate(step.offset), kOk); break;
                    case Step::kFlush: ASSERT_EQ(file.Flush(), kOk); break;
                }
                if (step.what == Step::kCut) {
                    model.resize(step.offset);
                } else if (step.what != Step::kFlush) {
                    ASSERT_EQ(done, step.count);
                    if (model.size() < step.offset + step.count) model.resize(step.offset + step.count, '\0');
                    model.replace(step.offset, step.count, bytes);
                }
            }
            const auto read_all = [&] {
                std::string all(model.size() + 10, '\x55');
                std::uint32_t done = 0;
                EXPECT_EQ(file.ReadAt(0, all.data(), static_cast<std::uint32_t>(all.size()), done), kOk);
                all.resize(done);
                return all;
            };
            EXPECT_EQ(file.Size(), model.size());
            EXPECT_TRUE(read_all() == model);
            ASSERT_EQ(file.Flush(), kOk);
            EXPECT_TRUE(HostContent("F.DAT") == model);
            EXPECT_TRUE(HasItsRoom("F.DAT"));
            EXPECT_TRUE(read_all() == model);
            EXPECT_EQ(Close(handle), kOk);
        }
    }
}

// On a disk that fills up (here a filter on a child's system calls), a write-out that finds no
// room, past what was reserved or in a hole of the file, answers kWriteFault, and the room a
// flush reserved for zeros stays there for later writes into them, however full the disk is by
// then. A cut needs no room for what it cuts away; a file a cut lengthens takes its room.
TEST_F(BufferedFileTest, AFullDiskShowsAsAWriteFaultAndReservedRoomStays) {
    const std::string chunk(kBlock, 'r');
    struct Case {
        const char* what;
        std::uint32_t hole;  // the file as opened: this many bytes without room on disk
        std::function<bool(BufferedFile&)> run;  // whether it went as it should
    };
    const Case cases[] = {
        {"zeros past the room, flushed", 0,
         [&](BufferedFile& file) {
             std::uint32_t done = 0;
             return FillDisk(4 * kBlock) && file.WriteZeros(0, 8 * kBlock, done) == kOk && file.Flush() == kWriteFault;
         }},
        {"bytes past the room, written out as the writes move on or flushed", 0,
         [&](BufferedFile& file) {
             if (!FillDisk(4 * kBlock)) return false;
             std::uint16_t first_error = kOk;
             std::uint32_t done = 0;
             for (std::uint32_t n = 0; n < 8 && first_error == kOk; ++n) {
                 first_error = file.WriteAt(n * kBlock, chunk.data(), kBlock, done);
             }
             if (first_error == kOk) first_error = file.Flush();
             return first_error == kWriteFault;
         }},
        {"bytes into zeros flushed before the disk filled", 0,
         [&](BufferedFile& file) {
             std::uint32_t done = 0;
             return file.WriteZeros(0, 2 * kBlock, done) == kOk && file.Flush() == kOk &&
                    FillDisk(RoomTaken("F.DAT")) && file.WriteAt(0, chunk.data(), kBlock, done) == kOk &&
                    file.WriteAt(kBlock, chunk.data(), kBlock, done) == kOk && file.Flush() == kOk &&
                    HostContent("F.DAT") == chunk + chunk;
         }},
        {"bytes and zeros cut away on a full disk", 0,
         [&](BufferedFile& file) {
             std::uint32_t done = 0;
             return file.WriteAt(0, chunk.data(), kBlock, done) == kOk &&
                    file.WriteZeros(kBlock, 6 * kBlock, done) == kOk && FillDisk(0) && file.Truncate(10) == kWriteFault &&
                    file.Truncate(0) == kOk && file.Flush() == kOk && HostContent("F.DAT").empty();
         }},
        {"a file the cut lengthens, with its room", 0,
         [&](BufferedFile& file) {
             std::uint32_t done = 0;
             std::string read(100, 'x');
             return file.WriteAt(0, "head", 4, done) == kOk && file.Truncate(3 * kBlock) == kOk &&
                    HasItsRoom("F.DAT") && file.ReadAt(2 * kBlock, read.data(), 100, done) == kOk &&
                    read == std::string(100, '\0') && HostContent("F.DAT") == "head" + std::string(3 * kBlock - 4, '\0');
         }},
        {"bytes into a hole the file had when opened", 2 * kBlock,
         [&](BufferedFile& file) {
             std::uint32_t done = 0;
             return FillDisk(0) && file.WriteAt(100, chunk.data(), 1000, done) == kOk && file.Flush() == kWriteFault;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeFile("F.DAT", "");
        std::filesystem::resize_file(Host("F.DAT"), c.hole);
        EXPECT_EQ(InChild([&] {
                      Handle handle = kNoHandle;
                      if (Open("C:\\F.DAT", mode::kReadWrite, handle) != kOk) return 1;
                      bool passed = false;
                      {
                          BufferedFile file(handle, 16 * kBlock);
                          passed = file.Start() == kOk && c.run(file);
                      }
                      return Close(handle) == kOk && passed ? 0 : 2;
                  }),
                  0);
    }
}

// Where the file system cannot reserve room (fallocate refused, here by a filter on this child's
// system calls), the zeros past the file's end are written instead.
TEST_F(BufferedFileTest, ZerosAreWrittenWhereRoomCannotBeReserved) {
    MakeFile("F.DAT", "head");
    const int failed = InChild([&] {
        if (!FailRoomPast(0, EOPNOTSUPP, {kFallocate})) return 1;
        Handle handle = kNoHandle;
        if (Open("C:\\F.DAT", mode::kReadWrite, handle) != kOk) return 2;
        BufferedFile file(handle, 4 * kBlock);
        std::uint32_t done = 0;
        if (file.Start() != kOk || file.WriteZeros(4, 3 * kBlock, done) != kOk || file.WriteAt(kBlock, "x", 1, done) ||
            file.Flush() != kOk) {
            return 3;
        }
        return Close(handle) == kOk ? 0 : 4;
    });
    ASSERT_EQ(failed, 0);
    std::string expected = "head" + std::string(3 * kBlock, '\0');
    expected[kBlock] = 'x';
    EXPECT_TRUE(HostContent("F.DAT") == expected);
    EXPECT_TRUE(HasItsRoom("F.DAT"));
}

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

// Writes in order reach the file as they move past a block, all but the first block, which
// holds the header; once a block let go is wanted again, the file holds its blocks.
TEST_F(BufferedFileTest, ABlockWrittenInOrderIsWrittenOutOnceTheWritesMovePastIt) {
    const Handle handle = OpenFile("");
    BufferedFile file(handle, 16 * kBlock);
    ASSERT_EQ(file.Start(), kOk);
    std::string model;
    std::uint32_t done = 0;
    const auto write = [&](std::uint32_t at, const std::string& bytes) {
        ASSERT_EQ(file.WriteAt(at, bytes.data(), static_cast<std::uint32_t>(bytes.size()), done), kOk);
        if (model.size() < at + bytes.size()) model.resize(at + bytes.size(), '\0');
        model.replace(at, bytes.size(), bytes);
    };
    const auto append = [&](std::uint32_t blocks) {
        for (std::uint32_t record = 0; record <= blocks * kBlock / 1000; ++record) {
            const auto at = static_cast<std::uint32_t>(model.size());
            write(at, std::string(1000, '\0'));  // a new slot, then its record
            write(at, std::string(1000, static_cast<char>('a' + record % 26)));
        }
    };
    write(0, "header");
    append(4);
    // Blocks 1 and 2 are written; the first and the last two are held.
    const std::string on_disk = HostContent("F.DAT");
    ASSERT_EQ(on_disk.size(), 3 * kBlock);
    EXPECT_TRUE(on_disk.substr(kBlock) == model.substr(kBlock, 2 * kBlock));
    EXPECT_EQ(on_disk.substr(0, 6), std::string(6, '\0'));

    write(kBlock + 10, "again");  // wanted again: from now on held
    append(2);
    EXPECT_EQ(HostContent("F.DAT").size(), 3 * kBlock);
    ASSERT_EQ(file.Flush(), kOk);
    EXPECT_TRUE(HostContent("F.DAT") == model);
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
    // So does the write that moves past blocks written in order.
    BufferedFile in_order(handle, 8 * kBlock);
    ASSERT_EQ(in_order.Start(), kOk);
    const std::string block(kBlock, 'x');
    ASSERT_EQ(in_order.WriteAt(kBlock, block.data(), kBlock, done), kOk);
    ASSERT_EQ(in_order.WriteAt(2 * kBlock, block.data(), kBlock, done), kOk);
    EXPECT_EQ(in_order.WriteAt(3 * kBlock, "y", 1, done), kAccessDenied);
    EXPECT_EQ(HostContent("F.DAT"), "abc");
    EXPECT_EQ(Close(handle), kOk);
}

// A process forked while the thread beside the program maps block memory gets a working copy:
// its own buffered files write and read back, and it ends, with no wait for a lock held at the
// fork or for a thread it does not have.
TEST_F(BufferedFileTest, AChildForkedWhileTheHelperWorksUsesBufferedFiles) {
    const Handle held_handle = OpenFile("", "HELD.DAT");
    const Handle order_handle = OpenFile("", "ORDER.DAT");
    BufferedFile held(held_handle, 1024 * kBlock);
    BufferedFile in_order(order_handle, 16 * kBlock);
    ASSERT_EQ(held.Start(), kOk);
    ASSERT_EQ(in_order.Start(), kOk);
    const std::string chunk(kBlock, 'o');
    std::uint32_t done = 0;
    std::vector<std::unique_ptr<ormb::testing::ChildProcess>> children;
    for (std::uint32_t round = 0; round < 8; ++round) {
        // New blocks held, past the memory kept, so that the next chunk is mapped, and blocks
        // written in order, let go to be written out; the fork comes at once.
        for (std::uint32_t n = 0; n < 40; ++n) {
            ASSERT_EQ(held.WriteAt((round * 40 + n) * kBlock, "h", 1, done), kOk);
        }
        for (std::uint32_t n = 0; n < 8; ++n) {
            ASSERT_EQ(in_order.WriteAt((round * 8 + n) * kBlock, chunk.data(), kBlock, done), kOk);
        }
        children.push_back(std::make_unique<ormb::testing::ChildProcess>([this, round](ormb::testing::ChildProcess&) {
            const std::string name = "CHILD" + std::to_string(round) + ".DAT";
            MakeFile(name, "");
            Handle handle = kNoHandle;
            if (Open("C:\\" + name, mode::kReadWrite, handle) != kOk) return 1;
            std::string model(40 * kBlock, '\0');
            for (std::size_t at = 0; at < model.size(); ++at) model[at] = static_cast<char>(at * 7 + round);
            bool same = false;
            {
                // Written from the end, so that every block stays held and needs new memory.
                BufferedFile file(handle, 64 * kBlock);
                std::uint32_t n = 0;
                bool written = file.Start() == kOk;
                for (std::uint32_t block = 40; block-- > 0 && written;) {
                    written = file.WriteAt(block * kBlock, model.data() + block * kBlock, kBlock, n) == kOk;
                }
                std::string back(model.size(), '\0');
                same = written && file.WriteAt(3, "xyz", 3, n) == kOk && file.Flush() == kOk &&
                       file.ReadAt(0, back.data(), static_cast<std::uint32_t>(back.size()), n) == kOk &&
                       back == model.replace(3, 3, "xyz") && HostContent(name) == model;
            }
            return Close(handle) == kOk && same ? 0 : 2;
        }));
        ASSERT_TRUE(children.back()->started());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (std::size_t round = 0; round < children.size(); ++round) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        EXPECT_EQ(children[round]->WaitWithin(left), 0) << "child " << round;
    }
    ASSERT_EQ(in_order.Flush(), kOk);
    EXPECT_TRUE(HostContent("ORDER.DAT") == std::string(64 * kBlock, 'o'));
    EXPECT_EQ(Close(order_handle), kOk);
    EXPECT_EQ(Close(held_handle), kOk);
}

}  // namespace
}  // namespace ormb::dos
