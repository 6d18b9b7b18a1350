// An idle screen program: record n - 1 of IDLEPGM.DAT is idle program n.
#pragma once

#include <cstddef>

#include "platform/runtime/pstring.h"

namespace ormb::config {

#pragma pack(push, 1)
struct IdleProgramRecord {
    PString<30> description;
    PString<79> program;  // path and name, upper case
};
#pragma pack(pop)

static_assert(sizeof(IdleProgramRecord) == 111);
static_assert(offsetof(IdleProgramRecord, program) == 31);

}  // namespace ormb::config
