/*
 * Checks variable-length records stored as chains of fixed-length ISAM records, called sections
 * here. The fixture starts the engine, allocates the section buffer and creates a file block, in
 * that order; Add and Get then go through the routines under test, while RawSection and Chain read
 * the same records directly to check the stored layout. Freed sections are found indirectly: the
 * engine reuses freed record numbers first, so adding small records reveals which ones were
 * released. The last tests damage a chain or withhold the buffer and expect a consistency error.
 */
#include "doorlib/var_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "isam/isam.h"
#include "platform/runtime/heap.h"
#include "tests/doorlib/doorlib_fixture.h"

namespace ormb::doorlib {
namespace {

using Bytes = std::vector<std::byte>;

// The last six bytes of a section hold the used count and the next record number, which leaves 506
// data bytes in a first section. A continuation also gives up its first byte to a marker and holds
// 505.
constexpr std::size_t kL = 512;

// The seed shifts the whole pattern, so records made with different small seeds differ from the
// first byte on: seed 7 starts 7, 38, 69.
Bytes Data(std::size_t length, unsigned seed) {
    Bytes data(length);
    for (std::size_t i = 0; i < length; ++i)
        data[i] = static_cast<std::byte>((i * 31 + seed) % 253);
    return data;
}

struct Section {
    std::int32_t record;
    bool continuation;
    std::uint16_t used;
    std::int32_t next;
};

class VariableRecords : public testing::EngineDrive {
protected:
    void SetUp() override {
        EngineDrive::SetUp();
        ASSERT_GT(isam::InitIsam(isam::kSingleUser, isam::kEightSlots, 0), 0);
        ASSERT_TRUE(AllocSectionBuffer(512));
        block_ = Create("MSG001", kL);
    }

    static isam::IsamFileBlock* Create(const std::string& name, std::int32_t length) {
        isam::BTCreateFileBlock("C:\\" + name, length, 0, {});
        // Google Test's ASSERT macros return without a value and can't be used in a function that
        // answers one, so the helpers here use EXPECT and carry on.
        EXPECT_TRUE(isam::IsamOK) << isam::IsamError;
        isam::IsamFileBlock* block = nullptr;
        isam::BTOpenFileBlock(block, "C:\\" + name, false, false, false, false);
        EXPECT_TRUE(isam::IsamOK) << isam::IsamError;
        return block;
    }

    std::int32_t Add(const Bytes& data) {
        std::int32_t reference = 0;
        AddVariableRec(block_, reference, data);
        EXPECT_TRUE(isam::IsamOK) << isam::IsamError;
        return reference;
    }

    // The buffer has the greatest size a record may have, so the resulting length is the stored
    // one and not a limit set by the caller.
    Bytes Get(std::int32_t reference) {
        Bytes buffer(kMostVariableRecord);
        std::uint16_t length = 0;
        GetVariableRecLen(block_, reference, buffer, length);
        EXPECT_TRUE(isam::IsamOK) << isam::IsamError;
        buffer.resize(length);
        return buffer;
    }

    Bytes RawSection(std::int32_t record) {
        Bytes raw(kL);
        isam::BTGetRec(block_, record, raw, true);
        EXPECT_TRUE(isam::IsamOK) << isam::IsamError;
        return raw;
    }

    // The chain as stored, checked section by section against the layout.
    std::vector<Section> Chain(std::int32_t reference) {
        std::vector<Section> chain;
        // A next number of 0 ends the chain. The bound of 200 stops a looping chain and never cuts
        // a sound one, as the longest record takes 130 sections.
        for (std::int32_t record = reference; record != 0 && chain.size() < 200;) {
            Bytes raw = RawSection(record);
            auto byte = [&](std::size_t i) { return std::to_integer<std::uint32_t>(raw[i]); };
            // Both numbers are stored low byte first: used bytes FA 01 mean 0x01FA, or 506. The
            // bytes are widened to unsigned before shifting so that the top byte can't overflow a
            // signed int.
            Section s{record, !chain.empty(),
                      static_cast<std::uint16_t>(byte(kL - 6) | byte(kL - 5) << 8),
                      static_cast<std::int32_t>(byte(kL - 4) | byte(kL - 3) << 8 |
                                                byte(kL - 2) << 16 | byte(kL - 1) << 24)};
            if (s.continuation) {
                EXPECT_EQ(byte(0), 1u) << "section " << chain.size();
            }
            EXPECT_LE(s.used, s.continuation ? kL - 7 : kL - 6);
            chain.push_back(s);
            record = s.next;
        }
        return chain;
    }

