/*
 * Lets the user set the old files' paths and the conversion switches in the shared upgrade state
 * before the upgrade starts. EditUpgradeOptions loops over a menu: a choice opens a prompt or the
 * switch list, which writes its result straight into the state, and the item texts and disk
 * estimate are then redrawn from there. Nothing is held back, so leaving with Esc keeps the
 * changes made so far. The release and the old file names must be set beforehand, as they decide
 * how paths are taken and what the prompts look for.
 */
#include "upgrade/options_screen.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "kit/command.h"
#include "kit/line_editor.h"
#include "kit/menu.h"
#include "kit/pick_list.h"
#include "kit/window.h"
#include "platform/dos/dos.h"
#include "platform/runtime/text.h"
#include "platform/video/video.h"
#include "upgrade/config_conversion.h"
#include "upgrade/screens.h"
#include "upgrade/upgrade_state.h"
#include "upgrade/utilities.h"

namespace ormb::upgrade {

namespace {

constexpr std::size_t kMostPath = 67;
constexpr int kPathWidth = 45;
// Bound to Tab in EditConvertOptions, so that the list's Run returns with this command instead of
// handling the key itself.
constexpr int kFlipSwitch = 200;  // Tab in the switch list
constexpr std::int32_t kMostShownFree = 2147483647;

// OptionItems counts from kConfigPathItem to kConvertItem, so these five ids must stay
// consecutive.
enum OptionItem : int {
    kConfigPathItem = 1,
    kUserPathItem = 2,
    kFilePathItem = 3,
    kMessagePathItem = 4,
    kConvertItem = 5,
    kStartItem = 7,
};

std::optional<std::int64_t> FileSize(const std::string& name) {
    dos::Handle handle = dos::kNoHandle;
    if (dos::Open(DosName(name), dos::mode::kRead | dos::mode::kDenyNone, handle) != dos::kOk) {
        return std::nullopt;
    }
    std::uint32_t size = 0;
    const bool sized = dos::Seek(handle, 0, dos::SeekOrigin::kEnd, size) == dos::kOk;
    dos::Close(handle);
    if (!sized) return std::nullopt;
    return size;
}

// The size of an old list times its growth (numerator over denominator), cut to a whole number.
std::int64_t Grown(const std::string& path, const std::string& name, std::int64_t numerator,
                   std::int64_t denominator) {
    // A file that is missing or cannot be sized adds nothing to the estimate. Multiplying before
    // dividing keeps the fraction: 1000 bytes at 40166 over 10000 give 4016, where dividing first
    // would give 0.
    const std::string file = WithBackslash(path) + name;
    if (!IsPlainFile(file)) return 0;
    return FileSize(file).value_or(0) * numerator / denominator;
}

// A label with the state member it shows and flips, so the drawing and the Tab handling share one
// table.
struct Switch {
    const char* label;
    bool UpgradeState::*on;
};
constexpr Switch kSwitches[] = {
    {"Convert MakeOrmb        : ", &UpgradeState::convert_config},
    {"Convert User Database   : ", &UpgradeState::convert_users},
    {"Convert File Database   : ", &UpgradeState::convert_files},
    {"Convert Message Database: ", &UpgradeState::convert_messages},
};

void ShowEstimate() {
    const std::uint8_t attr = kit::Attr(colours::kBoxFrame);
    video::WriteText(46, 3, RightAligned(FormatThousands(EstimateDiskSpace()), 12), attr);
    video::WriteText(46, 4, DescribeFreeDisk(), attr);
}

std::string PathItem(std::string_view name, const std::string& path) {
    return "Path to " + std::string(name) + ": " + PadRight(path, kPathWidth);
}

void SetItemTexts(kit::Menu& menu) {
    const UpgradeState& s = Upgrade();
    menu.SetText(kConfigPathItem, PathItem("CONFIGQX.BBS", s.config_path));
    menu.SetText(kUserPathItem, PathItem(s.user_file, s.user_path));
    menu.SetText(kFilePathItem, PathItem(s.file_list, s.file_path));
    menu.SetText(kMessagePathItem, PathItem(s.message_file, s.message_path));
    menu.SetText(kConvertItem,
                 "Convert Options     : " + PadRight(DescribeConvertOptions(), kPathWidth));
}

std::vector<kit::MenuItem> OptionItems() {
    std::vector<kit::MenuItem> items;
    for (int id = kConfigPathItem; id <= kConvertItem; ++id) {
        // Blank text that SetItemTexts replaces before the menu runs. The width fits a finished
        // item: 22 characters of caption, with a 12-character file name, and 45 of path.
        items.push_back({kit::MenuItem::Kind::Item, std::string(67, ' '), id, 9});
    }
    items.push_back({kit::MenuItem::Kind::Label, std::string(66, '\xC4'), 6});
    items.push_back({kit::MenuItem::Kind::Item, "Start upgrade", kStartItem, 1});
    return items;
}

}  // namespace

bool EditUpgradeOptions() {
    UpgradeState& s = Upgrade();
    // Release 2 keeps its database paths in its configuration record; for other releases they
    // start out equal to the configuration path.
    const auto take_paths = s.release == kV2x ? TakePathsFromOldConfig : TakePathsFromConfigPath;
    FillBackground();
    const std::uint8_t box_attr = kit::Attr(colours::kBoxFrame);
    DrawBox({22, 2, 59, 5}, box_attr, box_attr);
    video::WriteText(24, 3, "Est Disk Space Needed: ", box_attr);
    video::WriteText(24, 4, "Available Disk Space : ", box_attr);

    kit::Menu menu(5, 8, OptionItems(), kit::ColourSet{});
    SetItemTexts(menu);
    int selection = 0;
    do {
        // Checked on every round, so the start item opens up as soon as a configuration path has
        // been accepted.
        menu.SetEnabled(kStartItem, !s.config_path.empty());
        ShowEstimate();
        // Leaving the menu by anything but a selection counts as 0, which ends the loop and makes
        // the function return false.
        selection = menu.Run() == kit::cmd::kSelect ? menu.Chosen() : 0;
        switch (selection) {
            case kConfigPathItem:
                PromptForPath(s.config_path, "CONFIGQX.BBS");
                // Replaces the other three paths, including those entered by hand, so a user who
                // wants different ones has to set them after this item.
                if (!s.config_path.empty()) take_paths();
                break;
            case kUserPathItem: PromptForPath(s.user_path, s.user_file); break;
            case kFilePathItem: PromptForPath(s.file_path, s.file_list); break;
            case kMessagePathItem: PromptForPath(s.message_path, s.message_file); break;
            case kConvertItem: EditConvertOptions(); break;
            default: break;
        }
        SetItemTexts(menu);
    } while (selection != 0 && selection != kStartItem);
    menu.Close();
    return selection == kStartItem;
}

void PromptForPath(std::string& path, std::string_view file_name) {
    kit::Window window(
        {17, 12, 64, 14}, kit::FrameStyle::Single,
        {.body = colours::kInfoText, .frame = colours::kInfoFrame, .title = colours::kInfoFrame},
        "Path to " + std::string(file_name));
    window.Open();
    // Edited as a copy, so that quitting or a refused directory leaves the caller's path as it
    // was.
    std::string entry = path;
    const int command = kit::EditLine(18, 13, entry, static_cast<int>(kMostPath), kPathWidth,
                                      kit::Attr(colours::kInfoText));
    if (command != kit::cmd::kQuit) {
        // A path without a drive goes on the current path's drive and root; with no current
        // path yet, on the root of the current drive.
        if (entry.size() < 3 || entry[1] != ':') {
            // With a current path of C:\BBS, an entry of \OLD\MSG loses its leading backslash and
            // becomes C:\OLD\MSG. An entry of backslashes alone, or an empty one, becomes C:\.
            const std::size_t lead = entry.find_first_not_of('\\');
            entry = (path.empty() ? "\\" : WithBackslash(path.substr(0, 3))) +
                    (lead == std::string::npos ? "" : entry.substr(lead));
        }
        if (IsPlainFile(WithBackslash(entry) + std::string(file_name))) {
            path = rt::UpperCase(entry).substr(0, kMostPath);
        } else {
            ShowMessageAndWait(std::string(file_name) + " not found.");
        }
    }
    window.Close();
}

void EditConvertOptions() {
    UpgradeState& s = Upgrade();
    kit::Window window({39, 7, 70, 12}, kit::FrameStyle::Single, kit::ColourSet{});
    kit::PickList list(window, static_cast<int>(std::size(kSwitches)), window.Width(),
                       [&](int item, bool) {
                           // The list counts its items from 1, the table from 0.
                           const Switch& sw = kSwitches[static_cast<std::size_t>(item - 1)];
                           return PadRight(std::string(sw.label) + (s.*sw.on ? "Yes" : "No "),
                                           static_cast<std::size_t>(window.Width()));
                       });
    kit::CommandProcessor commands = kit::PickListCommands();
    commands.Bind(kit::KitKeyOf(kbd::keys::kTab), kFlipSwitch);
    list.SetCommands(commands);
    // Tab is the one command that keeps the list open; any other closes it. A flip takes effect at
    // once, so there is no way to cancel it, and the estimate above the window is redrawn to
    // match.
    while (list.Run() == kFlipSwitch) {
        bool& on = s.*kSwitches[static_cast<std::size_t>(list.Current() - 1)].on;
        on = !on;
        ShowEstimate();
    }
    window.Close();
}

std::string DescribeConvertOptions() {
    const UpgradeState& s = Upgrade();
    if (s.convert_config && s.convert_users && s.convert_files && s.convert_messages) {
        return "All possible databases";
    }
    std::string text = "Only ";
    if (s.convert_config) text += "MakeOrmb ";
    if (s.convert_users) text += "Users ";
    if (s.convert_files) text += "Files ";
    if (s.convert_messages) text += "Messages";
    return text;
}

std::int64_t EstimateDiskSpace() {
    const UpgradeState& s = Upgrade();
    std::int64_t bytes =
        s.convert_config ? static_cast<std::int64_t>(sizeof(config::ConfigRecord)) : 0;
    // Each ratio is new size over old: a file list of 100,000 bytes counts as 600,000, and a
    // message file of the same size as 116,600. Only the one file named in the state is measured
    // for each database.
    if (s.convert_users) bytes += Grown(s.user_path, s.user_file, 40166, 10000);
    if (s.convert_files) bytes += Grown(s.file_path, s.file_list, 6, 1);
    if (s.convert_messages) bytes += Grown(s.message_path, s.message_file, 1166, 1000);
    return bytes;
}

std::string DescribeFreeDisk() {
    std::int64_t free = 0;
    if (dos::DiskFree(0, free) != dos::kOk || free < 0) return RightAligned("UnKnown", 12);
    return RightAligned(FormatThousands(std::min<std::int64_t>(free, kMostShownFree)), 12);
}

void TakePathsFromOldConfig() {
    OldRecord old;
    // When the record cannot be loaded, the three paths keep their present values.
    if (!LoadOldConfig(old, OldConfigSize(ConfigFamily::k2x))) return;
    UpgradeState& s = Upgrade();
    // Each field is a length byte and up to 67 characters, so the three offsets lie 68 apart. Only
    // the directory part is kept, as the file names are held separately in the state.
    s.user_path = DirectoryPart(old.Str(815, kMostPath));
    s.file_path = DirectoryPart(old.Str(747, kMostPath));
    s.message_path = DirectoryPart(old.Str(679, kMostPath));
}

void TakePathsFromConfigPath() {
    UpgradeState& s = Upgrade();
    s.user_path = s.config_path;
    s.file_path = s.config_path;
    s.message_path = s.config_path;
}

}  // namespace ormb::upgrade
