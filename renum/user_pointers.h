// Moves every user's last-read pointer for one conference in ALLUSERS through the run's map.
#pragma once

#include <cstdint>
#include <string_view>

#include "renum/journal.h"
#include "renum/run.h"

namespace ormb::renum {

// `directory` is the user-database directory. With a `journal_base` (an in-place renumber) the
// users' new words go into that base's journal before any is written, and the journal goes once
// all are.
void RemapLastRead(Run& run, std::string_view directory, std::uint16_t conference,
                   std::string_view journal_base = {});
// Writes the new words of a journal left in the users' step and deletes the journal.
void FinishLastRead(Run& run, std::string_view directory, const Journal& journal,
                    std::string_view journal_base);

}  // namespace ormb::renum
