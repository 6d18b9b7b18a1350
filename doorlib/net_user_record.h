// VRNETUSR records: which user may use the mail network from which network node. A name that
// begins with "*" makes the record a node entry, the rest of the name being the node's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "doorlib/key_forms.h"
#include "isam/isam.h"
#include "platform/runtime/pstring.h"

namespace ormb::doorlib {

#pragma pack(push, 1)
struct NetUserRecord {
    PString<25> name;
    std::int32_t node;
};
// A node of the node table: its name without the "*", upper case and blank-padded.
struct NetUserEntry {
    PString<25> name;
    std::int32_t node;
};
#pragma pack(pop)

static_assert(sizeof(NetUserRecord) == 30);
static_assert(offsetof(NetUserRecord, node) == 26);
static_assert(sizeof(NetUserEntry) == 30);

constexpr std::int32_t kNetUserKeyLength = 23;
// One index of 23-byte keys, no duplicates.
isam::IsamKeyDescr NetUserIndexKeys();
// NameKey of the name cut to 25, then LongToKey of the node.
Key NetUserKey(std::string_view name, std::int32_t node);

}  // namespace ormb::doorlib
