// On-disk layouts of the data, index and dialog files, the file-name rules and the key order.
// All numbers are little-endian.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "isam/isam.h"

namespace ormb::isam {

template <typename T>
T Load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T>
void Store(std::uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

#pragma pack(push, 1)
// Record 0 of the data file.
struct DataFileHeader {
    std::int32_t first_free = -1;
    std::int32_t deleted = 0;
    std::int32_t allocated = 0;
    std::int32_t record_length = 0;
    std::int32_t indexes = 0;  // only the low byte counts
    std::uint8_t update_mark = 0;
};
static_assert(sizeof(DataFileHeader) == 21);

// Index k's header in row 0 of the index file.
struct IndexHeader {
    std::int32_t first_free = -1;
    std::int32_t free_pages = 0;
    std::int32_t allocated = 0;
    std::int32_t page_size = 0;
    std::int32_t root = 0;
    std::uint8_t duplicates = 0;
    std::uint8_t reserved = 0;
    std::int32_t keys = 0;
};
static_assert(sizeof(IndexHeader) == 26);

// Save-mode log entry with a header image.
struct DialogHeaderEntry {
    std::uint16_t tag = 1000;
    std::uint16_t part = 0;
    std::uint8_t image[26] = {};
    std::int32_t link = -2;
};
static_assert(sizeof(DialogHeaderEntry) == 34);
#pragma pack(pop)

constexpr std::int32_t kNoLink = -1;        // end of a free chain
constexpr int kMaxItems = 62;               // items in a full page
constexpr int kMinItems = 31;               // items in any page but the root
constexpr int kPageHeaderBytes = 6;         // item count and leftmost child
constexpr std::uint16_t kDialogHeaderTag = 1000;
constexpr std::uint16_t kStationTableTag = 2000;
constexpr std::int32_t kUpdateMarkOffset = 20;

// Bytes of one item on disk, and of one page slot of the index file.
constexpr std::int32_t ItemBytes(int key_length) { return key_length + 9; }
constexpr std::int32_t PageSize(int key_length) { return 62 * key_length + 564; }
// Key length of a stored page size, 0 when the size is not one a key length gives.
int KeyLengthOfPageSize(std::int32_t page_size, std::uint16_t& error);

// Bitmap bytes per station and the station table's size.
constexpr std::int32_t BitmapSize(int indexes) { return (indexes + 1) / 8 + 1; }
constexpr std::int32_t StationTableSize(int indexes, int highest_station) {
    return 3 + BitmapSize(indexes) * (highest_station + 1);
}

// The three file names of a file block.
struct FileBlockNames {
    std::string data, index, dialog;
};
FileBlockNames SplitFileBlockName(std::string_view name);

// Bytes of a key as a number that orders as they do.
inline std::uint64_t KeyBytes8(const char* p) {
    return __builtin_bswap64(Load<std::uint64_t>(reinterpret_cast<const std::uint8_t*>(p)));
}
inline std::uint32_t KeyBytes4(const char* p) {
    return __builtin_bswap32(Load<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(p)));
}
inline std::uint16_t KeyBytes2(const char* p) {
    return __builtin_bswap16(Load<std::uint16_t>(reinterpret_cast<const std::uint8_t*>(p)));
}

// The first n (< 8) bytes of a key as one number that orders as they do, from two loads
// that overlap inside the n bytes: keys compared with the same n take the same bytes.
inline std::uint64_t ShortKeyBytes(const char* p, std::size_t n) {
    if (n >= 4) return std::uint64_t{KeyBytes4(p)} << 32 | KeyBytes4(p + n - 4);
    if (n >= 2) return std::uint64_t{KeyBytes2(p)} << 16 | KeyBytes2(p + n - 2);
    return n == 1 ? static_cast<unsigned char>(p[0]) : 0;
}

// The key order: unsigned bytes, a prefix first; with duplicates equal keys by record number.
// Inline: the tree's page search calls it for every step. The common bytes are compared
// eight at a time, the last eight overlapping the ones before, so that no load reads past
// either key.
inline int CompareKeys(std::string_view a, std::int32_t record_a, std::string_view b,
                       std::int32_t record_b, bool duplicates) {
    const std::size_t n = std::min(a.size(), b.size());
    if (n < 8) {
        const std::uint64_t wa = ShortKeyBytes(a.data(), n);
        const std::uint64_t wb = ShortKeyBytes(b.data(), n);
        if (wa != wb) return wa < wb ? -1 : 1;
    } else {
        for (std::size_t i = 0;; i += 8) {
            if (i + 8 > n) i = n - 8;
            const std::uint64_t wa = KeyBytes8(a.data() + i);
            const std::uint64_t wb = KeyBytes8(b.data() + i);
            if (wa != wb) return wa < wb ? -1 : 1;
            if (i + 8 == n) break;
        }
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    if (!duplicates || record_a == record_b) return 0;
    return record_a < record_b ? -1 : 1;
}

}  // namespace ormb::isam
