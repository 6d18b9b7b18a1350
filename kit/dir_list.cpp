/*
 * Lists a DOS directory and lets the user walk through it until a file is picked. PickFile makes
 * the path full once, then rebuilds the list for each directory entered. ListDirectory and IsRoot
 * rely on that full form with its final backslash, since names and masks are appended to it
 * directly.
 */
#include "kit/dir_list.h"

#include "kit/pick_list.h"
#include "platform/dos/dos.h"

namespace ormb::kit {
namespace {

bool IsRoot(const std::string& full) { return full.size() == 3 && full[1] == ':'; }

// The names a search finds, with the wanted attribute.
void Collect(const std::string& pattern, bool directories, std::vector<DirEntry>& out) {
    dos::SearchRec rec;
    const std::uint16_t attributes = directories ? dos::attr::kDirectory : 0;
    for (auto e = dos::FindFirst(pattern, attributes, rec); e == dos::kOk; e = dos::FindNext(rec)) {
        // A DOS search for directories also returns plain files, so the attribute of each hit is
        // checked.
        const bool is_directory = (rec.attributes & dos::attr::kDirectory) != 0;
        if (is_directory == directories) out.push_back({rec.name, is_directory});
    }
}

}  // namespace

std::string FullDirectory(const std::string& directory) {
    std::string full;
    // An empty argument means the current directory.
    if (dos::FullPath(directory.empty() ? "." : directory, full) != dos::kOk) return {};
    if (full.back() != '\\') full += '\\';
    return full;
}

std::vector<DirEntry> ListDirectory(const std::string& full_directory, const std::string& mask) {
    std::vector<DirEntry> entries;
    if (!IsRoot(full_directory)) entries.push_back({"..", true});
    Collect(full_directory + "*.*", true, entries);
    Collect(full_directory + mask, false, entries);
    return entries;
}

std::optional<std::string> PickFile(Window& window, const std::string& directory, const std::string& mask,
                                    int help) {
    std::string full = FullDirectory(directory);
    while (!full.empty()) {
        const std::vector<DirEntry> entries = ListDirectory(full, mask);
        PickList list(window, static_cast<int>(entries.size()), window.Width(), [&](int item, bool) {
            const DirEntry& e = entries[static_cast<std::size_t>(item - 1)];
            return " " + e.name + (e.directory ? "\\" : "");
        });
        list.SetHelpTopic(help);
        // With no entries there is nothing to index, so this test must come before Current() - 1
        // is used.
        if (list.Run() != cmd::kSelect || entries.empty()) return std::nullopt;
        const DirEntry& chosen = entries[static_cast<std::size_t>(list.Current() - 1)];
        if (!chosen.directory) return full + chosen.name;
        if (chosen.name == "..") {
            // From "C:\A\B\" the final backslash goes, then everything after the one before it,
            // leaving "C:\A\".
            full.pop_back();
            full.erase(full.rfind('\\') + 1);
        } else {
            full += chosen.name + "\\";
        }
    }
    return std::nullopt;
}

}  // namespace ormb::kit
