/*
 * Lets the operator list, edit and copy file areas and set who may reach them.
 * FileAreaDefinitionScreen runs the list and sends a command on to the edit box, the access screen
 * or the copy screen. Names and paths live in the file-area records, while access is kept as bits
 * in the security profiles and conference records, so the access screen gathers bits from both,
 * shows them as marks and writes them back. Areas count from 1 and records from 0, a shift made in
 * ReadFileArea and WriteFileArea.
 */
#include "config/file_area_screens.h"

#include <array>
#include <string>
#include <vector>

#include "config/access_pick_lists.h"
#include "config/boxes.h"
#include "config/copy_screen.h"
#include "config/definition_layout.h"
#include "config/definition_list.h"
#include "config/list_group.h"
#include "config/program.h"
#include "config/screen.h"
#include "config/support_objects.h"
#include "kit/entry.h"
#include "kit/window.h"

namespace ormb::config {
namespace {

constexpr std::string_view kNotSaved = "Error saving file area description.";

void ReadFileArea(int area, FileAreaRecord& record) {
    // Area 1 is record 0, so `area` must be at least 1; 0 would wrap to the highest record number.
    if (Program().file_areas.ReadRecord(static_cast<std::uint32_t>(area - 1), record) != 0) {
        ShowFatalError(kFileAreasUnreadable);
    }
}

bool WriteFileArea(int area, const FileAreaRecord& record) {
    if (Program().file_areas.WriteRecord(static_cast<std::uint32_t>(area - 1), record) == 0) return true;
    ShowError(kNotSaved);
    return false;
}

void EditArea(int area) {
    FileAreaRecord record{};
    ReadFileArea(area, record);
    // The command that ended the box is not looked at: outside read-only mode the record is
    // written back after any exit.
    EditFileArea(area, record);
    if (!ReadOnlyMode()) WriteFileArea(area, record);
}

// The conferences' file-area sets: every configured record read, or changed and written back.
bool ForEachConference(const std::function<void(std::uint16_t n, ConfDescRecord&)>& each, bool write,
                       std::string_view failure) {
    ConfigProgram& p = Program();
    for (std::uint16_t n = 0; n < p.config.conference_count; ++n) {
        ConfDescRecord c{};
        // The walk stops at the first failure. Conferences before it keep what was written, and
        // later ones are not touched. Without `write`, changes made by `each` are dropped with
        // `c`.
        const bool read = p.conferences.ReadRecord(n, c) == 0;
        if (read) each(n, c);
        if (!read || (write && p.conferences.WriteRecord(n, c) != 0)) {
            ShowError(failure);
            return false;
        }
    }
    return true;
}

// Area `from` over area `to`: the destination keeps its name and takes the paths.
void CopyArea(int from, int to) {
    FileAreaRecord copy{}, destination{};
    ReadFileArea(from, copy);
    ReadFileArea(to, destination);
    copy.name = destination.name;
    WriteFileArea(to, copy);
}

}  // namespace

void AdjustFileAreaFile(std::uint16_t old_count, std::uint16_t new_count) {
    if (new_count != old_count && Program().file_areas.Resize(new_count) != 0) {
        ShowFatalError("Unable to adjust file description file");
    }
}

void EditFileArea(int area, FileAreaRecord& record) {
    kit::Window window({8, 8, 73, 18}, kit::FrameStyle::Double, {}, " FILE AREA " + std::to_string(area) + " ");
    kit::EntryScreen s(window);
    s.AddFrame({2, 5, 63, 9}, kit::FrameStyle::Single, " ALTERNATES ");
    s.Add(TextEntry(record.name, "X", 30), 2, 17, "File area name", 2, 157);
    s.Add(InitPathField(TextOf(record.path), kPathLength, 47), 3, 17, "File area path", 2, 158);
    for (std::size_t j = 0; j < kAlternatePathCount; ++j) {
        // The first alternate sits on row 6, right under the frame's top line on row 5.
        s.Add(InitPathField(TextOf(record.alternate_paths[j]), kPathLength, 41), 6 + static_cast<int>(j), 21,
              "Alternate path " + std::to_string(j + 1), 4, 159);
    }
    s.SetErrorHandler([](const std::string& message) { ShowFieldError(message); });
    if (ReadOnlyMode()) s.SetAllProtected(true);
    s.Run();
}

void FileAreaAccessScreen(int area) {
    ConfigProgram& p = Program();
    const auto profiles = static_cast<int>(p.profile_list.size());
    // Both profile lists would be empty, so without profiles the screen is refused.
    if (profiles == 0) {
        ShowError(kNeedProfile);
        return;
    }
    // Bits are numbered by the area itself, not by its record: area 5 is bit 5 here but record 4
    // in the file.
    const auto bit = static_cast<std::size_t>(area);
    std::vector<bool> uploads, downloads, conferences;
    // The vectors are filled in reading order, so an element's index is the profile's place or the
    // conference number, which the lists and the write below rely on. A failure with the profiles
    // leaves the conferences unread.
    const bool loaded = ForEachProfile([&](std::size_t, const SecLevelRecord& profile) {
        uploads.push_back(profile.upload_areas.Test(bit));
        downloads.push_back(profile.download_areas.Test(bit));
    }) && ForEachConference([&](std::uint16_t, ConfDescRecord& c) { conferences.push_back(c.file_areas.Test(bit)); },
                            false, kConferencesUnreadable);
    // After a failed read the vectors may be shorter than the lists they are to mark.
    if (!loaded) return;

    kit::Window window({2, 7, 79, 19}, kit::FrameStyle::Double, {}, " FILE AREA " + std::to_string(area) + " ACCESS ");
    window.Open();
    window.Write(1, 1, "Upload Security");
    window.Write(21, 1, "Download Security");
    window.Write(41, 1, "Conference Access");
    const auto name = [](int place) { return "- " + ProfileEntryName(place); };
    AccessPickList upload({3, 9, 20, 18}, profiles, name, 0), download({23, 9, 40, 18}, profiles, name, 0);
    AccessPickList conference({43, 9, 77, 18}, p.config.conference_count, ConferenceEntry, 0);
    upload.SetMarks(uploads);
    download.SetMarks(downloads);
    conference.SetMarks(conferences);
    ListGroup group({&upload.List(), &download.List(), &conference.List()});
    std::vector<std::pair<kit::KitKey, int>> keys = ListSwitchKeys();
    keys.emplace_back(kit::KitKeyOf(kbd::keys::kF10), kit::cmd::kUnmarkAll);
    const ScopedKeys bound(kit::PickListCommands(), keys);
    group.DrawAll();
    for (;;) {
        const int c = group.Current().Run();
        if (c == command::kEscape || c == command::kLeave) break;
        // A command other than escape or leave goes to the group, and the loop then runs whichever
        // list is current.
        group.Move(c);
    }
    // Marks changed in read-only mode are dropped here.
    if (ReadOnlyMode()) return;
    uploads = upload.Marks();
    downloads = download.Marks();
    conferences = conference.Marks();
    // Profiles are written first; when that fails, the conference records stay as they were.
    if (!UpdateProfiles([&](std::size_t place, SecLevelRecord& profile) {
            profile.upload_areas.Set(bit, uploads[place]);
            profile.download_areas.Set(bit, downloads[place]);
        })) {
        return;
    }
    // Each record is read afresh and only this area's bit is set, so the rest keeps what the file
    // holds.
    ForEachConference([&](std::uint16_t n, ConfDescRecord& c) { c.file_areas.Set(bit, conferences[n]); }, true,
                      "Error updating conference descriptions.");
}

void CopyFileAreaScreen() {
    RunCopyScreen({.window = {2, 6, 79, 19},
                   .title = " COPY FILE AREA ",
                   .from = {4, 9, 35, 18},
                   .to = {37, 9, 68, 18},
                   .from_title = "From Area",
                   .to_title = "To Area",
                   .button_column = 68,
                   .count = Program().config.file_area_count,
                   .from_text =
                       [](int area, bool) {
                           FileAreaRecord record{};
                           ReadFileArea(area, record);
                           // Area 7 gives four blanks, the 7, " - " and the name.
                           return RightAligned(static_cast<unsigned>(area), 5) + " - " + record.name.str();
                       },
                   .to_text = FileAreaEntry,
                   .no_destination = "Must first select destination file area(s)",
                   .copy = CopyArea});
}

int FileAreaDefinitionScreen() {
    const DefinitionList list{
        "File Area Definition",
        "[F1] Help - [F2] Edit Access - [F3] Copy - [ESC] Exit",
        "Area            Description           Area            Description",
        3, 78, 2, 38, 156,
        {{FunctionKey(2), command::kF2}, {FunctionKey(3), command::kF3}},
    };
    return RunDefinitionList(list, Program().config.file_area_count,
                             [](int area, bool) { return FileAreaEntry(area); },
                             [](int command, int area) {
                                 switch (command) {
                                     case command::kSelect: EditArea(area); break;
                                     // Access may be opened in read-only mode because that screen
                                     // stores nothing then; copying is refused up front because
                                     // CopyArea writes without asking.
                                     case command::kF2: FileAreaAccessScreen(area); break;
                                     case command::kF3:
                                         if (ReadOnlyMode()) {
                                             ShowError(kReadOnlyRefusal);
                                         } else {
                                             CopyFileAreaScreen();
                                         }
                                         break;
                                     default: break;
                                 }
                             });
}

}  // namespace ormb::config
