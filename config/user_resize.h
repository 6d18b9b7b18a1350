// The user database's record length follows the number of conferences: 870 bytes and 4 per
// conference. When it no longer fits, ALLUSERS.DAT is copied record for record into
// NEWUSERS.DAT with the new length, which then takes its place in one step; the index and
// dialog files keep their record numbers and are left alone.
#pragma once

#include <cstdint>
#include <functional>

namespace ormb::config {

constexpr std::uint32_t kFixedUserBytes = 870;
constexpr std::uint32_t kLongestUserRecord = 4870;  // 1,000 conferences

constexpr std::uint32_t UserRecordLength(std::uint32_t conferences) { return 4 * conferences + kFixedUserBytes; }

// True when the callers may go on with the configured number of conferences: there is no
// ALLUSERS.DAT, its records already fit, or it was rewritten. False after an error box, or when
// the question (asked when `ask`) was answered no; ALLUSERS.DAT is then as it was.
bool ResizeUserDatabase(bool ask);

// Whether ALLUSERS.DAT is missing or its record length fits the configured conferences.
bool UserDatabaseSized();

// How the resize learns a drive's free bytes (drive 0 the current, 1 A, 2 B ...): the DOS
// layer's answer unless another query is set; an empty one puts the DOS layer back.
using FreeSpaceQuery = std::function<std::uint16_t(std::uint8_t drive, std::int64_t& free_bytes)>;
void SetFreeSpaceQuery(FreeSpaceQuery query);

// The bar and percentage of the " STATUS " box, `share` from 0 to 1.
void ShowProgress(double share);

}  // namespace ormb::config
