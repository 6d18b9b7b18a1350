/*
 * Sorts the release codes into layout families by comparing their numbers, so the order of the
 * Release values matters, and keeps the one state that all steps share.
 */
#include "upgrade/upgrade_state.h"

#include <algorithm>

namespace ormb::upgrade {

ConfigFamily ConfigFamilyOf(std::uint8_t release) {
    // Code 0 stands alone, 1 to 3 give k103, 4 to 6 give k112 and the rest k2x.
    if (release == kV100) return ConfigFamily::k100;
    if (release <= kV111) return ConfigFamily::k103;
    if (release <= kSampleRun) return ConfigFamily::k112;
    return ConfigFamily::k2x;
}

ListLayout ListLayoutOf(std::uint8_t release) {
    if (release <= kV110) return ListLayout::kA;
    if (release <= kSampleRun) return ListLayout::kB;
    return ListLayout::kC;
}

MessageLayout MessageLayoutOf(std::uint8_t release) {
    return release <= kV111 ? MessageLayout::kA : MessageLayout::kB;
}

UpgradeState& Upgrade() {
    static UpgradeState state;
    return state;
}

void ResetUpgradeState() { Upgrade() = UpgradeState{}; }

void SetRelease(std::uint8_t release) {
    UpgradeState& state = Upgrade();
    state.release = release;
    if (release == kV2x) {
        state.user_file = "USERFILE.DAT";
        state.file_list = "FILESPEC.DAT";
        state.message_file = "MSGFILE.DAT ";
    }
}

void NotConverted(std::string_view what) {
    std::vector<std::string>& list = Upgrade().not_converted;
    // A part noted twice is listed once, at its first place.
    if (std::find(list.begin(), list.end(), what) == list.end()) list.emplace_back(what);
}

}  // namespace ormb::upgrade
