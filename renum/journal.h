// The journal of a renumber, MSGnnn.RNJ beside the base: what a later run needs to finish the
// work when this one is cut short. While a base is renumbered in place it holds the base's
// messages in the order of their old numbers; once the base is done (or, in quick mode, its
// copy TEMP is whole) it holds instead the users' new last-read words, and whether TEMP is
// still to take the base's place. Each form is written whole under a temporary name and put in place in
// one step, and the journal goes when the conference is done. It stands for a run that ends
// before its work is done (killed, halted, crashed), whose writes the system keeps; it is not
// synced, as a power loss is not something it can cover while the base and ALLUSERS are not
// synced either.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ormb::renum {

struct JournalMessage {
    std::uint16_t number;    // the old number
    std::uint16_t reply_to;  // the old reply-to number
    std::int32_t reference;  // its record
};

struct JournalUser {
    std::int32_t reference;
    std::uint16_t last_read;  // the conference's new last-read word
};

struct Journal {
    std::uint16_t conference = 0;
    std::vector<JournalMessage> messages;  // while the base is renumbered
    std::vector<JournalUser> users;        // once it is done
    bool users_phase = false;
    bool replace_base = false;  // in the users' phase: TEMP is still to take the base's place
};

// The journal's name for the base "C:\MSG\MSG003": "C:\MSG\MSG003.RNJ".
std::string JournalName(std::string_view base);

// Answers 0 or the DOS error of the write.
std::uint16_t WriteJournal(std::string_view base, const Journal& journal);

enum class JournalState : std::uint8_t { kNone, kFound, kDamaged };
// Reads the base's journal; kDamaged for one that is not whole or not of the conference.
JournalState ReadJournal(std::string_view base, std::uint16_t conference, Journal& journal);

void DeleteJournal(std::string_view base);

// The conference whose journal in `directory` (which ends in "\\") waits for TEMP there to take
// its base's place, if one does.
std::optional<std::uint16_t> WaitingForTemporary(std::string_view directory);

}  // namespace ormb::renum
