// The keys a conversion added to a unique index that held none when it began. A key it did not
// add is not in the index, so that it needs no look-up there; the others are looked up.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace ormb::upgrade {

class AddedKeys {
public:
    // With `index_was_empty` false every key may be in the index.
    explicit AddedKeys(bool index_was_empty)
        : marks_(index_was_empty ? kMarks / 64 : 0) {}

    // False only for a key that is surely not in the index.
    bool MayHold(std::string_view key) const {
        if (marks_.empty()) return true;
        const std::size_t mark = Mark(key);
        return (marks_[mark / 64] >> (mark % 64) & 1) != 0;
    }
    // The key went to the index (whether or not the engine took it).
    void Tried(std::string_view key) {
        if (marks_.empty()) return;
        const std::size_t mark = Mark(key);
        marks_[mark / 64] |= std::uint64_t{1} << (mark % 64);
    }

private:
    // One mark stands for every key of its hash: a mark set by another key only costs a look-up.
    // 32 KiB of marks stay near the processor; with tens of thousands of keys few marks are shared.
    static constexpr std::size_t kMarks = std::size_t{1} << 18;
    static std::size_t Mark(std::string_view key) {
        return std::hash<std::string_view>{}(key) & (kMarks - 1);
    }

    std::vector<std::uint64_t> marks_;
};

}  // namespace ormb::upgrade
