#include "doorlib/sort_array.h"

#include <algorithm>
#include <cstdint>

namespace ormb::doorlib {
namespace {

class Sorter {
public:
    Sorter(std::uint8_t* base, std::size_t size, const SortCompare& compare)
        : base_(base), size_(size), compare_(compare) {}

    // Sorts `count` elements from element `first`. The larger part after a partition is
    // handled by the loop and the smaller by recursion, which keeps the depth logarithmic;
    // the two parts are disjoint, so the order of doing them does not change the result.
    void Sort(std::size_t first, std::size_t count) {
        while (count >= 2) {
            if (count == 2) {
                if (Compare(first, first + 1) > 0) Swap(first, first + 1);
                return;
            }
            std::size_t middle = first + count / 2, last = first + count - 1;
            if (Compare(middle, last) > 0) Swap(middle, last);
            if (Compare(middle, first) > 0) {
                Swap(middle, first);
            } else if (Compare(first, last) > 0) {
                Swap(first, last);
            }
            if (count == 3) {
                Swap(first, middle);
                return;
            }
            std::size_t i = Partition(first, last);
            std::size_t upper = first + count - i, lower = i - first;
            if (upper < lower) {
                Sort(i, upper);
                count = lower;
            } else {
                Sort(first, lower);
                first = i;
                count = upper;
            }
        }
    }

private:
    // Partitions around the pivot at `first`; answers where the upper part starts.
    std::size_t Partition(std::size_t first, std::size_t last) {
        std::size_t i = first + 1, j = last;
        auto advance = [&] {
            while (Compare(i, first) < 0 && i < j) ++i;
        };
        advance();
        while (i < j) {
            if (Compare(first, j) > 0) {
                Swap(i++, j--);
                advance();
            } else {
                --j;
            }
        }
        if (Compare(i, first) < 0) Swap(i, first);
        return i;
    }

    std::uint8_t* At(std::size_t index) const { return base_ + index * size_; }
    int Compare(std::size_t a, std::size_t b) const { return compare_(At(a), At(b)); }
    void Swap(std::size_t a, std::size_t b) { std::swap_ranges(At(a), At(a) + size_, At(b)); }

    std::uint8_t* base_;
    std::size_t size_;
    const SortCompare& compare_;
};

}  // namespace

void SortArray(void* base, std::size_t count, std::size_t size, const SortCompare& compare) {
    if (size == 0) return;
    Sorter(static_cast<std::uint8_t*>(base), size, compare).Sort(0, count);
}

}  // namespace ormb::doorlib
