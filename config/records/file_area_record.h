// A file area: record n - 1 of FILEAREA.DAT is file area n. A new record is all zero bytes;
// an area whose name is empty is undefined.
#pragma once

#include <cstddef>

#include "platform/runtime/pstring.h"

namespace ormb::config {

constexpr std::size_t kAlternatePathCount = 3;

#pragma pack(push, 1)
struct FileAreaRecord {
    PString<30> name;
    PString<67> path;                                   // directory ending in "\"
    PString<67> alternate_paths[kAlternatePathCount];   // used only when not empty
};
#pragma pack(pop)

static_assert(sizeof(FileAreaRecord) == 303);
static_assert(offsetof(FileAreaRecord, path) == 31);
static_assert(offsetof(FileAreaRecord, alternate_paths) == 99);
static_assert(offsetof(FileAreaRecord, alternate_paths) + 68 == 167);
static_assert(offsetof(FileAreaRecord, alternate_paths) + 2 * 68 == 235);

}  // namespace ormb::config
