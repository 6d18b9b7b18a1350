// Moves every user's last-read pointer for one conference in ALLUSERS through the run's map.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "renum/journal.h"
#include "renum/run.h"

namespace ormb::renum {

// `directory` is the user-database directory. The users' new words go into the journal of the
// base `journal_base` before any is written, and the journal goes once all are. `put_in_place`
// (quick mode) puts the renumbered base in its place after the journal is written; when it
// fails, the users keep their words.
void RemapLastRead(Run& run, std::string_view directory, std::uint16_t conference,
                   std::string_view journal_base, const std::function<bool()>& put_in_place = {});
// Writes the new words of a journal left in the users' step and deletes the journal.
void FinishLastRead(Run& run, std::string_view directory, const Journal& journal,
                    std::string_view journal_base);

}  // namespace ormb::renum
