/*
 * Checks what the engine leaves on disk when file blocks are created, opened, changed and closed.
 * The expected headers are built byte by byte with DataHeader and IndexHeaderBytes, laid into
 * zeroed buffers with Place and compared with whole files, so a wrong field, padding byte or file
 * size shows up. Parameterised suites cover the layouts of new files, arguments that create
 * refuses, damaged headers that open refuses, and leftover dialog files. The remaining tests
 * follow the update mark at byte 20 of the data file: the first change sets it and a successful
 * close clears it. A mark found at open means that the last writer never finished.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "isam/isam.h"
#include "isam_fixture.h"
#include "tests/platform/child_process.h"

namespace ormb::isam {
namespace {

using testing::Bytes;
using testing::EngineTest;
using testing::LE32;
using testing::PutLE32;

// The data file header as bytes.
Bytes DataHeader(std::int32_t first_free, std::int32_t deleted, std::int32_t allocated,
                 std::int32_t length, std::int32_t indexes, std::uint8_t mark) {
    // Five four-byte fields fill bytes 0 to 19, so the mark is the last byte of the 21. The damage
    // cases below patch these same offsets, for example 16 for the index count.
    Bytes b(21);
    PutLE32(b, 0, first_free);
    PutLE32(b, 4, deleted);
    PutLE32(b, 8, allocated);
    PutLE32(b, 12, length);
    PutLE32(b, 16, indexes);
    b[20] = mark;
    return b;
}

// Each index begins with this header on a page of its own. The flag at 20 and the zero at 21 push
// the key count to offset 22, which is not a multiple of four, so a padded struct could not stand
// in for these bytes.
Bytes IndexHeaderBytes(std::int32_t first_free, std::int32_t free_pages, std::int32_t allocated,
                       std::int32_t page_size, std::int32_t root, std::uint8_t dups,
                       std::int32_t keys) {
    Bytes b(26);
    PutLE32(b, 0, first_free);
    PutLE32(b, 4, free_pages);
    PutLE32(b, 8, allocated);
    PutLE32(b, 12, page_size);
    PutLE32(b, 16, root);
    b[20] = dups;
    b[21] = 0;
    PutLE32(b, 22, keys);
    return b;
}

// Overwrites bytes in place and never grows the file, so the caller must size `file` to hold
// offset plus the whole part beforehand.
void Place(Bytes& file, std::size_t offset, const Bytes& part) {
    std::copy(part.begin(), part.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
}

// The number of entries in `keys` is also the number of indexes passed to create, so an empty list
// asks for a data file alone.
struct LayoutCase {
    std::int32_t record_length;
    std::vector<IsamKeyEntry> keys;
};

class NewFiles : public EngineTest, public ::testing::WithParamInterface<LayoutCase> {};

// Builds both files independently from the case and compares them whole.
TEST_P(NewFiles, HaveTheLayoutBytes) {
    const LayoutCase& c = GetParam();
    IsamKeyDescr keys{};
    std::copy(c.keys.begin(), c.keys.end(), keys.begin());
    // Entries past the number of indexes are ignored.
    if (c.keys.size() < keys.size()) keys[c.keys.size()] = IsamKeyEntry{99, 7};
    const auto k = static_cast<std::uint16_t>(c.keys.size());
    BTCreateFileBlock("C:\\NEW", c.record_length, k, keys);
    ASSERT_TRUE(IsamOK) << IsamError;

    // The header takes the place of record 0, so a new data file is exactly one record long. With
    // a length of 30, nine zero bytes follow the 21 header bytes.
    Bytes data(c.record_length, 0);
    Place(data, 0, DataHeader(-1, 0, 0, c.record_length, k, 0));
    EXPECT_EQ(HostBytes("NEW.DAT"), data);

    EXPECT_FALSE(HostExists("NEW.DIA"));
    // With no indexes there is no index file at all, not even an empty one.
    if (k == 0) {
        EXPECT_FALSE(HostExists("NEW.IX"));
        return;
    }
    // Adds up one page per index, because page size depends on key length. Key lengths 2 and 21
    // give 688 + 1866 = 2554 bytes.
    std::int32_t row = 0;
    for (const IsamKeyEntry& e : c.keys) row += 62 * e.key_length + 564;
    Bytes index(row, 0);
    std::int32_t offset = 0;
    for (const IsamKeyEntry& e : c.keys) {
        const std::int32_t page = 62 * e.key_length + 564;
        // The header of each index starts where the page before it ends, at 0 and 688 for key
        // lengths 2 and 21. A new index has no free page (-1), no pages, root 0 and no keys; the
        // rest of its page stays zero.
        Place(index, offset, IndexHeaderBytes(-1, 0, 0, page, 0, e.duplicates, 0));
        offset += page;
    }
    EXPECT_EQ(HostBytes("NEW.IX"), index);
}

// 22 is the shortest record length that create takes, as 21 is refused below. The last case uses
// ten indexes with key lengths adding up to 75, so its index file has 62 * 75 + 10 * 564 = 10290
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Layouts, NewFiles,
    ::testing::Values(LayoutCase{22, {}}, LayoutCase{30, {{2, 0}, {21, 1}}},
                      LayoutCase{238, {{30, 1}}},
                      LayoutCase{100, {{1, 0}, {2, 1}, {3, 0}, {4, 1}, {5, 0}, {6, 1}, {7, 0},
                                       {8, 1}, {9, 0}, {30, 1}}}));

struct CreateRefusal {
    std::int32_t record_length;
    std::uint16_t indexes;
    std::uint8_t key_length;
    std::uint16_t error;
};

class CreateRefusals : public EngineTest, public ::testing::WithParamInterface<CreateRefusal> {};

// A refused create must fail before it makes either file.
TEST_P(CreateRefusals, LeaveNoFiles) {
    const CreateRefusal& c = GetParam();
    IsamKeyDescr keys{};
    // All entries start out valid, so the one changed on the next line is the only possible key
    // fault.
    keys.fill(IsamKeyEntry{10, 0});
    // Puts the tested key length into the last index in use: two indexes change entry 1. The clamp
    // keeps the subscript inside the array for counts of 0 and 11.
    keys[std::clamp<int>(c.indexes, 1, kMaxIndexes) - 1].key_length = c.key_length;
    BTCreateFileBlock("C:\\BAD", c.record_length, c.indexes, keys);
    EXPECT_FALSE(IsamOK);
    EXPECT_EQ(IsamError, c.error);
    EXPECT_FALSE(HostExists("BAD.DAT"));
    EXPECT_FALSE(HostExists("BAD.IX"));
}

// The record length 21 with eleven indexes expects 10050 and not 10020, which fixes the order of
// the checks: the index count is judged before the record length. Key lengths 31 and 0 lie just
// outside the range 1 to 30.
INSTANTIATE_TEST_SUITE_P(Cases, CreateRefusals,
                         ::testing::Values(CreateRefusal{21, 1, 10, 10020},
                                           CreateRefusal{-5, 0, 10, 10020},
                                           CreateRefusal{22, 11, 10, 10050},
                                           CreateRefusal{21, 11, 10, 10050},
                                           CreateRefusal{22, 2, 31, 10055},
                                           CreateRefusal{22, 1, 0, 10055}));

// The new block has no index, so an index or dialog file left from the old one would not belong to
// it and must go.
TEST_F(EngineTest, CreateReplacesEveryOldFile) {
    WriteHostBytes("OLD.DAT", Bytes(500, 1));
    WriteHostBytes("OLD.IX", Bytes(500, 1));
    WriteHostBytes("OLD.DIA", Bytes(5, 1));
    BTCreateFileBlock("C:\\OLD", 22, 0, Keys({}));
    ASSERT_TRUE(IsamOK);
    // The 500 old bytes must be cut to one record of 22, not just overwritten at the front.
    EXPECT_EQ(HostBytes("OLD.DAT").size(), 22u);
    EXPECT_FALSE(HostExists("OLD.IX"));
    EXPECT_FALSE(HostExists("OLD.DIA"));
}

TEST_F(EngineTest, CreateInAMissingDirectoryFails) {
    BTCreateFileBlock("C:\\NODIR\\USERS", 22, 0, Keys({}));
    EXPECT_EQ(IsamError, kErrInvalidPathName);
}

// Damage to a fresh file block's files and the error its open gives.
struct Damage {
    // Becomes part of the test's name through the lambda below, so it must be unique and hold only
    // letters, digits and underscores.
    const char* name;
    const char* file;
    // The position to patch or, when `bytes` is empty, the length the file is cut to.
    std::size_t offset;
    Bytes bytes;
    std::uint16_t error;
};

class OpenRefusals : public EngineTest, public ::testing::WithParamInterface<Damage> {};

// Damages one place in a good file block and expects open to name the fault, hand out no block and
// leave the data file as it was.
TEST_P(OpenRefusals, ReportTheDefect) {
    const Damage& d = GetParam();
    // Key lengths 4 and 10 give pages of 812 and 1184 bytes, so the second index header starts at
    // 812. The damage cases count on these sizes and on the 40-byte records.
    BTCreateFileBlock("C:\\DB", 40, 2, Keys({{4, 0}, {10, 1}}));
    ASSERT_TRUE(IsamOK);
    if (d.bytes.empty()) {
        std::filesystem::resize_file(Host(d.file), d.offset);
    } else {
        PatchHostBytes(d.file, d.offset, d.bytes);
    }
    // Taken after the damage, so the later comparison shows whether the refused open itself wrote
    // anything, such as an update mark.
    const Bytes data_before = HostBytes("DB.DAT");
    IsamFileBlock* block = nullptr;
    BTOpenFileBlock(block, "C:\\DB", false, false, false, false);
    EXPECT_FALSE(IsamOK);
    EXPECT_EQ(IsamError, d.error);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(HostBytes("DB.DAT"), data_before);
    // Nothing stays open: the files can be replaced.
    BTCreateFileBlock("C:\\DB", 40, 0, Keys({}));
    EXPECT_TRUE(IsamOK);
}

Bytes I32(std::int32_t v) {
    Bytes b(4);
    PutLE32(b, 0, v);
    return b;
}

// Lets one patch cover several neighbouring fields. The case without a root writes 4 + 4 + 4 + 2 +
// 4 = 18 bytes from offset 8, up to the end of the 26-byte header.
Bytes Join(std::initializer_list<Bytes> pieces) {
    Bytes joined;
    for (const Bytes& piece : pieces) joined.insert(joined.end(), piece.begin(), piece.end());
    return joined;
}

// Page size 689 leaves 125 after 564, which is not a multiple of 62 (10121), while 564 + 62 * 31
// divides evenly but means a key of 31 bytes (10120). One allocated record of 40 bytes would need
// a file of 80 bytes, yet a new one has 40, so even a count of 1 is refused.
INSTANTIATE_TEST_SUITE_P(
    Defects, OpenRefusals,
    ::testing::Values(Damage{"twelve_indexes", "DB.DAT", 16, {12}, 10060},
                      Damage{"eleven_indexes", "DB.DAT", 16, {11}, 10060},
                      Damage{"update_mark", "DB.DAT", 20, {1}, 10010},
                      Damage{"short_header", "DB.DAT", 15, {}, 10070},
                      Damage{"page_size_not_multiple", "DB.IX", 12, I32(689), 10121},
                      Damage{"page_size_key_31", "DB.IX", 12, I32(564 + 62 * 31), 10120},
                      Damage{"second_page_size", "DB.IX", 248 + 564 + 12, I32(564), 10120},
                      Damage{"short_index", "DB.IX", 10, {}, 10070},
                      Damage{"record_length", "DB.DAT", 12, I32(21), 10010},
                      Damage{"record_chain_head", "DB.DAT", 0, I32(5), 10010},
                      Damage{"record_chain_zero", "DB.DAT", 0, I32(0), 10010},
                      Damage{"record_deleted_count", "DB.DAT", 4, I32(1), 10010},
                      Damage{"page_chain_head", "DB.IX", 0, I32(3), 10010},
                      Damage{"root_past_pages", "DB.IX", 16, I32(1), 10010},
                      Damage{"negative_keys", "DB.IX", 22, I32(-1), 10010},
                      // Keys counted in an index whose tree is empty: a walk of it finds none.
                      Damage{"keys_without_a_root", "DB.IX", 8, Join({I32(1), I32(812), I32(0), {0, 0}, I32(3)}), 10010},
                      // More keys than the index's pages can hold; the next add would count
                      // past the largest longint.
                      Damage{"keys_past_the_pages", "DB.IX", 22, I32(0x7FFFFFFF), 10010},
                      // More records than the data file holds: the next add would write far
                      // past its end.
                      Damage{"records_past_the_data_file", "DB.DAT", 8, I32(16711687), 10010},
                      Damage{"one_record_past_the_data_file", "DB.DAT", 8, I32(1), 10010}),
    [](const auto& info) { return std::string(info.param.name); });

// A data file without its index file counts as damage, whereas a name with no files at all is
// reported as not found.
TEST_F(EngineTest, OpenWithoutIndexFileIsADefect) {
    BTCreateFileBlock("C:\\DB", 40, 1, Keys({{4, 0}}));
    std::filesystem::remove(Host("DB.IX"));
    IsamFileBlock* block = nullptr;
    BTOpenFileBlock(block, "C:\\DB", false, false, false, false);
    EXPECT_EQ(IsamError, kErrFileDefect);
    BTOpenFileBlock(block, "C:\\NONE", false, false, false, false);
    EXPECT_EQ(IsamError, kErrFileNotFound);
}

// A dialog file found at an open without Net and save mode.
struct DialogCase {
    const char* name;
    // The whole content of the dialog file, written before the open.
    Bytes dialog;
    bool read_only;
    std::uint16_t error;
    // Whether the file must still exist after the open, and then with the same bytes.
    bool dialog_kept;
};

class LeftoverDialog : public EngineTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(LeftoverDialog, IsRemovedOrRefused) {
    const DialogCase& c = GetParam();
    BTCreateFileBlock("C:\\DB", 40, 1, Keys({{4, 0}}));
    WriteHostBytes("DB.DIA", c.dialog);
    IsamFileBlock* block = nullptr;
    // The block may stay open at the end of the test; EngineTest closes it in TearDown.
    BTOpenFileBlock(block, "C:\\DB", c.read_only, false, false, false);
    EXPECT_EQ(IsamError, c.error);
    EXPECT_EQ(HostExists("DB.DIA"), c.dialog_kept);
    if (c.dialog_kept) {
        EXPECT_EQ(HostBytes("DB.DIA"), c.dialog);
    }
}

// A writable open removes a clean, table or log file, but a read-only open may change nothing: it
// accepts the first two and leaves them, and refuses a log with 10440 because it cannot replay it.
// An unknown word is refused with 10180 even when writable, and the file is kept.
INSTANTIATE_TEST_SUITE_P(
    States, LeftoverDialog,
    ::testing::Values(DialogCase{"clean", {0}, false, 0, false},
                      DialogCase{"table", {0, 0xD0, 0x07, 0}, false, 0, false},
                      DialogCase{"clean_read_only", {0}, true, 0, true},
                      DialogCase{"table_read_only", {0, 0xD0, 0x07, 0}, true, 0, true},
                      // A log is replayed (this one ends inside its first entry) and removed;
                      // a word that begins no entry cannot be replayed.
                      DialogCase{"log", {0, 0xE8, 0x03, 0, 0}, false, 0, false},
                      DialogCase{"wrong_table_word", {0, 0xD1, 0x07, 0}, false, 10180, true},
                      DialogCase{"log_read_only", {0, 0xE8, 0x03, 0, 0}, true, 10440, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Follows the header and the chain of deleted records through two adds and a delete.
TEST_F(EngineTest, ChangesReachTheFilesAtClose) {
    IsamFileBlock* block = CreateAndOpen("DB", 30, {});
    std::int32_t n = 0;
    const auto record = testing::Record(30, 0xAB);
    BTAddRec(block, n, record);
    ASSERT_TRUE(IsamOK);
    // The first change marks the file block as being updated.
    EXPECT_EQ(HostBytes("DB.DAT")[20], 1);
    BTAddRec(block, n, record);
    BTDeleteRec(block, 1);
    BTCloseFileBlock(block);
    ASSERT_TRUE(IsamOK);
    EXPECT_EQ(block, nullptr);
    // Three records of 30 bytes: the header in record 0, then records 1 and 2 as added.
    Bytes expected(90, 0xAB);
    std::fill(expected.begin(), expected.begin() + 30, 0);
    // Two records were allocated and record 1 was deleted, so the chain starts at 1 with a count
    // of 1. The mark is back to 0.
    Place(expected, 0, DataHeader(1, 1, 2, 30, 0, 0));
    // A deleted record holds the number of the next free one in its first four bytes, here -1 for
    // the end of the chain. Its other 26 bytes keep their old content.
    Place(expected, 30, I32(-1));
    EXPECT_EQ(HostBytes("DB.DAT"), expected);
}

// An open without changes must not leave a mark or rewrite a header differently, in either file.
TEST_F(EngineTest, OpenCloseWithoutChangesKeepsTheBytes) {
    BTCreateFileBlock("C:\\DB", 50, 2, Keys({{4, 0}, {10, 1}}));
    const Bytes data = HostBytes("DB.DAT");
    const Bytes index = HostBytes("DB.IX");
    IsamFileBlock* block = Open("DB");
    BTCloseFileBlock(block);
    EXPECT_EQ(HostBytes("DB.DAT"), data);
    EXPECT_EQ(HostBytes("DB.IX"), index);
}

// Of the two adds only the first sets the update mark, so write-through costs one commit and not
// one per change.
TEST_F(EngineTest, WriteThroughCommitsTheUpdateMark) {
    for (bool on : {false, true}) {
        IsamFileBlock* block = CreateAndOpen("DB", 30, {});
        SetIsamWriteThrough(on ? 1 : 0);
        // Drops the calls made by create and open, so that only the two adds are counted.
        dos_.ResetCounts();
        std::int32_t n = 0;
        BTAddRec(block, n, testing::Record(30, 1));
        BTAddRec(block, n, testing::Record(30, 2));
        // Read before the close, whose own calls would otherwise be counted too.
        EXPECT_EQ(dos_.commits, on ? 1 : 0);
        BTCloseFileBlock(block);
    }
}

// The refusal is reported as a lock in the way, error class 2, and not as a file error.
TEST_F(EngineTest, ReadOnlyBlockRefusesChangesAsBlocked) {
    BTCreateFileBlock("C:\\DB", 30, 0, Keys({}));
    IsamFileBlock* block = nullptr;
    BTOpenFileBlock(block, "C:\\DB", true, false, false, false);
    ASSERT_TRUE(IsamOK);
    std::int32_t n = 0;
    BTAddRec(block, n, testing::Record(30, 1));
    EXPECT_EQ(IsamError, kErrLockPrevents);
    EXPECT_EQ(IsamErrorClass(), 2);
    BTCloseFileBlock(block);
    EXPECT_TRUE(IsamOK);
    // The refused add must not have set the update mark either.
    EXPECT_EQ(HostBytes("DB.DAT")[20], 0);
}

// A write that fails while close writes the headers back is reported as it is, a block with a
// lock descriptor included (no lock is in the way), and the block stays open for another close.
TEST_F(EngineTest, CloseReportsAFailedWriteBackAsItIs) {
    for (bool net : {false, true}) {
        BTCreateFileBlock("C:\\DB", 30, 0, Keys({}));
        IsamFileBlock* block = nullptr;
        BTOpenFileBlock(block, "C:\\DB", false, false, false, net);
        ASSERT_TRUE(IsamOK) << IsamError;
        // FailNext strikes whatever DOS call comes next, so this relies on close making no other
        // call before the header write.
        dos_.FailNext(1, dos::kWriteFault);  // the header write
        BTCloseFileBlock(block);
        EXPECT_FALSE(IsamOK) << net;
        EXPECT_EQ(IsamError, kErrAccess) << net;
        EXPECT_EQ(IsamErrorClass(), 4) << net;
        EXPECT_TRUE(BTFileBlockIsOpen(block)) << net;
        // The planned failure strikes only once, so the second close gets through and clears the
        // pointer.
        BTCloseFileBlock(block);
        EXPECT_TRUE(IsamOK) << IsamError;
        EXPECT_EQ(block, nullptr);
    }
}

// Save mode keeps a clean dialog file of one byte; Net in a single-user engine gives it a
// station table of one slot; read-only clears save mode and makes no dialog file.
TEST_F(EngineTest, SaveModeAndNetOpensKeepTheirDialogFile) {
    struct Case {
        bool read_only, save_mode, net;
        Bytes dialog;  // empty: no dialog file
    };
    for (const Case& c : {Case{false, true, false, {0}}, Case{false, false, true, {0, 0xD0, 0x07, 0}},
                          Case{false, true, true, {0, 0xD0, 0x07, 0}}, Case{true, true, false, {}}}) {
        // Create removes a dialog file left by the pass before, so the one checked below can only
        // come from this open.
        BTCreateFileBlock("C:\\DB", 30, 0, Keys({}));
        IsamFileBlock* block = nullptr;
        BTOpenFileBlock(block, "C:\\DB", c.read_only, false, c.save_mode, c.net);
        ASSERT_TRUE(IsamOK) << IsamError;
        EXPECT_EQ(BTFileBlockIsShared(block), c.net);
        EXPECT_EQ(HostExists("DB.DIA"), !c.dialog.empty());
        if (!c.dialog.empty()) {
            EXPECT_EQ(HostBytes("DB.DIA"), c.dialog);
        }
        BTCloseFileBlock(block);
        EXPECT_TRUE(IsamOK) << IsamError;
    }
}

// Covers a changed block and an unchanged one that has an index.
TEST_F(EngineTest, CloseAllClosesEveryBlock) {
    IsamFileBlock* a = CreateAndOpen("A", 30, {});
    IsamFileBlock* b = CreateAndOpen("B", 30, {{5, 0}});
    std::int32_t n = 0;
    BTAddRec(a, n, testing::Record(30, 1));
    BTCloseAllFileBlocks();
    EXPECT_TRUE(IsamOK);
    // BTCloseAllFileBlocks gets no pointers to clear, so `a` and `b` are stale here. They are
    // still accepted as arguments and answered with false and an error.
    EXPECT_FALSE(BTFileBlockIsOpen(a));
    EXPECT_EQ(IsamError, kErrInvalidFileBlock);
    EXPECT_FALSE(BTFileBlockIsOpen(b));
    // Offset 8 of the header holds the allocated count: the one record added reached the file.
    EXPECT_EQ(LE32(HostBytes("A.DAT"), 8), 1);
    EXPECT_EQ(HostBytes("A.DAT")[20], 0);
}

// Without Net a file block has no lock descriptor: the lock routines succeed and change
// nothing, and the region locks of a single-user engine always succeed.
TEST_F(EngineTest, UnsharedBlockTakesNoLocks) {
    IsamFileBlock* block = CreateAndOpen("LK", 30, {});
    const Bytes before = HostBytes("LK.DAT");
    // Each routine is tried on its own, so an unlock also succeeds with no lock held.
    for (void (*lock)(IsamFileBlock*) : {BTLockFileBlock, BTReadLockFileBlock, BTUnlockFileBlock}) {
        lock(block);
        EXPECT_TRUE(IsamOK);
    }
    EXPECT_FALSE(BTFileBlockIsShared(block));
    EXPECT_FALSE(BTFileBlockIsLocked(block));
    EXPECT_FALSE(BTFileBlockIsReadLocked(block));
    EXPECT_FALSE(BTRecIsLocked(block, 1));
    EXPECT_TRUE(IsamOK);
    EXPECT_TRUE(BTLockRegion(0, 238, 5));
    EXPECT_TRUE(BTUnlockRegion(0, 238, 5));
    EXPECT_TRUE(IsamOK);
    EXPECT_FALSE(HostExists("LK.DIA"));
    EXPECT_EQ(HostBytes("LK.DAT"), before);
}

// Names past 64 characters are used whole: a cut name would open another file.
TEST_F(EngineTest, LongNamesAreNotCut) {
    const std::string dir = "AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF";
    // The same directories with host separators. They must exist first, since create fails in a
    // missing directory.
    std::filesystem::create_directories(Host("AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF"));
    const std::string name = "C:\\" + dir + "\\USERS";
    // The path has 3 + 53 + 6 = 62 characters, and the four of the extension make it 66, just past
    // 64.
    ASSERT_GT(name.size() + 4, 64u);
    BTCreateFileBlock(name, 30, 1, Keys({{4, 0}}));
    ASSERT_TRUE(IsamOK) << IsamError;
    EXPECT_TRUE(HostExists("AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/USERS.DAT"));
    EXPECT_TRUE(HostExists("AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/USERS.IX"));
    IsamFileBlock* block = nullptr;
    BTOpenFileBlock(block, name, false, false, false, false);
    ASSERT_TRUE(IsamOK);
    // The reported name must be the full one too, with its extension.
    EXPECT_EQ(BTDataFileName(block), name + ".DAT");
}

// Offsets count from the start of the file, header record included.
TEST_F(EngineTest, DataFileBytesCanBeReadDirectly) {
    IsamFileBlock* block = CreateAndOpen("RAW", 30, {});
    std::int32_t n = 0;
    auto record = testing::Record(30, 0);
    record[26] = std::byte{0x78};
    record[29] = std::byte{0x12};
    BTAddRec(block, n, record);
    std::vector<std::byte> last(4);
    // The add sets n to 1, so the read starts at 2 * 30 - 4 = 56 and covers bytes 26 to 29 of the
    // record, which hold the two marked values.
    BTReadDataFile(block, (n + 1) * 30 - 4, last);
    ASSERT_TRUE(IsamOK);
    EXPECT_EQ(last, (std::vector<std::byte>{std::byte{0x78}, std::byte{0}, std::byte{0},
                                             std::byte{0x12}}));
    // The file ends at byte 60, so a read from there gets nothing and must fail instead of leaving
    // `last` looking valid.
    BTReadDataFile(block, 2 * 30, last);
    EXPECT_EQ(IsamError, kErrRead);
}

// A writer killed after its first change leaves the update mark; the next open refuses.
TEST_F(EngineTest, KilledWriterLeavesTheUpdateMark) {
    BTCreateFileBlock("C:\\DB", 30, 1, Keys({{8, 0}}));
    ASSERT_TRUE(IsamOK);
    ormb::testing::ChildProcess writer([](ormb::testing::ChildProcess& self) {
        IsamFileBlock* block = nullptr;
        BTOpenFileBlock(block, "C:\\DB", false, false, false, false);
        std::int32_t n = 0;
        if (IsamOK) BTAddRec(block, n, testing::Record(30, 5));
        // Sent only after the add has returned, so the parent cannot kill the writer before the
        // change is made.
        self.Tell(IsamOK ? 'Y' : 'N');
        self.Hear();  // killed while waiting here
        return 0;
    });
    const char report = writer.Hear();
    writer.Kill();
    // Checked after the kill, so that a failed add does not leave the child waiting.
    ASSERT_EQ(report, 'Y');
    // A process ended by a signal is reported as 128 plus the signal number, here 137.
    ASSERT_EQ(writer.Wait(), 128 + SIGKILL);

    EXPECT_EQ(HostBytes("DB.DAT")[20], 1);
    IsamFileBlock* block = nullptr;
    BTOpenFileBlock(block, "C:\\DB", false, false, false, false);
    EXPECT_FALSE(IsamOK);
    EXPECT_EQ(IsamError, kErrFileDefect);
    EXPECT_EQ(IsamErrorText(IsamError), "File defect, that can be corrected by rebuild");
}

}  // namespace
}  // namespace ormb::isam
