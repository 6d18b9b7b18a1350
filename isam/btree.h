// The B-tree of an index: pages of 31 to 62 items (the root 1 to 62), all leaves at one depth.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "isam/file_block.h"
#include "isam/page_buffer.h"

namespace ormb::isam {

// Where a key stands in a page: equal to item m, or else after item hi (0 = before item 1),
// so that the subtree to follow is child hi.
struct PageSearch {
    bool equal = false;
    int m = 0;
    int hi = 0;
};
// Inline, so that the result stays in registers: the tree code searches a page at every step.
inline PageSearch SearchPage(const PageImage& page, std::string_view key, std::int32_t record,
                             bool duplicates) {
    int lo = 1;
    int hi = page.count;
    int m = 0;
    while (lo <= hi) {
        m = (lo + hi) / 2;
        const PageItem& item = page.items[m];
        const int c = CompareKeys(key, record, item.key.view(), item.record, duplicates);
        if (c <= 0) hi = m - 1;
        if (c >= 0) lo = m + 1;
    }
    return PageSearch{lo - hi == 2, m, hi};
}

// Keys are cut to 30 bytes before use.
std::string_view CutKey(std::string_view key);

PageItem MakeItem(std::int32_t record, std::int32_t right, std::string_view key);

// A page of the index, refusing a path deeper than a sound tree has.
IsamPageSlot* ReadTreePage(IsamFileBlock& block, std::uint16_t index, std::int32_t page,
                           int level);

}  // namespace ormb::isam
