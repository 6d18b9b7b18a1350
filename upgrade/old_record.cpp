/*
 * Decodes fields of old records from raw bytes and turns old dates and times into day numbers and
 * seconds. Word, Long and RealAsLong are built on Byte and share its zero for offsets beyond the
 * record, while Str checks its own bounds.
 */
#include "upgrade/old_record.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/clock/dates.h"

namespace ormb::upgrade {

std::uint16_t OldRecord::Word(std::size_t at) const {
    return static_cast<std::uint16_t>(Byte(at) | Byte(at + 1) << 8);
}

std::int32_t OldRecord::Long(std::size_t at) const {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(Word(at)) |
                                     static_cast<std::uint32_t>(Word(at + 2)) << 16);
}

std::string_view OldRecord::Str(std::size_t at, std::size_t room) const {
    if (at >= bytes_.size()) return {};
    const std::size_t left = bytes_.size() - at - 1;
    // In a 10-byte record a string at 6 has 3 bytes left, so a length byte of 20 gives 3
    // characters. The view points into the record and lasts only as long as its bytes.
    const std::size_t length = std::min({static_cast<std::size_t>(bytes_[at]), room, left});
    return {reinterpret_cast<const char*>(bytes_.data() + at + 1), length};
}

// Byte 0 is the exponent with bias 129 (0 for zero); bytes 1-5 the mantissa below a hidden
// leading 1, lowest byte first; bit 7 of byte 5 the sign.
std::int32_t OldRecord::RealAsLong(std::size_t at) const {
    const int exponent = Byte(at);
    if (exponent == 0) return 0;
    double mantissa = 0.0;
    for (std::size_t i = 5; i >= 1; --i) {
        const int bits = i == 5 ? (Byte(at + i) & 0x7F) | 0x80 : Byte(at + i);
        mantissa = mantissa * 256.0 + bits;
    }
    // The hidden 1 sits at bit 39 of the 40-bit mantissa, hence the 39. Exponent 130 with byte 5
    // at 0x40 and the rest zero is 1.5 times 2, so 3.
    double value = std::ldexp(mantissa, exponent - 129 - 39);
    if ((Byte(at + 5) & 0x80) != 0) value = -value;
    value = std::trunc(value);
    // Held to the range first, as converting a double outside it is undefined.
    return static_cast<std::int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

}  // namespace ormb::upgrade

namespace ormb::upgrade {

namespace {
// 300 years of 365 days plus 73 leap days.
constexpr std::int32_t kDay1900From1600 = 109573;
}  // namespace

std::uint16_t DayFromOldText(std::string_view text) {
    return clock::DateFromText(text, "mm/dd/yy");
}

std::uint16_t DayFrom1600(std::int32_t day) {
    if (day == -1) return clock::kNoDate;
    // Widened so that a day near the lower limit cannot overflow; day 109574 gives 1.
    const std::int64_t from_1900 = static_cast<std::int64_t>(day) - kDay1900From1600;
    return from_1900 < 0 || from_1900 >= clock::kNoDate ? clock::kNoDate
                                                        : static_cast<std::uint16_t>(from_1900);
}

std::int32_t SecondsFromOldText(std::string_view text) {
    const std::int32_t seconds = clock::TimeFromText(text, "hh:mm");
    return seconds == clock::kNoTime ? 0 : seconds;
}

}  // namespace ormb::upgrade
