// The old-number list and the number map of one conference. Both tables span every word, so
// that any number stored in a base or a user record maps, up to 65,535.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ormb::renum {

constexpr std::size_t kNumberTableEntries = 65536;
// Bytes of both tables together, charged to the heap at start.
constexpr std::int32_t kNumberTableBytes = 2 * kNumberTableEntries * sizeof(std::uint16_t);

class NumberMap {
public:
    NumberMap();

    // Starts a new conference's list.
    void ClearList() { old_numbers_.clear(); }
    // Appends the next number of index 1 (ascending, each once).
    void Append(std::uint16_t old_number) { old_numbers_.push_back(old_number); }
    std::size_t Count() const { return old_numbers_.size(); }
    // Entry i of the list, from 1.
    std::uint16_t OldNumber(std::size_t i) const { return old_numbers_[i - 1]; }
    // Whether the list already runs 1, 2, ... n (or is empty).
    bool AlreadyNumbered() const;

    // Fills the map from the list: numbers below the first message map to 0, a message's own
    // number to its position, and a number between messages to the position of the message
    // below it.
    void Build();
    std::uint16_t operator[](std::uint16_t old_number) const { return map_[old_number]; }

private:
    std::vector<std::uint16_t> old_numbers_;
    std::vector<std::uint16_t> map_;
};

}  // namespace ormb::renum
