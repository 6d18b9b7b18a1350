/*
 * Edits the network flag of the security profiles in three steps: one loop reads every profile and
 * collects the flags in a set, a pick list changes the set, and a second loop writes the result
 * back. Each profile passes through the shared doorlib::CurrentProfile, so the screen replaces
 * whatever profile was loaded before and leaves the last one there. Positions run from 1, while
 * set bits and file records run from 0.
 */
#include "maint/security_screen.h"

#include <string>

#include "doorlib/config_readers.h"
#include "doorlib/door_data.h"
#include "doorlib/fatal_error.h"
#include "maint/dialogs.h"

namespace ormb::maint {

namespace {

constexpr char kNetSysop[] = "NETSYSOP";

// Profiles are loaded by position, so that two profiles of one name keep their own choices.
void LoadProfile(std::uint16_t position) {
    doorlib::ReadRecordOrFail(doorlib::SecLevelFile, position - 1, &doorlib::CurrentProfile,
                              "reading SECLEVEL.DAT");
}

bool IsNetSysop() {
    return doorlib::CurrentProfile.name.view() == kNetSysop;
}

}  // namespace

void WriteSecLevel(std::uint16_t position, const config::SecLevelRecord& record) {
    if (position < 1 || position > doorlib::ProfileCount) {
        doorlib::FatalError("Attempt to write invalid security level \"" + record.name.str() +
                            "\"");
    }
    doorlib::SecLevelFile.Seek(position - 1);
    doorlib::SecLevelFile.Write(&record);
    if (doorlib::IoErr()) doorlib::IoFatal("writing SECLEVEL.DAT");
}

void SaveSecLevel(std::uint16_t position) {
    WriteSecLevel(position, doorlib::CurrentProfile);
}

void NetworkSecurityScreen() {
    const std::uint16_t count = doorlib::ProfileCount;
    if (count == 0) {
        MessageBox("No security profiles defined!");
        return;
    }
    config::AccessSet bits;
    for (std::uint16_t i = 1; i <= count; ++i) {
        LoadProfile(i);
        const bool network =
            (doorlib::CurrentProfile.flags & config::profile_flag::kNetworkSecurity) != 0;
        bits.Set(i - 1u, IsNetSysop() || network);
    }
    DialogRow = 5;
    DialogCol = 40;
    PickSetFromList(" Net Security ", bits, count, 10, 0, [](int item) {
        return doorlib::ProfileNames[static_cast<std::size_t>(item - 1)];
    });
    for (std::uint16_t i = 1; i <= count; ++i) {
        // The profile is read again because the first loop left the last one in CurrentProfile;
        // only the flag then changes in the record written back.
        LoadProfile(i);
        std::uint8_t& flags = doorlib::CurrentProfile.flags;
        // An unticked NETSYSOP brings the message, then still takes the branch that sets the flag.
        if (!bits.Test(i - 1u) && IsNetSysop()) {
            MessageBox("Cannot turn off Network Security for NETSYSOP profile");
        }
        if (bits.Test(i - 1u) || IsNetSysop()) {
            flags |= config::profile_flag::kNetworkSecurity;
        } else {
            flags &= static_cast<std::uint8_t>(~config::profile_flag::kNetworkSecurity);
        }
        SaveSecLevel(i);
    }
}

}  // namespace ormb::maint
