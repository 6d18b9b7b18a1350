// A temporary directory mapped as drive C with the engine started on it, and a DOS entry that
// counts the engine's calls and can fail a chosen one.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "isam/dos_file.h"
#include "isam/integrity.h"
#include "isam/isam.h"
#include "platform/dos/dos.h"
#include "platform/runtime/heap.h"
#include "tests/platform/dos_fixture.h"

namespace ormb::isam::testing {

using Bytes = std::vector<std::uint8_t>;

// Counts reads and writes per handle and fails the nth call of any kind with a DOS error.
class WatchingDos : public DosEntry {
public:
    // Numbers the calls that reach Failing, whatever their kind; it is never reset, since fail_at
    // is measured against it.
    int calls = 0;
    int reads = 0;
    int writes = 0;
    int commits = 0;
    // The byte counts asked for, in call order, not those actually read.
    std::vector<std::uint32_t> read_sizes;
    int fail_at = 0;  // 1 = the next call
    std::uint16_t fail_error = 0;
    // Fails every commit while it is set, unlike fail_at, which strikes once.
    bool fail_commit = false;
    bool fail_duplicate = false;

    // A failed call never reaches DosEntry, so nothing changes on the drive and `handle` keeps its
    // old value. The other overrides work in the same way.
    std::uint16_t Create(std::string_view path, Creating creating, dos::Handle& handle) override {
        return Failing() ? fail_error : DosEntry::Create(path, creating, handle);
    }
    std::uint16_t Open(std::string_view path, std::uint8_t mode, dos::Handle& handle) override {
        return Failing() ? fail_error : DosEntry::Open(path, mode, handle);
    }
    std::uint16_t Close(dos::Handle handle) override {
        return Failing() ? fail_error : DosEntry::Close(handle);
    }
    std::uint16_t Delete(std::string_view path) override {
        return Failing() ? fail_error : DosEntry::Delete(path);
    }
    std::uint16_t Seek(dos::Handle handle, std::int32_t offset, dos::SeekOrigin origin,
                       std::uint32_t& position) override {
        return Failing() ? fail_error : DosEntry::Seek(handle, offset, origin, position);
    }
    std::uint16_t ReadAt(dos::Handle handle, std::uint32_t offset, void* buffer,
                         std::uint32_t count, std::uint32_t& done) override {
        // Counted before the failure check, so a read that is made to fail is included.
        ++reads;
        read_sizes.push_back(count);
        return Failing() ? fail_error : DosEntry::ReadAt(handle, offset, buffer, count, done);
    }
    std::uint16_t WriteAt(dos::Handle handle, std::uint32_t offset, const void* buffer,
                          std::uint32_t count, std::uint32_t& done) override {
        ++writes;
        return Failing() ? fail_error : DosEntry::WriteAt(handle, offset, buffer, count, done);
    }
    std::uint16_t Commit(dos::Handle handle) override {
        ++commits;
        // Returns before Failing, so such a commit adds to `commits` but not to `calls`, and does
        // not use up a planned failure.
        if (fail_commit) return dos::kInvalidFunction;
        return Failing() ? fail_error : DosEntry::Commit(handle);
    }
    std::uint16_t Duplicate(dos::Handle handle, dos::Handle& copy) override {
        if (fail_duplicate) return dos::kTooManyOpenFiles;
        return Failing() ? fail_error : DosEntry::Duplicate(handle, copy);
    }

    // Turns a relative number into an absolute one: after 10 calls, FailNext(1, e) sets fail_at to
    // 11, and the next call fails with e. Later calls pass again, since the count has moved on.
    void FailNext(int nth, std::uint16_t error) {
        fail_at = calls + nth;
        fail_error = error;
    }
    // Leaves `calls` and fail_at alone, so a failure already planned still strikes at the right
    // call.
    void ResetCounts() {
        reads = writes = commits = 0;
        read_sizes.clear();
    }

private:
    bool Failing() { return ++calls == fail_at; }
};

// Puts dos_ between the engine and the drive but does not start the engine, for tests that examine
// the start itself.
class DriveTest : public dos::testing::DosDrive {
protected:
    void SetUp() override {
        DosDrive::SetUp();
        // Comes after the drive is set up and before any engine call, so dos_ sees them all.
        SetDosEntry(&dos_);
    }

