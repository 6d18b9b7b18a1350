// Records of the databases as typed structures and as the bytes the engine stores (a record's
// first `length` bytes are what a file holds, the rest of the structure is zero on reading),
// and the index descriptions their file blocks are created with.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <span>
#include <type_traits>

#include "isam/isam.h"

namespace ormb::doorlib {

template <typename T>
T RecordFrom(std::span<const std::byte> bytes) {
    static_assert(std::is_trivially_copyable_v<T>);
    T record{};
    std::memcpy(&record, bytes.data(), std::min(sizeof record, bytes.size()));
    return record;
}

template <typename T>
std::span<const std::byte> StoredBytes(const T& record, std::size_t length = sizeof(T)) {
    return std::as_bytes(std::span(&record, 1)).first(std::min(length, sizeof record));
}

template <typename T>
std::span<std::byte> BufferOf(T& record, std::size_t length = sizeof(T)) {
    return std::as_writable_bytes(std::span(&record, 1)).first(std::min(length, sizeof record));
}

// Index k (from 1) gets entry k - 1.
inline isam::IsamKeyDescr IndexKeys(std::initializer_list<isam::IsamKeyEntry> entries) {
    isam::IsamKeyDescr keys{};
    std::copy(entries.begin(), entries.end(), keys.begin());
    return keys;
}

}  // namespace ormb::doorlib
