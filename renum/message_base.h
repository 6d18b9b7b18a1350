// Renumbering one conference's message base MSGnnn through the run's number map: quick mode
// builds a compact copy TEMP in the message directory and puts it in the base's place, in-place
// mode rewrites the messages of the base itself, keeping a journal, and gives it a new index.
// Both end with the status record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "isam/isam.h"
#include "renum/journal.h"
#include "renum/run.h"

namespace ormb::renum {

// The numbers of index 1, ascending, into the run's old-number list (shown as they come);
// answers the messages with their records, their reply-to numbers not yet read, or nothing
// when the walk fails before the index's end (the engine's error is kept).
std::optional<std::vector<JournalMessage>> ReadOldNumbers(Run& run, isam::IsamFileBlock* base);

// The temporary file block of quick mode (and of the new index in place) in `directory`.
std::string TemporaryName(std::string_view directory);

// Renumbers the open base `name` (in `directory`) of conference `conference`, whose messages
// ReadOldNumbers listed; the base is closed afterwards. False when the base is not renumbered,
// so its users keep their pointers. In place, the base's journal is left for the users' step;
// in quick mode the whole copy TEMP is left for the users' step to put in the base's place.
bool RenumberBase(Run& run, isam::IsamFileBlock*& base, std::string_view directory,
                  std::string_view name, std::uint16_t conference,
                  std::vector<JournalMessage> listed);

// Finishes the in-place renumber of the open base that the journal (of its messages) tells of,
// with the run's map built from it; as RenumberBase.
bool FinishBase(Run& run, isam::IsamFileBlock*& base, std::string_view directory,
                std::string_view name, const Journal& journal);

// Puts the closed file block `temp` in the place of the closed base `name`: its data and index
// files take the base's names and the base's dialog file goes. A file of `temp` that is gone was
// put in place by a run cut short, so a second call finishes what the first began. On a failed
// step the base's own files are put back, the step is logged and the answer is false.
bool ReplaceBase(RenumLog& log, std::string_view temp, std::string_view name);

}  // namespace ormb::renum
