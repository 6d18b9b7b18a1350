/*
 * Lists the security profiles and edits one of them at a time. The list screen gets its rows from
 * ProfileItem and sends its keys to ListCommand, which branches to adding, editing, deleting,
 * copying or the global change. They share the program's profile_list, which maps a list place to
 * a record number of the working copy, so places shift while record numbers stay.
 * EditSecurityProfile changes a record in memory; EditAt reads it before and writes it afterwards.
 */
#include "config/profile_screens.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/access_pick_lists.h"
#include "config/boxes.h"
#include "config/definition_layout.h"
#include "config/definition_list.h"
#include "config/door_screens.h"
#include "config/edit_box.h"
#include "config/modify_lines.h"
#include "config/profile_copy.h"
#include "config/program.h"
#include "config/screen.h"
#include "kit/entry.h"
#include "kit/window.h"

namespace ormb::config {
namespace {

// Sizes both tables below. A table given fewer entries still compiles, with the rest filled by bit
// 0 or a null prompt, so all three change together.
constexpr std::size_t kProtocolSwitches = 10;
// The protocols in the order the edit screen shows them, as bits of `ProtocolFlags`.
constexpr std::array<int, kProtocolSwitches> kProtocolBits = {0, 1, 2, 3, 4, 5, 6, 8, 7, 9};
// Prompt i belongs to kProtocolBits[i], not to bit i: Zmodem at index 7 is bit 8 and Kermit at
// index 8 is bit 7.
constexpr std::array<const char*, kProtocolSwitches> kProtocolPrompts = {
    "Ascii enabled",  "Xmodem enabled",   "Xmodem-Crc enabled", "Xmodem-1k enabled", "Xmodem-1k/G enabled",
    "Ymodem enabled", "Ymodem/G enabled", "Zmodem enabled",     "Kermit enabled",    "External protocols enabled"};
constexpr std::string_view kUnreadable = "Error reading security profiles.";
constexpr int kListHelp = 118;
constexpr int kNameHelp = 120;

// The constant false lets a caller report the failure and leave in one return statement.
bool AddProfileFailed() {
    ShowError("Unable to add security profile.");
    return false;
}

// The name box of a new profile: ESC gives an empty name; a name in use is refused.
std::string AskNewProfileName() {
    std::string name;
    kit::Window box({27, 12, 53, 14}, kit::FrameStyle::Double, {}, " NEW PROFILE NAME ");
    kit::EntryScreen screen(box);
    kit::TextOptions upper;
    upper.picture = "!";
    screen.Add(kit::TextField(name, 10, 10, upper), 1, 16, "Profile name :", 1);
    screen.SetEnterEndsOnLastField(true);
    screen.SetErrorHandler([](const std::string& message) { ShowFieldError(message); });
    for (;;) {
        // Any other way out gives the empty name, which AddSecurityProfile takes as a cancel. An
        // empty name accepted here ends the same way, so no unnamed profile is added.
        if (screen.Run() != command::kSelect) return {};
        if (!ProfileNameExists(name)) return name;
        ShowError("Security profile " + name + " already exists");
    }
}

// A profile appended to the working copy and listed last.
bool AddSecurityProfile() {
    ConfigProgram& p = Program();
    // The limit counts listed profiles, not records in the file, which still holds the deleted
    // ones.
    if (p.profile_list.size() >= kMaxProfiles) return AddProfileFailed();
    const std::string name = AskNewProfileName();
    if (name.empty()) return false;
    std::uint32_t records = 0;
    // Records count from 0, so the number of records is also the index just past the last one:
    // with 5 records the new one becomes record 5. If counting fails, nothing is written.
    if (p.profiles.Count(records) != 0 || p.profiles.WriteRecord(records, NewSecLevelRecord(name)) != 0) {
        return AddProfileFailed();
    }
    // Listed only after the write succeeded, so a failed add leaves no entry behind. The record
    // number is stored because it can differ from the list place once a profile has been deleted.
    p.profile_list.push_back(records);
    return true;
}

std::string ProfileItem(int place) {
    SecLevelRecord profile{};
    // List items count from 1 and profile places from 0.
    if (!ReadProfileAt(static_cast<std::size_t>(place - 1), profile)) ShowFatalError(kUnreadable);
    std::string name = profile.name.str();
    // Padding to ten characters keeps the level column straight: a name of 5 letters gets 5
    // spaces, then the two of the gap.
    name.resize(10, ' ');
    return name + "  " + RightAligned(profile.menu_level, 4);
}

// The screen works on a local copy, so the stored record keeps its old contents until the screen
// has ended. There is no way to leave without writing except read-only mode.
void EditAt(std::size_t place) {
    SecLevelRecord profile{};
    if (!ReadProfileAt(place, profile)) ShowFatalError(kUnreadable);
    EditSecurityProfile(place, profile);
    if (!ReadOnlyMode() && !WriteProfileAt(place, profile)) ShowError(kProfilesNotUpdated);
}

// Tests and reports in one call, so where it stands in a condition decides whether the user sees
// the message.
bool RefusedReadOnly() {
    if (ReadOnlyMode()) ShowError(kReadOnlyRefusal);
    return ReadOnlyMode();
}

void ListCommand(int c, kit::PickList& list) {
    // The list's own keys are off while a command runs.
    const ScopedKeys off(kit::PickListCommands(), {{kit::KitKeyOf(kbd::keys::kIns), kit::cmd::kNone},
                                                   {kit::KitKeyOf(kbd::keys::kDel), kit::cmd::kNone},
                                                   {FunctionKey(3), kit::cmd::kNone},
                                                   {FunctionKey(4), kit::cmd::kNone}});
    ConfigProgram& p = Program();
    const std::size_t count = p.profile_list.size();
    // Means something only when the list has entries: a current item of 0 would turn into the
    // largest size_t. The two commands that use it check count first.
    const auto place = static_cast<std::size_t>(list.Current() - 1);
    switch (c) {
        case command::kSelect:
            if (count > 0) EditAt(place);
            break;
        case command::kIns:
            // The result can be dropped because a failed add has already shown its error and a
            // cancel needs none.
            if (!RefusedReadOnly()) AddSecurityProfile();
            break;
        case command::kDel:
            if (!RefusedReadOnly() && count > 0) {
                // Takes out the list entry alone; the record stays in the working copy. Later
                // places move down by one and keep their record numbers: {0, 1, 2} without place 1
                // becomes {0, 2}.
                p.profile_list.erase(p.profile_list.begin() + static_cast<std::ptrdiff_t>(place));
            }
            break;
        case command::kF3:
            if (RefusedReadOnly()) break;
            if (count < 2) {
                ShowError("Must have at least TWO security profiles to copy");
            } else {
                CopySecurityScreen();
            }
            break;
        case command::kF4:
            // With count tested first, an empty list does nothing silently even in read-only mode,
            // whereas DEL shows the refusal first.
            if (count > 0 && !RefusedReadOnly()) GlobalProfileModifyScreen();
            break;
        default: break;
    }
}

// The conference set with conference n as entry n + 1 while the pick list runs; the set's last
// stored bit has no entry and stays as it is.
void EditConferenceAccess(AccessSet& conferences) {
    // All 1,008 stored bits count here, not just the 1,000 with a meaning, so bits 1000 to 1006
    // also survive the trip through the shifted copy.
    constexpr std::size_t kStored = sizeof(AccessSet) * 8;
    AccessSet entries{};
    // Conference 0 becomes entry 1 and conference 1006 entry 1007. Entry 0 stays clear and is not
    // copied back.
    for (std::size_t n = 0; n + 1 < kStored; ++n) entries.Set(n + 1, conferences.Test(n));
    ConferencePickEditor(entries, " CONFERENCE ACCESS ", 154);
    for (std::size_t n = 0; n + 1 < kStored; ++n) conferences.Set(n, entries.Test(n + 1));
}

}  // namespace

// Goes through the list, not the file, so the name of a deleted profile is free again. The default
// `except` equals no place, so every listed profile is compared.
bool ProfileNameExists(std::string_view name, std::size_t except) {
    const std::size_t count = Program().profile_list.size();
    for (std::size_t place = 0; place < count; ++place) {
        SecLevelRecord profile{};
        if (!ReadProfileAt(place, profile)) ShowFatalError(kUnreadable);
        if (place != except && profile.name == name) return true;
    }
    return false;
}

// Most fields edit the record in place, but the protocol and flag bits go through local bools that
// are packed back after the screen ends. The fields and pop-ups refer to the record and these
// locals, which must therefore outlive the run.
void EditSecurityProfile(std::size_t place, SecLevelRecord& r) {
    // The frame covers the clock's row, which is why the clock stops while the screen runs.
    kit::Window window({2, 2, 79, 25}, kit::FrameStyle::Double, {}, " EDIT SECURITY PROFILE ");
    kit::EntryScreen s(window);
    s.AddFrame({2, 4, 33, 15}, kit::FrameStyle::Single, " PROTOCOL ACCESS ");
    s.AddFrame({35, 5, 75, 22}, kit::FrameStyle::Single, " MISCELLANEOUS ");
    s.AddFrame({2, 16, 33, 22}, kit::FrameStyle::Single, " POPUPS ");

    std::string accepted = r.name.str();
    const int name_field = s.Add(TextEntry(r.name, "!"), 2, 24, "Security profile name", 2, kNameHelp);
    std::array<bool, kProtocolSwitches> protocols{};
    for (std::size_t i = 0; i < kProtocolSwitches; ++i) {
        // The shift binds tighter than the mask, so this reads the single bit that belongs to row
        // i.
        protocols[i] = (r.protocols >> kProtocolBits[i] & 1) != 0;
        s.Add(kit::YesNoField(protocols[i]), 5 + static_cast<int>(i), 31, kProtocolPrompts[i], 4, 122);
    }
    const auto misc = [&s](int row, const char* prompt, int help, std::unique_ptr<kit::Field> field) {
        s.Add(std::move(field), row, 62, prompt, 37, help);
    };
    // A number of `size` bytes at `offset`, as many digits wide as `high` has.
    const auto number = [&](int row, const char* prompt, int help, std::size_t offset, std::size_t size,
                            std::int32_t high) {
        // Size and offset must describe the same member, and `high` must fit in it: at most 255
        // for one byte and 65535 for two.
        misc(row, prompt, help, NumberEntry(NumberOfSize(&r, offset, size), 0, high));
    };
    number(6, "Menu access level", 121, offsetof(SecLevelRecord, menu_level), 2, 9999);
    misc(7, "Menu display set", 123, CharEntry(r.display_set, IsDisplaySetChar));
    number(8, "Daily time limit", 125, offsetof(SecLevelRecord, daily_time), 2, 999);
    number(9, "Maximum logon time", 127, offsetof(SecLevelRecord, logon_time), 2, 999);
    number(10, "Maximum up/down ratio", 129, offsetof(SecLevelRecord, max_ratio), 1, 255);
    number(11, "Maximum daily downloads", 131, offsetof(SecLevelRecord, max_daily_downloads), 2, 9999);
    number(12, "Maximum daily download k", 133, offsetof(SecLevelRecord, max_daily_download_k), 2, 9999);
    number(13, "Upload compensation", 135, offsetof(SecLevelRecord, upload_compensation), 1, 255);
    number(14, "Verify birthday calls", 137, offsetof(SecLevelRecord, verify_birthday_calls), 2, 65535);
    number(15, "Verify phone calls", 139, offsetof(SecLevelRecord, verify_phone_calls), 2, 65535);
    bool overwrite = (r.flags & profile_flag::kUploadOverwrite) != 0;
    bool fast_login = (r.flags & profile_flag::kFastLogin) != 0;
    misc(16, "Allow upload overwrites", 141, kit::YesNoField(overwrite));

    const auto popup = [&s](int row, const char* prompt, int help, std::function<void()> open) {
        s.Add(PopUpField("\x10", std::move(open)), row, 31, prompt, 4, help);
    };
    popup(17, "Node access", 142, [&r] { NodeAccessEditor(r.nodes); });
    misc(17, "Fast login enabled", 143, kit::YesNoField(fast_login));
    popup(18, "Door access", 144, [&r] { DoorAccessEditor(r.doors, Program().config.door_count); });
    misc(18, "Download warning action", 145,
         kit::ChoiceField(NumberOfSize(&r, offsetof(SecLevelRecord, download_warning), 1),
                          {"Ignore", "Warning", "Disable"}, 12));
    popup(19, "Conference access", 146, [&r] { EditConferenceAccess(r.conferences); });
    misc(19, "Sysop access", 147,
         kit::ChoiceField(NumberOfSize(&r, offsetof(SecLevelRecord, sysop_access), 1), {"No", "Yes", "Master"}, 6));
    popup(20, "Upload file area access", 148, [&r] { FileAreaAccessEditor(r.upload_areas, "FILE UPLOAD", 155); });
    misc(20, "Expire profile name", 149, TextEntry(r.expire_profile, "!"));
    popup(21, "Download file area access", 150,
          [&r] { FileAreaAccessEditor(r.download_areas, "FILE DOWNLOAD", 208); });
    misc(21, "Security display file", 151, TextEntry(r.display_file, "!"));

    // A name another profile has is refused and the one accepted before comes back.
    s.SetChangeHook([&](int field) {
        // Other fields and an unchanged name leave here, which spares reading the whole list.
        if (field != name_field || r.name == accepted) return;
        // The stored record still has its old name during the edit, so its own place is left out
        // of the search.
        if (ProfileNameExists(r.name.view(), place)) {
            ShowError(r.name.str() + " already exists.");
            // The record is restored before the reload, so that the field shows the restored name.
            r.name = accepted;
            s.Reload(name_field);
        } else {
            // Moves the fallback forward: after A was changed to B, a refused C goes back to B,
            // not to A.
            accepted = r.name.str();
        }
    });

    SuspendClock(true);
    window.Open();
    RunEditBox(s);
    SuspendClock(false);
    // Built from zero, so a bit without a switch comes out clear. Zmodem alone gives 1 shl 8,
    // which is 100h.
    ProtocolFlags flags = 0;
    for (std::size_t i = 0; i < kProtocolSwitches; ++i) {
        if (protocols[i]) flags = static_cast<ProtocolFlags>(flags | 1u << kProtocolBits[i]);
    }
    r.protocols = flags;
    // Of the old flags only the network security bit is carried over, as this screen has no switch
    // for it. A further flag would have to be added here or it is lost on every edit.
    r.flags = static_cast<std::uint8_t>((r.flags & profile_flag::kNetworkSecurity) |
                                        (overwrite ? profile_flag::kUploadOverwrite : 0) |
                                        (fast_login ? profile_flag::kFastLogin : 0));
}

int SecurityProfileScreen() {
    const DefinitionList list{
        "Security Profile Definition",
        "[F1] Help - [INS] Add - [DEL] Delete - [F3] Copy - [F4] Global - [ESC] Exit",
        " Profile    Menu      Profile    Menu      Profile    Menu",
        12, 74, 3, 21, kListHelp,
        {{kit::KitKeyOf(kbd::keys::kIns), command::kIns}, {kit::KitKeyOf(kbd::keys::kDel), command::kDel},
         {FunctionKey(3), command::kF3}, {FunctionKey(4), command::kF4}},
    };
    // The length is passed as a function because the commands change the list while the screen
    // runs.
    return RunDefinitionList(list, [] { return static_cast<int>(Program().profile_list.size()); },
                             [](int item, bool) { return ProfileItem(item); }, ListCommand);
}

}  // namespace ormb::config
