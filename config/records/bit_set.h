// Bit arrays as the records store them: bit i at byte i div 8 with mask 1 shl (i mod 8).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ormb::config {

template <std::size_t Bytes, std::size_t Bits>
struct BitSet {
    static_assert(Bits <= Bytes * 8);
    static constexpr std::size_t kBits = Bits;  // the bits that carry a meaning
    std::uint8_t bytes[Bytes] = {};

    // Every stored bit can be read and written; one past the storage reads as clear and
    // ignores writes.
    bool Test(std::size_t i) const {
        return i < Bytes * 8 && (bytes[i / 8] >> (i % 8) & 1) != 0;
    }
    void Set(std::size_t i, bool on = true) {
        if (i >= Bytes * 8) return;
        const auto mask = static_cast<std::uint8_t>(1u << (i % 8));
        bytes[i / 8] = static_cast<std::uint8_t>(on ? bytes[i / 8] | mask : bytes[i / 8] & ~mask);
    }
    void Clear() {
        for (auto& b : bytes) b = 0;
    }
    bool operator==(const BitSet&) const = default;
};

// 1,000 bits in 126 bytes: conferences from 0, file areas and doors from 1.
using AccessSet = BitSet<126, 1000>;
// Nodes 1 to 250 in 32 bytes.
using NodeSet = BitSet<32, 250>;

static_assert(sizeof(AccessSet) == 126);
static_assert(sizeof(NodeSet) == 32);

}  // namespace ormb::config
