// Security profiles. A read-write run edits a working copy, SECLEVEL.TMP, made from
// SECLEVEL.DAT at start; at exit SECLEVEL.DAT and SECLEVEL.IX are rebuilt from it in list order.
// A read-only run reads SECLEVEL.DAT itself and leaves every file alone, so that it cannot
// disturb a read-write run's working copy.
#pragma once

namespace ormb::config {

constexpr char kProfileFile[] = "SECLEVEL.DAT";
constexpr char kProfileIndex[] = "SECLEVEL.IX";
constexpr char kProfileWorkFile[] = "SECLEVEL.TMP";

// Opens the profiles and lists their records in file order. Failures are fatal.
void LoadSecurityProfiles();

// Unless read-only: SECLEVEL.DAT and SECLEVEL.IX are written under temporary names and put in
// place together once both are complete. In every mode the profile file is closed. False, after
// an error box, when the old pair was kept; the working copy is then kept as well.
bool SaveSecurityProfiles();

}  // namespace ormb::config
