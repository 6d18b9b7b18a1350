// Security profiles. A read-write run edits a working copy, SECLEVEL.TMP, made from
// SECLEVEL.DAT at start; at exit SECLEVEL.DAT and SECLEVEL.IX are rebuilt from it in list order.
// A read-only run reads SECLEVEL.DAT itself and leaves every file alone, so that it cannot
// disturb a read-write run's working copy.
#pragma once

namespace ormb::config {

constexpr char kProfileFile[] = "SECLEVEL.DAT";
constexpr char kProfileIndex[] = "SECLEVEL.IX";
constexpr char kProfileWorkFile[] = "SECLEVEL.TMP";

// Opens the profiles and lists their records in file order. A working copy found at start holds
// changes an earlier run could not save: the sysop is asked whether to go on with it before it
// is made anew. Failures are fatal.
void LoadSecurityProfiles();

// Unless read-only: SECLEVEL.DAT and SECLEVEL.IX are written under temporary names and put in
// place together once both are complete. False, after an error box, when the old pair was kept;
// the working copy then stays for the next start, holding the listed profiles in list order,
// and the sysop is told so.
bool SaveSecurityProfiles();

// Every end of the run comes here (the exit chain runs it): the profile file is closed and the
// working copy removed, unless it holds changes that no save took. A run that made no working
// copy touches none. A signal that ends the run, as when its terminal is closed, removes the
// run's own working copy as well.
void EndSecurityProfiles();

}  // namespace ormb::config
