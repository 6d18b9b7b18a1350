/*
 * Saves and loads the program's two kinds of record through one pair of dialogs. A RecordKind
 * supplies what differs: extension, save and load functions, list text and list layout. The public
 * functions only choose the kind. Both kinds work on the records in State(), looked up at the time
 * of the call, and on paths without a directory.
 */
#include "modem/record_dialogs.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "config/records/mdm_file.h"
#include "config/records/record_file.h"
#include "kit/boxes.h"
#include "kit/line_editor.h"
#include "kit/pick_list.h"
#include "modem/screen.h"
#include "platform/dos/dos.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/text.h"

namespace ormb::modem {
namespace {

// The length of a DOS file name before its extension.
constexpr std::size_t kNameLength = 8;
constexpr std::size_t kMostFiles = 200;

struct RecordKind {
    std::string_view extension;
    std::function<std::uint16_t(const std::string& path)> save;
    std::function<std::uint16_t(const std::string& path)> load;
    // The pick-list entry of a file by its name without the extension.
    std::function<std::string(const std::string& name)> entry;
    kit::Rect list;
    int columns;
};

// Fills a name up to 9 characters: "ABC" gets 6 blanks. The min keeps the unsigned subtraction
// from wrapping, so a longer name is returned unchanged.
std::string Padded(const std::string& name) {
    return name + std::string(9 - std::min<std::size_t>(name.size(), 9), ' ');
}

const RecordKind& RamKind() {
    static const RecordKind kind{
        ".RAM", [](const std::string& path) { return SaveNramFile(path, State().nram); },
        [](const std::string& path) { return LoadNramFile(path, State().nram); },
        [](const std::string& name) {
            // Read into a scratch record, so building the list does not disturb the current one.
            // Each listed file is opened once for its modem name.
            NramRecord record;
            const bool found = LoadNramFile(name + ".RAM", record) == 0;
            return Padded(name) + " - " + (found ? record.modem_name.str() : "File Not Found");
        },
        {18, 4, 62, 23}, 1};
    return kind;
}

const RecordKind& MdmKind() {
    static const RecordKind kind{".MDM", [](const std::string& path) { return config::SaveMdmFile(path, State().mdm); },
                                 [](const std::string& path) { return config::LoadMdmFile(path, State().mdm); },
                                 Padded, {15, 4, 65, 23}, 4};
    return kind;
}

// Asks on the box's second row; only Y answers yes.
bool OverwriteConfirmed(kit::Window& box, const std::string& name) {
    box.Write(1, 2, name + " exists, overwrite? ");
    const auto ch = static_cast<char>(kbd::ReadKey() & 0xFF);
    return ch == 'Y' || ch == 'y';
}

void SaveRecord(const RecordKind& kind) {
    kit::ColourSet colours = Colours();
    // One attribute throughout, so the field does not stand out from the box.
    colours.body = colours.frame = colours.title = colours.field = attr::kBox;
    kit::Window box({20, 10, 60, 14}, kit::FrameStyle::Single, colours, " Save Record ");
    box.Open();
    constexpr std::string_view kPrompt = "Save as what file? ";
    box.Write(1, 1, kPrompt);
    std::string name;
    const int c = kit::EditLine(box.Inner().x1 + static_cast<int>(kPrompt.size()), box.Inner().y1, name, kNameLength,
                                kNameLength, kit::Attr(attr::kBox), "!");
    name = rt::UpperCase(name);
    // For a name of blanks alone the search gives npos, and npos + 1 is 0, so the whole name is
    // erased and counts as empty below.
    name.erase(name.find_last_not_of(' ') + 1);
    const std::string path = name + std::string(kind.extension);
    // The tests run in this order for a reason: the overwrite question is asked only for a usable
    // name whose file exists. Any key but Y leaves the old file alone.
    if (c == kit::cmd::kQuit || name.empty() || (config::FileExists(path) && !OverwriteConfirmed(box, name))) return;
    const bool saved = kind.save(path) == 0;
    box.Close();
    if (!saved) kit::ErrorBox("Unable to save " + path);
}

// The names of the current directory's files of that kind, without the extension, sorted.
std::vector<std::string> RecordNames(std::string_view extension) {
    std::vector<std::string> names;
    dos::SearchRec rec;
    // The limit applies in directory order, before the sort, so with more than 200 files the list
    // holds the first 200 found.
    for (auto e = dos::FindFirst("*" + std::string(extension), 0, rec); e == 0 && names.size() < kMostFiles;
         e = dos::FindNext(rec)) {
        // Without a dot, find gives npos and the min falls back to 8 characters; "DEFAULT.RAM"
        // gives the first 7.
        names.push_back(rec.name.substr(0, std::min(rec.name.find('.'), kNameLength)));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// False covers three cases the caller cannot tell apart: no files, nothing picked, or a failed
// load.
bool LoadRecord(const RecordKind& kind) {
    const std::vector<std::string> names = RecordNames(kind.extension);
    if (names.empty()) return false;
    std::vector<std::string> entries;
    for (const std::string& name : names) entries.push_back(kind.entry(name));
    kit::Window window(kind.list, kit::FrameStyle::Single, Colours(), " Load Record ");
    // The list counts items from 1, the vectors from 0. `entries` and `names` share the same
    // order, so the current item also finds its file name below.
    kit::PickList list(window, static_cast<int>(entries.size()), window.Width() / kind.columns,
                       [&entries](int item, bool) { return entries[static_cast<std::size_t>(item - 1)]; });
    list.SetColumns(kind.columns);
    window.Open();
    const int c = list.Run();
    window.Close();
    if (c != kit::cmd::kSelect) return false;
    return kind.load(names[static_cast<std::size_t>(list.Current() - 1)] + std::string(kind.extension)) == 0;
}

}  // namespace

void SaveRamFile() { SaveRecord(RamKind()); }
void SaveMdmFile() { SaveRecord(MdmKind()); }
bool LoadRamFile() { return LoadRecord(RamKind()); }
bool LoadMdmFile() { return LoadRecord(MdmKind()); }

}  // namespace ormb::modem
