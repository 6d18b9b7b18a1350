// DOOR.DAT: one state byte per entry. Entries 0-9 are the menu hooks, entry 9 + k is door k.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ormb::config {

constexpr std::size_t kHookCount = 10;

#pragma pack(push, 1)
struct DoorStateByte {
    static constexpr std::uint8_t kMultiuser = 0x01;
    static constexpr std::uint8_t kInUse = 0x02;
    std::uint8_t bits;

    bool multiuser() const { return (bits & kMultiuser) != 0; }
    bool in_use() const { return (bits & kInUse) != 0; }
    // The byte the editor writes: bits 2-7 clear.
    static DoorStateByte Make(bool multiuser, bool in_use) {
        return {static_cast<std::uint8_t>((multiuser ? kMultiuser : 0) | (in_use ? kInUse : 0))};
    }
};
#pragma pack(pop)
static_assert(sizeof(DoorStateByte) == 1);

// The DOOR.DAT entry of door k (from 1).
constexpr std::size_t DoorEntry(std::size_t door) { return kHookCount - 1 + door; }

// "Main 1" ... "Dos" for the hooks 0-9; the door number n - 9 for n of 10 and more.
std::string HookName(std::size_t entry);

}  // namespace ormb::config
