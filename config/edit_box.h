// The run of an edit box over one record.
#pragma once

#include "kit/entry.h"

namespace ormb::config {

// Protects every field in read-only mode and runs the box until ESC (47) or the kit's quit
// (4); true when ESC left it and it is not read-only, so that what it edited may be written.
bool RunEditBox(kit::EntryScreen& box);

}  // namespace ormb::config
