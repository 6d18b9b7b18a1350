#include "config/security_profiles.h"

#include <string>
#include <string_view>

#include "config/boxes.h"
#include "config/file_services.h"
#include "config/program.h"
#include "platform/dos/dos.h"
#include "platform/runtime/signal_cleanup.h"

namespace ormb::config {
namespace {

// Writes the listed profiles to the two temporary files; empty, or the failure's text.
std::string_view WriteProfiles() {
    ConfigProgram& p = Program();
    RecordFile data(sizeof(SecLevelRecord)), index(sizeof(SecLevelIndex));
    if (data.Create(TemporaryName(kProfileFile)) != 0) return "Unable to create SECLEVEL.DAT.";
    if (index.Create(TemporaryName(kProfileIndex)) != 0) return "Unable to create SECLEVEL.IX.";
    for (std::uint32_t n = 0; n < p.profile_list.size(); ++n) {
        SecLevelRecord profile{};
        if (p.profiles.ReadRecord(p.profile_list[n], profile) != 0) return "Error reading SECLEVEL.TMP";
        if (index.WriteRecord(n, IndexOf(profile)) != 0) return "Error writing SECLEVEL.IX.";
        if (data.WriteRecord(n, profile) != 0) return "Error writing SECLEVEL.DAT.";
    }
    if (index.Commit() != 0 || index.Close() != 0) return "Error writing SECLEVEL.IX.";
    if (data.Commit() != 0 || data.Close() != 0) return "Error writing SECLEVEL.DAT.";
    return {};
}

bool PutInPlace(const char* name) { return dos::ReplaceFile(TemporaryName(name), name) == 0; }

// Whether another MAKEORMB has the working copy open: it is then that program's, not one an
// earlier run left, and an open that denies the others shows it.
bool WorkingCopyInUse() {
    RecordFile probe(sizeof(SecLevelRecord));
    return FileExists(kProfileWorkFile) && probe.Open(kProfileWorkFile, dos::mode::kRead | dos::mode::kDenyAll) != 0;
}

// Whether to go on with a working copy that an earlier run left.
bool KeepWorkingCopy() {
    return FileExists(kProfileWorkFile) &&
           AskYesNoBox(" UNSAVED PROFILE CHANGES ", "Use the profiles kept in SECLEVEL.TMP", true);
}

// Moves the listed profiles to the front of the working copy, in list order, and cuts off the
// rest, so that a later start, which lists the copy's records in file order, finds the list as
// it was and not the profiles deleted from it. The list only ever drops records or appends
// larger numbers, so a record is read before its place is written over.
bool KeepListOrder() {
    ConfigProgram& p = Program();
    for (std::uint32_t n = 0; n < p.profile_list.size(); ++n) {
        if (p.profile_list[n] == n) continue;
        SecLevelRecord profile{};
        if (p.profiles.ReadRecord(p.profile_list[n], profile) != 0 || p.profiles.WriteRecord(n, profile) != 0) {
            return false;
        }
        p.profile_list[n] = n;
    }
    return p.profiles.Resize(static_cast<std::uint32_t>(p.profile_list.size())) == 0 && p.profiles.Commit() == 0;
}

// The working copy's state; this run's own copy also goes when a signal ends the run (its
// terminal closed), as on every other end but a failed save.
void SetWorkCopy(WorkCopy state) {
    ConfigProgram& p = Program();
    if (p.work_copy_ticket >= 0) rt::CancelOnSignal(p.work_copy_ticket);
    p.work_copy_ticket = -1;
    if (state == WorkCopy::kOurs) {
        if (const auto host = dos::HostPath(kProfileWorkFile)) p.work_copy_ticket = rt::UnlinkOnSignal(*host);
    }
    p.work_copy = state;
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
    } else if (WorkingCopyInUse()) {
        ShowFatalError("Unable to open SECLEVEL.DAT");
    } else if (KeepWorkingCopy()) {
        SetWorkCopy(WorkCopy::kUnsaved);
        if (p.profiles.Open(kProfileWorkFile, p.open_mode) != 0) ShowFatalError("Unable to open SECLEVEL.DAT");
    } else {
        SetWorkCopy(WorkCopy::kOurs);
        const bool opened = FileExists(kProfileFile)
                                ? CopyFileTo(kProfileFile, kProfileWorkFile) &&
                                      p.profiles.Open(kProfileWorkFile, p.open_mode) == 0
                                : p.profiles.Create(kProfileWorkFile) == 0;
        if (!opened) ShowFatalError("Unable to open SECLEVEL.DAT");
    }
    std::uint32_t records = 0;
    if (p.profiles.Count(records) != 0) ShowFatalError("Error calculating size of SECLEVEL.DAT");
    for (std::uint32_t n = 0; n < records; ++n) p.profile_list.push_back(n);
}

bool SaveSecurityProfiles() {
    ConfigProgram& p = Program();
    if (p.options.read_only) return true;
    std::string_view failure = WriteProfiles();
    if (failure.empty() && !PutInPlace(kProfileFile)) failure = "Error writing SECLEVEL.DAT.";
    if (failure.empty() && !PutInPlace(kProfileIndex)) failure = "Error writing SECLEVEL.IX.";
    if (failure.empty()) {
        SetWorkCopy(WorkCopy::kOurs);
        return true;
    }
    // The temporary files go, and the changes stay, before a box waits for a key that may end
    // the program.
    DeleteFileNamed(TemporaryName(kProfileFile));
    DeleteFileNamed(TemporaryName(kProfileIndex));
    const bool kept = KeepListOrder();
    if (kept) SetWorkCopy(WorkCopy::kUnsaved);
    ShowError(failure);
    if (kept) ShowError("Profile changes kept in SECLEVEL.TMP for the next start");
    return false;
}

void EndSecurityProfiles() {
    ConfigProgram& p = Program();
    p.profiles.Close();
    p.profile_list.clear();
    if (p.work_copy == WorkCopy::kOurs) DeleteFileNamed(kProfileWorkFile);
    SetWorkCopy(WorkCopy::kNone);
}

}  // namespace ormb::config
