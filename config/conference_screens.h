// Conferences: the records of CONFDESC.DAT, their count, and screen 14 of the definition ring
// with the conference list and the edit box. Each record is written when its box is left.
#pragma once

#include <array>
#include <cstdint>

#include "config/records/conf_desc_record.h"

namespace ormb::config {

// Record n is conference n. Failures are fatal.
void ReadConfDescRecord(std::uint16_t n, ConfDescRecord& record);
void WriteConfDescRecord(std::uint16_t n, const ConfDescRecord& record);

// Truncates after the new last record, or appends records numbered as their record number; the
// active-conference bits of the conferences gone or added are cleared. Fatal on failure, the
// file then as it was.
void AdjustConfDescFile(std::uint16_t old_count, std::uint16_t new_count);

// The toggles in the order the edit box shows them.
constexpr std::array<ConferenceToggles, 9> kToggleOrder = {
    conference_toggle::kAttachments,  conference_toggle::kReturnReceipts, conference_toggle::kPromptToKill,
    conference_toggle::kPrivate,      conference_toggle::kHighAscii,      conference_toggle::kForcePrivate,
    conference_toggle::kCarbonCopies, conference_toggle::kAliasNames,     conference_toggle::kReadOnly,
};
using ToggleSwitches = std::array<bool, kToggleOrder.size()>;
ToggleSwitches UnpackConferenceToggles(ConferenceToggles toggles);
// Only the shown bits; every other bit is 0.
ConferenceToggles PackConferenceToggles(const ToggleSwitches& switches);

// The " CONFERENCE DESCRIPTION " box on the record, until ESC; every field is protected in
// read-only mode.
void EditConferenceDescription(ConfDescRecord& record);

// Leaving screen 1 with new counts adjusts CONFDESC.DAT, FILEAREA.DAT and the user database.
void FollowConferenceAndFileAreaCounts();

// Screen 14; answers 4, 42 or 43.
int ConferenceDefinitionScreen();

}  // namespace ormb::config
