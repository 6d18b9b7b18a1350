// The copy and global modify screens of the conference list.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "config/records/conf_desc_record.h"

namespace ormb::config {

// The source's every byte with the destination's name and conference number.
ConfDescRecord CopiedConference(const ConfDescRecord& source, const ConfDescRecord& destination);

// " COPY CONFERENCE ": one conference's settings onto the chosen others.
void CopyConferenceScreen();

// The lines of the global modify, from 1.
constexpr std::size_t kConferenceModifyLines = 27;
// What the global modify applies: the lines marked (index line - 1), the template, and the
// IGNORE/SET/CLEAR states of the file areas.
struct ConferenceModify {
    std::array<bool, kConferenceModifyLines> marked{};
    ConfDescRecord model{};
    std::vector<std::uint8_t> file_areas;

    ConferenceModify();
};

// The marked lines of `modify` applied to one conference.
void ApplyGlobalModify(const ConferenceModify& modify, ConfDescRecord& conference);

// " GLOBAL CONFERENCE MODIFY ".
void GlobalConferenceModify();

}  // namespace ormb::config
