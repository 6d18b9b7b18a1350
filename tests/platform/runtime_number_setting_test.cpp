/*
 * Checks NumberSetting, which reads a whole text as an unsigned number in the given radix and
 * gives no value unless every character is a digit of that radix and the result lies within the
 * range, both ends included.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/runtime/exit_chain.h"

namespace ormb::rt {
namespace {

TEST(NumberSetting, DigitsAloneWithinTheRange) {
    constexpr std::optional<std::uint32_t> kNone;
    // 4294967296 is one more than 32 bits hold: a sum that wrapped would come out as 0 and pass as
    // in range. "3F8" is a number in radix 16 only.
    const struct {
        std::string_view text;
        std::uint32_t least, most;
        int radix;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"0", 0, 15, 10, 0},
        {"15", 0, 15, 10, 15},
        {"007", 0, 15, 10, 7},
        {"16", 0, 15, 10, kNone},
        {"0", 1, 255, 10, kNone},
        {"4294967295", 0, UINT32_MAX, 10, 4294967295u},
        {"4294967296", 0, UINT32_MAX, 10, kNone},
        {"3F8", 0, 0xFFF8, 16, 0x3F8},
        {"3f8", 0, 0xFFF8, 16, 0x3F8},
        {"FFFF", 0, 0xFFF8, 16, kNone},
        {"3F8", 0, 0xFFFF, 10, kNone},
        {"", 0, 15, 10, kNone},
        {" 5", 0, 15, 10, kNone},
        {"5 ", 0, 15, 10, kNone},
        {"+5", 0, 15, 10, kNone},
        {"-0", 0, 15, 10, kNone},
        {"-1", 0, UINT32_MAX, 10, kNone},
        {"0x3F8", 0, 0xFFF8, 16, kNone},
        {"5K", 0, 15, 10, kNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " radix " + std::to_string(c.radix));
        EXPECT_EQ(NumberSetting(c.text, c.least, c.most, c.radix), c.value);
    }
}

}  // namespace
}  // namespace ormb::rt
