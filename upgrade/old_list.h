// The old user and file lists: plain files of fixed records read from the first to the last,
// with the progress of the conversion shown at every record.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "upgrade/old_record.h"

namespace ormb::upgrade {

// Hands every record of `name` to `take`, showing progress ("item", records read of the file's
// records; overall `overall` of 10), and at the end overall `overall` + 1. A read failure ends
// the list. A file that cannot be opened gives "Unable to open " and the name in a message box.
// False when the list could not be read to its end or `take` answered false for a record.
bool ReadOldList(const std::string& name, std::size_t record_size, std::string_view item,
                 int overall, const std::function<bool(const OldRecord&)>& take);

}  // namespace ormb::upgrade
