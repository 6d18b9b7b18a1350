/*
 * Checks two ways of computing CRC-32 and a sort over raw memory that takes its comparison from
 * the caller. The CRC tests feed the same bytes through the block update and the byte update, then
 * compare the results with fixed answers and with each other. The larger sort tests go through
 * ExpectSorts, which takes the right key order from std::sort and uses tags to show that the
 * result is a rearrangement of the input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "doorlib/crc32.h"
#include "doorlib/sort_array.h"

namespace ormb::doorlib {
namespace {

// UpdateCrc32 advances crc in place, so the starting value and the final inversion are supplied
// here. Empty text leaves 0xFFFFFFFF, which inverts to 0.
std::uint32_t TableCrc(const std::string& text) {
    std::uint32_t crc = 0xFFFFFFFF;
    UpdateCrc32(text.data(), text.size(), crc);
    return ~crc;
}

std::uint32_t BitCrc(const std::string& text) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (char c : text) UpdateCrc32Byte(static_cast<std::uint8_t>(c), crc);
    return ~crc;
}

TEST(Crc32, KnownAnswers) {
    struct Case {
        std::string text;
        std::uint32_t crc;
    };
    const std::vector<Case> cases = {
        {"", 0x00000000},
        {"abc", 0x352441C2},
        {"123456789", 0xCBF43926},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
        {std::string(1, '\0'), 0xD202EF8D},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TableCrc(c.text), c.crc) << c.text;
        EXPECT_EQ(BitCrc(c.text), c.crc) << c.text;
    }
}

TEST(Crc32, BothFormsAgreeOnEveryByteValue) {
    std::string all;
    // An 8-bit counter would wrap before 256 and the loop would not end.
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(TableCrc(all), BitCrc(all));
    // Without the caller's initial value and inversion.
    std::uint32_t a = 0, b = 0;
    UpdateCrc32(all.data(), all.size(), a);
    for (char c : all) UpdateCrc32Byte(static_cast<std::uint8_t>(c), b);
    EXPECT_EQ(a, b);
    // Two updates that did nothing would also agree, so the result must have left zero.
    EXPECT_NE(a, 0u);
}

// Records with a key and a tag that follows the key through the exchanges.
struct Record {
    std::int32_t key;
    std::uint16_t tag;
    char odd;  // makes the size odd
};

int CompareKeys(const void* a, const void* b) {
    std::int32_t x = static_cast<const Record*>(a)->key, y = static_cast<const Record*>(b)->key;
    // Gives -1, 0 or 1 without subtracting the keys, which could overflow.
    return (x > y) - (x < y);
}

// Sorts the keys as records of an odd size and checks the order and that no record was lost.
void ExpectSorts(const std::vector<std::int32_t>& keys) {
    std::vector<Record> records;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        records.push_back(
            {keys[i], static_cast<std::uint16_t>(i), static_cast<char>('a' + i % 26)});
    }
    std::vector<Record> sorted = records;
    SortArray(sorted.data(), sorted.size(), sizeof(Record), CompareKeys);
    std::vector<std::int32_t> expected = keys;
    std::sort(expected.begin(), expected.end());
    std::vector<bool> seen(keys.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        ASSERT_EQ(sorted[i].key, expected[i]) << "at " << i << " of " << keys.size();
        // Checked before the tag is used as an index; a failed ASSERT leaves the function. As the
        // sizes are equal, tags in range that do not repeat account for the whole input. Equal
        // keys may come out in either order.
        ASSERT_LT(sorted[i].tag, keys.size());
        const Record& original = records[sorted[i].tag];
        ASSERT_FALSE(seen[sorted[i].tag]);
        seen[sorted[i].tag] = true;
        ASSERT_EQ(original.key, sorted[i].key);
        ASSERT_EQ(original.odd, sorted[i].odd);
    }
}

TEST(SortArrayTest, SortsEveryShortArrayOverThreeValues) {
    for (std::size_t n = 0; n <= 8; ++n) {
        std::size_t combinations = 1;
        for (std::size_t i = 0; i < n; ++i) combinations *= 3;
        // The base-3 digits of code, lowest first, are the keys: for n = 3, code 5 gives 2, 1, 0.
        for (std::size_t code = 0; code < combinations; ++code) {
            std::vector<std::int32_t> keys;
            for (std::size_t c = code, i = 0; i < n; ++i, c /= 3)
                keys.push_back(static_cast<std::int32_t>(c % 3));
            ExpectSorts(keys);
            // A failed ASSERT returns only from ExpectSorts, so the loops have to stop here.
            if (HasFatalFailure()) return;
        }
    }
}

TEST(SortArrayTest, SortsLargeArrays) {
    std::vector<std::int32_t> reversed(1000);
    for (std::size_t i = 0; i < reversed.size(); ++i)
        reversed[i] = static_cast<std::int32_t>(1000 - i);
    ExpectSorts(reversed);
    std::vector<std::int32_t> ascending(reversed.rbegin(), reversed.rend());
    ExpectSorts(ascending);
    ExpectSorts(std::vector<std::int32_t>(500, 7));
    std::mt19937 random(11);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::int32_t> keys(1 + random() % 700);
        // Odd rounds draw from 10 values to force duplicates, even rounds from 100000. The fixed
        // seed repeats the same arrays on each run.
        for (auto& k : keys) k = static_cast<std::int32_t>(random() % (round % 2 ? 10 : 100000));
        ExpectSorts(keys);
    }
}

TEST(SortArrayTest, SizeZeroTouchesNothing) {
    int calls = 0;
    char bytes[4] = {'d', 'c', 'b', 'a'};
    // Answers 1 after counting, so a sort that did compare would also be told to exchange.
    SortArray(bytes, 4, 0, [&](const void*, const void*) { return ++calls, 1; });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(std::string(bytes, 4), "dcba");
    SortArray(bytes, 4, 1, [](const void* a, const void* b) {
        return *static_cast<const char*>(a) - *static_cast<const char*>(b);
    });
    EXPECT_EQ(std::string(bytes, 4), "abcd");
}

}  // namespace
}  // namespace ormb::doorlib
