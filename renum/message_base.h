// Renumbering one conference's message base MSGnnn through the run's number map: quick mode
// builds a compact copy TEMP in the message directory and puts it in the base's place, in-place
// mode rewrites the messages and indexes of the base itself. Both end with the status record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "isam/isam.h"
#include "renum/run.h"

namespace ormb::renum {

// The numbers of index 1, ascending, into the run's old-number list (shown as they come).
void ReadOldNumbers(Run& run, isam::IsamFileBlock* base);

// Renumbers the open base `name` (in `directory`) of conference `conference`; the base is
// closed afterwards. False when the base was left as it was, so its users keep their pointers.
bool RenumberBase(Run& run, isam::IsamFileBlock*& base, std::string_view directory,
                  std::string_view name, std::uint16_t conference);

// Puts the closed file block `temp` in the place of the closed base `name`: its data and index
// files take the base's names and the base's dialog file goes. On a failed step the base's own
// files are put back, the step is logged and the answer is false.
bool ReplaceBase(RenumLog& log, std::string_view temp, std::string_view name);

}  // namespace ormb::renum