    // Adds `count` one-section records and answers their numbers: the engine hands out freed
    // record numbers first.
    std::set<std::int32_t> Reuse(std::size_t count) {
        // The records stay in the file, so the freed numbers are used up afterwards. A set is
        // compared because the order in which the engine hands them out doesn't matter.
        std::set<std::int32_t> numbers;
        for (std::size_t i = 0; i < count; ++i) numbers.insert(Add(Data(10, 1)));
        return numbers;
    }

    // The first section is left out since its number is the reference, which outlives a rewrite.
    static std::set<std::int32_t> Continuations(const std::vector<Section>& chain) {
        std::set<std::int32_t> numbers;
        for (std::size_t i = 1; i < chain.size(); ++i) numbers.insert(chain[i].record);
        return numbers;
    }

    isam::IsamFileBlock* block_ = nullptr;
};

TEST_F(VariableRecords, StoredAsSectionChainsAndReadBack) {
    struct Case {
        std::size_t length;
        std::size_t sections;
        std::uint16_t last_used;
    };
    // The lengths sit on both sides of each section boundary: 506 fills the first section, 1011 =
    // 506 + 505 fills two, and one byte more opens a third. 3000 is 506 + 4 * 505 + 474, hence six
    // sections. An empty record still takes one.
    const std::vector<Case> cases = {
        {0, 1, 0},      {1, 1, 1},    {506, 1, 506},  {507, 2, 1},
        {1011, 2, 505}, {1012, 3, 1}, {3000, 6, 474}, {kMostVariableRecord, 130, 374},
    };
    for (const auto& c : cases) {
        Bytes data = Data(c.length, static_cast<unsigned>(c.length));
        std::int32_t reference = Add(data);
        std::vector<Section> chain = Chain(reference);
        ASSERT_EQ(chain.size(), c.sections) << c.length;
        EXPECT_EQ(chain.front().used, std::min<std::size_t>(c.length, kL - 6)) << c.length;
        EXPECT_EQ(chain.back().used, c.last_used) << c.length;
        EXPECT_EQ(chain.back().next, 0) << c.length;
        for (std::size_t i = 1; i + 1 < chain.size(); ++i) EXPECT_EQ(chain[i].used, kL - 7);
        EXPECT_EQ(Get(reference), data) << c.length;
    }
}

// The length goes in as the limit and comes out as the count delivered. Stopping early is no
// error, so IsamOK stays true. The 0xEE filler just past the delivered bytes shows that nothing
// was written beyond them.
TEST_F(VariableRecords, ReadsStopAtTheLimit) {
    Bytes data = Data(3000, 7);
    std::int32_t reference = Add(data);
    struct Case {
        std::uint16_t limit;
        std::size_t buffer;
        std::uint16_t delivered;
    };
    const std::vector<Case> cases = {
        {247, 3000, 247},   {506, 3000, 506}, {700, 3000, 700},
        {5000, 5000, 3000}, {3000, 100, 100},  // never more than the buffer holds
        {0, 3000, 0},
    };
    for (const auto& c : cases) {
        Bytes buffer(c.buffer, std::byte{0xEE});
        std::uint16_t length = c.limit;
        GetVariableRec(block_, reference, buffer, length);
        EXPECT_TRUE(isam::IsamOK);
        ASSERT_EQ(length, c.delivered) << c.limit;
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + length, data.begin())) << c.limit;
        if (c.delivered < c.buffer) {
            EXPECT_EQ(buffer[c.delivered], std::byte{0xEE}) << c.limit;
        }
    }
}

TEST_F(VariableRecords, RewrittenShorterAndLongerUnderTheSameReference) {
    std::int32_t neighbour = Add(Data(1500, 3));
    std::int32_t reference = Add(Data(3000, 1));
    std::set<std::int32_t> old_continuations = Continuations(Chain(reference));
    ASSERT_EQ(old_continuations.size(), 5u);

    Bytes shorter = Data(600, 2);
    PutVariableRec(block_, reference, shorter);
    ASSERT_TRUE(isam::IsamOK) << isam::IsamError;
    EXPECT_EQ(Get(reference), shorter);
    EXPECT_EQ(Chain(reference).size(), 2u);
    // All five old numbers come back, though the shorter record needed a continuation of its own.
    // That one must have been taken before the old ones were freed, or it would have reused one of
    // them.
    EXPECT_EQ(Reuse(5), old_continuations);  // the old continuations were freed

    Bytes longer = Data(5000, 4);
    PutVariableRec(block_, reference, longer);
    ASSERT_TRUE(isam::IsamOK) << isam::IsamError;
    EXPECT_EQ(Get(reference), longer);
    // 5000 bytes are 506 + 8 * 505 + 454, which makes ten sections.
    EXPECT_EQ(Chain(reference).size(), 10u);

    Bytes single = Data(20, 5);
    PutVariableRec(block_, reference, single);
    EXPECT_EQ(Get(reference), single);
    EXPECT_EQ(Chain(reference).size(), 1u);
    EXPECT_EQ(Get(neighbour), Data(1500, 3));
}

