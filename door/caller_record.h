// The caller's user record in memory (doorlib::CurrentUser), read and changed by offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "doorlib/door_data.h"
#include "doorlib/user_record.h"

namespace ormb::door {

// User flags at 812: a choice is taken on one key, without Enter.
constexpr std::uint16_t kUserHotKeys = 0x0004;

inline doorlib::UserRecord CallerRecord() {
    doorlib::UserRecord user;
    std::memcpy(&user, doorlib::CurrentUser.data(), sizeof user);
    return user;
}

template <typename T>
T CallerValue(std::size_t offset) {
    T value{};
    std::memcpy(&value, doorlib::CurrentUser.data() + offset, sizeof value);
    return value;
}

template <typename T>
void SetCallerValue(std::size_t offset, T value) {
    std::memcpy(doorlib::CurrentUser.data() + offset, &value, sizeof value);
}

}  // namespace ormb::door