    void TearDown() override {
        // Detached first, because dos_ is a member and ends with the fixture.
        SetDosEntry(nullptr);
        rt::SetHeapBudget(0);
        DosDrive::TearDown();
    }

    // A missing file gives an empty vector just like an empty file; use HostExists to tell them
    // apart.
    Bytes HostBytes(const std::string& name) const {
        std::ifstream in(Host(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    void WriteHostBytes(const std::string& name, const Bytes& bytes) const {
        std::ofstream out(Host(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    // Patches bytes of a file in place.
    void PatchHostBytes(const std::string& name, std::size_t offset, const Bytes& bytes) const {
        // Opening for both reading and writing keeps the existing content and does not create a
        // missing file. The stream closes on return, so the engine then sees the new bytes.
        std::fstream f(Host(name), std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>(offset));
        f.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }

    bool HostExists(const std::string& name) const { return std::filesystem::exists(Host(name)); }

    WatchingDos dos_;
};

// The drive with the engine started single-user.
class EngineTest : public DriveTest {
protected:
    // The budget has to be set before InitIsam. If the start fails, the assertion ends the test
    // before its body runs.
    void SetUp() override {
        DriveTest::SetUp();
        rt::SetHeapBudget(1 << 20);
        ASSERT_GT(InitIsam(kSingleUser, 0, 0), 0);
    }

    // The order matters: closing still writes through dos_ to the drive, so both must last until
    // the engine has stopped. It also cleans up after tests that end with blocks open.
    void TearDown() override {
        BTCloseAllFileBlocks();
        ExitIsam();
        DriveTest::TearDown();
    }

    // Entries that are not given stay zero. The list must not be longer than the descriptor, as
    // the copy does not check.
    static IsamKeyDescr Keys(std::initializer_list<IsamKeyEntry> entries) {
        IsamKeyDescr keys{};
        std::copy(entries.begin(), entries.end(), keys.begin());
        return keys;
    }

    // Creates and opens a file block, failing the test on any error.
    IsamFileBlock* CreateAndOpen(const std::string& name, std::int32_t record_length,
                                 std::initializer_list<IsamKeyEntry> entries) {
        // The index count comes from the list, so it always matches the descriptor.
        BTCreateFileBlock("C:\\" + name, record_length, static_cast<std::uint16_t>(entries.size()),
                          Keys(entries));
        EXPECT_TRUE(IsamOK) << IsamError;
        return Open(name);
    }

    IsamFileBlock* Open(const std::string& name) {
        IsamFileBlock* block = nullptr;
        BTOpenFileBlock(block, "C:\\" + name, false, false, false, false);
        // ASSERT cannot be used in a function that returns a value, so after a failure the test
        // goes on with whatever pointer the open left.
        EXPECT_TRUE(IsamOK) << IsamError;
        return block;
    }
};

// A record of `length` bytes filled with `fill`.
inline std::vector<std::byte> Record(std::size_t length, std::uint8_t fill) {
    return std::vector<std::byte>(length, std::byte{fill});
}

inline void PutLE32(Bytes& b, std::size_t offset, std::int32_t v) {
    // The value is made unsigned before the shift, so a negative one gives its two's complement
    // bytes: -1 becomes four bytes of FF. The buffer must already reach offset + 4.
    for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
}

inline std::int32_t LE32(const Bytes& b, std::size_t offset) {
    std::uint32_t v = 0;
    // Starts at the highest byte and shifts it up, undoing PutLE32 on a host of any byte order.
    for (int i = 3; i >= 0; --i) v = (v << 8) | b[offset + i];
    return static_cast<std::int32_t>(v);
}

}  // namespace ormb::isam::testing
