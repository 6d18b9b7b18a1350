/*
 * Shows and edits the state bytes of hooks and doors, and the door bits in the security profiles.
 * State goes through ReadDoorState and WriteDoorState straight to the open DOOR.DAT, with no copy
 * kept in memory, so the list shows an edit as soon as it is drawn again. Three numberings meet
 * here: list items count from 1, file entries from 0 with the hooks first, and doors from 1 after
 * the hooks.
 */
#include "config/door_screens.h"

#include <string>
#include <vector>

#include "config/access_pick_lists.h"
#include "config/boxes.h"
#include "config/definition_list.h"
#include "config/edit_box.h"
#include "config/general_screens.h"
#include "config/idle_program_screens.h"
#include "config/program.h"
#include "config/screen.h"
#include "kit/entry.h"

namespace ormb::config {
namespace {

constexpr int kListHelp = 185;
constexpr int kMultiuserHelp = 186;
constexpr int kInUseHelp = 187;
constexpr int kProfilesHelp = 188;
constexpr int kDoorsHelp = 153;
constexpr int kItemWidth = 30;

// Hooks and doors together, which is the number of entries in DOOR.DAT.
int EntryCount() { return Program().config.door_count + static_cast<int>(kHookCount); }

std::string DoorItem(std::uint32_t entry) {
    // A template with both flags at "N", on offsets 16 and 27 to stand under the headings
    // "Multiuser" and "In Use". The name is cut to 9 characters and so can't reach the first flag.
    std::string text = "                N          N";
    const std::string name = HookName(entry).substr(0, 9);
    text.replace(0, name.size(), name);
    const DoorStateByte state = ReadDoorState(entry);
    if (state.multiuser()) text[16] = 'Y';
    if (state.in_use()) text[27] = 'Y';
    return text;
}

}  // namespace

DoorStateByte ReadDoorState(std::uint32_t entry) {
    DoorStateByte state{};
    if (Program().doors.ReadRecord(entry, state) != 0) ShowFatalError("Unable to read door file.");
    return state;
}

void WriteDoorState(std::uint32_t entry, DoorStateByte state) {
    if (Program().doors.WriteRecord(entry, state) != 0) ShowFatalError("Unable to write door file.");
}

void AdjustDoorFile(std::uint16_t old_entries, std::uint16_t new_entries) {
    // Equal counts leave the file untouched.
    if (new_entries != old_entries && Program().doors.Resize(new_entries) != 0) {
        ShowFatalError("Error adjusting door file.");
    }
}

void FollowDoorAndIdleProgramCounts() {
    // Hooks the two resize functions into screen 1, so this has to run before a count is changed
    // there, or the files would keep their old size.
    CountFollowers& f = ScreenOneFollowers();
    f.doors = AdjustDoorFile;
    f.idle_programs = AdjustIdleProgramFile;
}

int DoorDefinitionScreen() {
    const DefinitionList list{"Door Definition", "[F1] Help - [F2] Edit Access - [ESC] Exit",
                              " Door       Multiuser   In Use", 26, 55, 1, kItemWidth, kListHelp,
                              {{FunctionKey(2), command::kF2}}};
    // The count is taken once, as nothing on this screen adds or removes entries.
    return RunDefinitionList(list, EntryCount(),
                             [](int item, bool) { return DoorItem(static_cast<std::uint32_t>(item - 1)); },
                             [](int c, int item) {
                                 const auto entry = static_cast<std::uint32_t>(item - 1);
                                 if (c == command::kSelect) EditDoorState(entry);
                                 if (c != command::kF2) return;
                                 // Hook entries have no bit in the profiles' door sets, so F2 is
                                 // refused for them.
                                 if (entry < kHookCount) {
                                     ShowError("This item is controled by menu level");
                                 } else {
                                     // The access list reads the same pick-list keys, so F2 is
                                     // switched off while it runs and could not otherwise be kept
                                     // from it; it comes back at the end of this block.
                                     const ScopedKeys off(kit::PickListCommands(), {{FunctionKey(2), kit::cmd::kNone}});
                                     // The first entry behind the hooks, kHookCount, is door 1.
                                     DoorProfileAccessEditor(entry - (kHookCount - 1));
                                 }
                             });
}

void EditDoorState(std::uint32_t entry) {
    const DoorStateByte state = ReadDoorState(entry);
    // The box edits these two copies; the file is written only if RunEditBox answers true.
    bool multiuser = state.multiuser(), in_use = state.in_use();
    const std::string title =
        entry < kHookCount ? " " + HookName(entry) + " " : " DOOR " + HookName(entry) + " ";
    kit::Window box({28, 11, 53, 14}, kit::FrameStyle::Double, {}, title);
    kit::EntryScreen screen(box);
    screen.Add(kit::YesNoField(multiuser), 1, 24, "1. Multiuser support : ", 1, kMultiuserHelp);
    screen.Add(kit::YesNoField(in_use), 2, 24, "2. Currently in use  : ", 1, kInUseHelp);
    if (RunEditBox(screen)) WriteDoorState(entry, DoorStateByte::Make(multiuser, in_use));
}

void DoorProfileAccessEditor(std::uint32_t door) {
    const std::size_t count = Program().profile_list.size();
    if (count == 0) {
        ShowError(kNeedProfile);
        return;
    }
    std::vector<bool> marks;
    // Marks are gathered in profile order, so marks[place] belongs to the profile at that place. A
    // false answer ends the editor before an incomplete set could be shown or written back.
    if (!ForEachProfile([&](std::size_t, const SecLevelRecord& p) { marks.push_back(p.doors.Test(door)); })) return;
    AccessPickList list({32, 9, 49, 18}, static_cast<int>(count),
                        [](int place) { return "- " + ProfileEntryName(place); }, kProfilesHelp,
                        " DOOR " + std::to_string(door) + " ACCESS ");
    list.List().SetScrollBar(true);
    list.SetMarks(marks);
    list.RunToEnd();
    // In read-only mode the list can be looked at, but changed marks are dropped.
    if (ReadOnlyMode()) return;
    marks = list.Marks();
    // Sets or clears this one door's bit in each profile visited; the bits of other doors stay as
    // they are.
    UpdateProfiles([&](std::size_t place, SecLevelRecord& p) { p.doors.Set(door, marks[place]); });
}

// Changes just the set it is given and writes no file, so saving the profile is left to the
// caller. With no doors the set stays untouched.
void DoorAccessEditor(AccessSet& doors_allowed, std::uint32_t doors) {
    if (doors == 0) {
        ShowError("No doors defined");
        return;
    }
    AccessPickList list({34, 9, 48, 18}, static_cast<int>(doors),
                        [](int door) { return "- " + RightAligned(static_cast<unsigned>(door), 4); }, kDoorsHelp,
                        " DOOR ACCESS ");
    // The bits must be loaded before the list runs, since StoreBits afterwards writes the list's
    // marks back over the set.
    list.LoadBits(doors_allowed);
    list.RunToEnd();
    list.StoreBits(doors_allowed);
}

}  // namespace ormb::config
