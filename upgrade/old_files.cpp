/*
 * Fills old_files in the shared upgrade state with the disk identities of existing files, then
 * looks other names up in that list. The paths, file names and release must be final before
 * NoteOldInstallation runs, because it reads them at that moment and a path changed afterwards
 * leaves its file unnoted.
 */
#include "upgrade/old_files.h"

#include <algorithm>

#include "platform/dos/dos.h"
#include "upgrade/upgrade_state.h"
#include "upgrade/utilities.h"

namespace ormb::upgrade {

void NoteOldInstallation() {
    const UpgradeState& s = Upgrade();
    NoteOldFile(WithBackslash(s.config_path) + "CONFIGQX.BBS");
    NoteOldFile(WithBackslash(s.user_path) + s.user_file);
    NoteOldFile(WithBackslash(s.file_path) + s.file_list);
    const std::string messages = WithBackslash(s.message_path);
    if (s.release == kV2x) {
        for (const char* name : {"MSGFILE.DAT", "MSGFILE.IX", "MSGFILE.DIA"}) NoteOldFile(messages + name);
    } else {
        for (const char* name : {"MSGHEADR.DAT", "MSGINFO.DAT"}) NoteOldFile(messages + name);
    }
}

void NoteOldFile(std::string_view name) {
    dos::FileIdentity identity;
    if (dos::GetFileIdentity(DosName(name), identity) == dos::kOk) Upgrade().old_files.push_back(identity);
}

bool IsOldFile(std::string_view name) {
    dos::FileIdentity identity;
    // A name with no file behind it has no identity, so a file yet to be created does not count as
    // old.
    if (dos::GetFileIdentity(DosName(name), identity) != dos::kOk) return false;
    const auto& old = Upgrade().old_files;
    return std::find(old.begin(), old.end(), identity) != old.end();
}

bool IsOldFileBlock(std::string_view name, std::string& old_file) {
    for (const char* extension : {".DAT", ".IX", ".DIA"}) {
        // Set on every pass: it names the match on true and is left at the .DIA name on false.
        old_file = std::string(name) + extension;
        if (IsOldFile(old_file)) return true;
    }
    return false;
}

std::string OldFileText(std::string_view name) {
    const std::size_t slash = name.find_last_of("\\:");
    return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1)) +
           " is an old file";
}

}  // namespace ormb::upgrade