TEST_F(VariableRecords, DeletedWithEverySection) {
    struct Case {
        std::size_t length, sections;
    };
    for (const auto& c : std::vector<Case>{{100, 1}, {1012, 3}, {3000, 6}}) {
        std::int32_t reference = Add(Data(c.length, 9));
        std::vector<Section> chain = Chain(reference);
        ASSERT_EQ(chain.size(), c.sections);
        std::set<std::int32_t> all = Continuations(chain);
        // Unlike a rewrite, a deletion also frees the first section, so the reference itself
        // belongs to the expected numbers.
        all.insert(reference);
        DeleteVariableRec(block_, reference);
        ASSERT_TRUE(isam::IsamOK) << isam::IsamError;
        EXPECT_EQ(Reuse(c.sections), all) << c.length;
        // Nothing more was freed: the next record gets a new number.
        EXPECT_GT(Add(Data(10, 1)), *all.rbegin()) << c.length;
    }
}

TEST_F(VariableRecords, MalformedChainsAreRefused) {
    std::int32_t reference = Add(Data(1200, 6));
    std::vector<Section> chain = Chain(reference);
    ASSERT_EQ(chain.size(), 3u);

    // A used count past the section's data.
    Bytes raw = RawSection(chain[1].record);
    // The count becomes 0x01FF = 511, more than the 505 bytes a continuation can hold.
    raw[kL - 6] = std::byte{0xFF};
    raw[kL - 5] = std::byte{0x01};
    isam::BTPutRec(block_, chain[1].record, raw, true);
    ASSERT_TRUE(isam::IsamOK);
    Bytes buffer(kMostVariableRecord);
    std::uint16_t length = 0;
    GetVariableRecLen(block_, reference, buffer, length);
    EXPECT_FALSE(isam::IsamOK);
    EXPECT_EQ(isam::IsamError, isam::kErrConsistency);
    // The first section was sound and is already delivered when the second is refused, so the
    // length reports its 506 bytes.
    EXPECT_EQ(length, kL - 6);

    // A chain that loops back on itself.
    raw[kL - 6] = std::byte{10};
    raw[kL - 5] = std::byte{0};
    for (int i = 0; i < 4; ++i) {
        raw[kL - 4 + i] =
            static_cast<std::byte>(static_cast<std::uint32_t>(chain[1].record) >> (8 * i));
    }
    isam::BTPutRec(block_, chain[1].record, raw, true);
    GetVariableRecLen(block_, reference, buffer, length);
    EXPECT_EQ(isam::IsamError, isam::kErrConsistency);
    DeleteVariableRec(block_, reference);
    EXPECT_FALSE(isam::IsamOK);
}

TEST_F(VariableRecords, SectionsMustFitTheBuffer) {
    isam::IsamFileBlock* wide = Create("WIDE", 600);
    std::int32_t reference = 0;
    // The section length decides, not the data: 100 bytes would fit the 512-byte buffer, but the
    // sections of this file are 600 bytes long.
    AddVariableRec(wide, reference, Data(100, 1));
    EXPECT_FALSE(isam::IsamOK);
    EXPECT_EQ(isam::IsamError, isam::kErrConsistency);

    FreeSectionBuffer();
    // With no buffer at all, even the file block that worked before is refused.
    AddVariableRec(block_, reference, Data(100, 1));
    EXPECT_EQ(isam::IsamError, isam::kErrConsistency);
    rt::SetHeapBudget(100);
    EXPECT_FALSE(AllocSectionBuffer(512));
    rt::SetHeapBudget(1 << 20);
    EXPECT_TRUE(AllocSectionBuffer(600));
    // 700 bytes exceed the 594 that a first section of 600 can hold, so the larger buffer also has
    // to serve a continuation.
    AddVariableRec(wide, reference, Data(700, 1));
    EXPECT_TRUE(isam::IsamOK) << isam::IsamError;
}

}  // namespace
}  // namespace ormb::doorlib
