/*
 * Turns the ascending list of old numbers into a table indexed by old number, so that finding a
 * new number later is one array read.
 */
#include "renum/number_map.h"

#include <algorithm>

namespace ormb::renum {

NumberMap::NumberMap() : map_(kNumberTableEntries, 0) { old_numbers_.reserve(kNumberTableEntries); }

bool NumberMap::AlreadyNumbered() const {
    // Ascending numbers from 1 up, each listed once, end at their own count only when none is
    // skipped.
    return old_numbers_.empty() || old_numbers_.back() == old_numbers_.size();
}

void NumberMap::Build() {
    std::fill(map_.begin(), map_.end(), 0);
    // With 3 and 7 listed, 0 to 2 stay 0, 3 to 6 become 1, and 7 to 65,535 become 2.
    for (std::size_t i = 0; i < old_numbers_.size(); ++i) {
        const std::size_t from = old_numbers_[i];
        const std::size_t to = i + 1 < old_numbers_.size() ? old_numbers_[i + 1] : map_.size();
        std::fill(map_.begin() + static_cast<std::ptrdiff_t>(from),
                  map_.begin() + static_cast<std::ptrdiff_t>(to), static_cast<std::uint16_t>(i + 1));
    }
}

}  // namespace ormb::renum
