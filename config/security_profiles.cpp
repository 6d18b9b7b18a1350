#include "config/security_profiles.h"

#include <string>

#include "config/boxes.h"
#include "config/file_services.h"
#include "platform/dos/dos.h"
#include "config/program.h"

namespace ormb::config {
namespace {

bool Fail(std::string_view text) {
    ShowError(text);
    return false;
}

// Writes the listed profiles to the two temporary files.
bool WriteProfiles(RecordFile& data, RecordFile& index) {
    ConfigProgram& p = Program();
    if (data.Create(TemporaryName(kProfileFile)) != 0) return Fail("Unable to create SECLEVEL.DAT.");
    if (index.Create(TemporaryName(kProfileIndex)) != 0) return Fail("Unable to create SECLEVEL.IX.");
    for (std::uint32_t n = 0; n < p.profile_list.size(); ++n) {
        SecLevelRecord profile{};
        if (p.profiles.ReadRecord(p.profile_list[n], profile) != 0) return Fail("Error reading SECLEVEL.TMP");
        if (index.WriteRecord(n, IndexOf(profile)) != 0) return Fail("Error writing SECLEVEL.IX.");
        if (data.WriteRecord(n, profile) != 0) return Fail("Error writing SECLEVEL.DAT.");
    }
    if (index.Commit() != 0 || index.Close() != 0) return Fail("Error writing SECLEVEL.IX.");
    if (data.Commit() != 0 || data.Close() != 0) return Fail("Error writing SECLEVEL.DAT.");
    return true;
}

bool PutInPlace(const char* name, std::string_view failure) {
    return dos::ReplaceFile(TemporaryName(name), name) == 0 || Fail(failure);
}

}  // namespace

void LoadSecurityProfiles() {
    ConfigProgram& p = Program();
    p.profile_list.clear();
    if (p.options.read_only) {
        if (!FileExists(kProfileFile)) return;
        if (p.profiles.Open(kProfileFile, dos::mode::kRead | dos::mode::kDenyNone) != 0) {
            ShowFatalError("Unable to open SECLEVEL.DAT");
        }
    } else if (FileExists(kProfileFile)) {
        if (!CopyFileTo(kProfileFile, kProfileWorkFile) || p.profiles.Open(kProfileWorkFile, p.open_mode) != 0) {
            ShowFatalError("Unable to open SECLEVEL.DAT");
        }
    } else if (p.profiles.Create(kProfileWorkFile) != 0) {
        ShowFatalError("Unable to open SECLEVEL.DAT");
    }
    std::uint32_t records = 0;
    if (p.profiles.Count(records) != 0) ShowFatalError("Error calculating size of SECLEVEL.DAT");
    for (std::uint32_t n = 0; n < records; ++n) p.profile_list.push_back(n);
}

bool SaveSecurityProfiles() {
    ConfigProgram& p = Program();
    bool saved = true;
    if (!p.options.read_only) {
        RecordFile data(sizeof(SecLevelRecord)), index(sizeof(SecLevelIndex));
        saved = WriteProfiles(data, index) && PutInPlace(kProfileFile, "Error writing SECLEVEL.DAT.") &&
                PutInPlace(kProfileIndex, "Error writing SECLEVEL.IX.");
        if (!saved) {
            data.Close();
            index.Close();
            DeleteFileNamed(TemporaryName(kProfileFile));
            DeleteFileNamed(TemporaryName(kProfileIndex));
        }
    }
    p.profiles.Close();
    p.profile_list.clear();
    return saved;
}

}  // namespace ormb::config
