// In-memory sort of fixed-size elements with a comparison routine: a median-of-three quicksort
// that exchanges elements in place. Not stable.
#pragma once

#include <cstddef>
#include <functional>

namespace ormb::doorlib {

// Below 0, 0 or above 0 as the first element sorts before, with or after the second.
using SortCompare = std::function<int(const void*, const void*)>;

void SortArray(void* base, std::size_t count, std::size_t size, const SortCompare& compare);

}  // namespace ormb::doorlib
