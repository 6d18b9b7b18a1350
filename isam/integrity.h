// The integrity walk: reads a closed file block's files as they lie on disk and checks the
// whole structure (headers, the deleted-record chain, every index's free-page chain and tree
// shape, key order and counts, the file lengths). It reports what it finds wrong and the
// entries of each index in order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ormb::isam {

struct IndexEntry {
    std::string key;
    std::int32_t record = 0;
    bool operator==(const IndexEntry&) const = default;
};

struct IntegrityReport {
    std::vector<std::string> problems;
    std::vector<std::vector<IndexEntry>> entries;  // index k at k - 1
    std::vector<int> heights;                      // 0 for an empty index
    bool ok() const { return problems.empty(); }
};

IntegrityReport CheckFileBlockFiles(std::string_view name);

}  // namespace ormb::isam
