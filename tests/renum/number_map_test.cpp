/*
 * Checks the map from old message numbers to new ones, where a message's new number is its
 * position in the appended list, counted from 1. An old number without a message maps to the
 * nearest message below it, or to 0 when there is none.
 */
#include "renum/number_map.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace ormb::renum {
namespace {

NumberMap MapOf(const std::vector<std::uint16_t>& numbers) {
    NumberMap map;
    for (std::uint16_t n : numbers) map.Append(n);
    map.Build();
    return map;
}

TEST(NumberMap, MapsToTheNearestMessageAtOrBelow) {
    struct Case {
        std::vector<std::uint16_t> numbers;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> expected;  // old, new
    };
    // In {5, 10, 20} the old number 12 falls between 10 and 20 and maps to 2, the position of 10,
    // while 4 lies below every message and maps to 0.
    const std::vector<Case> cases = {
        {{5, 10, 20},
         {{0, 0}, {3, 0}, {4, 0}, {5, 1}, {7, 1}, {9, 1}, {10, 2}, {12, 2}, {19, 2}, {20, 3},
          {25, 3}, {65519, 3}, {65520, 3}, {65535, 3}}},
        {{2}, {{1, 0}, {2, 1}, {65535, 1}}},
        {{0, 3}, {{0, 1}, {2, 1}, {3, 2}}},
        {{1, 65535}, {{1, 1}, {65534, 1}, {65535, 2}}},
        {{65520, 65530}, {{65519, 0}, {65520, 1}, {65529, 1}, {65530, 2}, {65535, 2}}},
    };
    for (const Case& c : cases) {
        const NumberMap map = MapOf(c.numbers);
        for (const auto& [old_number, new_number] : c.expected) {
            EXPECT_EQ(map[old_number], new_number)
                << ::testing::PrintToString(c.numbers) << " old " << old_number;
        }
    }
}

TEST(NumberMap, ANewListForgetsTheLastConference) {
    NumberMap map = MapOf({5, 10, 20});
    map.ClearList();
    for (std::uint16_t n : {100, 200}) map.Append(n);
    map.Build();
    // Entries of the first list would still give 3 here.
    EXPECT_EQ(map[20], 0);
    EXPECT_EQ(map[150], 1);
    EXPECT_EQ(map[65535], 2);
    EXPECT_EQ(map.Count(), 2u);
    EXPECT_EQ(map.OldNumber(2), 200);
}

TEST(NumberMap, AlreadyNumberedOnlyWhenTheListRunsFromOne) {
    struct Case {
        std::vector<std::uint16_t> numbers;
        bool numbered;
    };
    const std::vector<Case> cases = {
        {{}, true},       {{1}, true},     {{1, 2, 3}, true}, {{2}, false},
        {{1, 2, 4}, false}, {{0, 1}, false}, {{0}, false},
    };
    for (const Case& c : cases) {
        // No Build is needed for this question. An empty list counts as numbered, since it leaves
        // nothing to change.
        NumberMap map;
        for (std::uint16_t n : c.numbers) map.Append(n);
        EXPECT_EQ(map.AlreadyNumbered(), c.numbered) << ::testing::PrintToString(c.numbers);
    }
}

}  // namespace
}  // namespace ormb::renum
