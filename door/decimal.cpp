/*
 * Checks that a text is all digits, then converts it with an overflow check.
 */
#include "door/decimal.h"

#include <algorithm>
#include <charconv>

namespace ormb::door {

bool ReadDecimal(std::string_view text, std::int32_t& value) {
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    std::int32_t read = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
    if (error != std::errc{} || end != text.data() + text.size()) return false;
    // Reached only on success, so a failed read leaves value untouched.
    value = read;
    return true;
}

}  // namespace ormb::door
