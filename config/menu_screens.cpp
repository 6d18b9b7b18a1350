/*
 * Edits one menu of the master configuration in place: a call letter, description, sequence and
 * level for each activity. kMenus supplies the title, the names and the number of activities, and
 * a name's place there is also its index in the arrays of the MenuBlock. MenuDefinitionScreen
 * builds the fields from both, opens MenuLevelPicker on F2 and lets ValidateMenu look for repeats.
 * Items count from 1 in the functions and from 0 in the arrays.
 */
#include "config/menu_screens.h"

#include <array>
#include <cstddef>
#include <cstdio>

#include "config/boxes.h"
#include "config/definition_layout.h"
#include "config/program.h"
#include "config/screen.h"
#include "config/support_objects.h"
#include "kit/pick_list.h"

namespace ormb::config {
namespace {

struct MenuActivities {
    std::string_view title;
    std::array<std::string_view, kMenuItemCount> names;  // empty beyond the menu's activities
    int count;
};

// Indexed by menu number. Moving a name would attach it to another activity's stored settings, and
// `count` must match the names listed, since it bounds the fields and the check.
constexpr std::array<MenuActivities, kMenuCount> kMenus = {{
    {"Main Menu Definition",
     {"Call message menu", "Call file menu", "Comment to sysop", "Call bulletin menu", "Page sysop",
      "Show welcome screens", "Call questionnaire", "Find active user", "Change user settings", "Board information",
      "List user log", "Door menu", "Call newsletter", "Goodbye & logoff", "Help level", "Call help file",
      "Call sysop menu", "Join conference", "DOS hook 1", "DOS hook 2", "List online users", "Multi-user chat"},
     22},
    {"Message Menu Definition",
     {"Call main menu", "Join conference", "Read messages", "Search messages", "Enter a message", "Delete message",
      "Goodbye & logoff", "Help level", "Call help file", "Call file menu", "Call MAIL.BAT", "Conf scan/read select",
      "Call sysop menu", "DOS hook 1", "DOS hook 2"},
     15},
    {"File Menu Definition",
     {"Call main menu", "Info on a file", "List available files", "Download file", "Upload file", "New file search",
      "Search files", "Personal file stats", "Call transfer help", "Goodbye & logoff", "Help level",
      "Call help file", "Call message menu", "View compressed file", "Read text file", "Call sysop menu",
      "Join conference", "Edit marked file list", "DOS hook 1", "DOS hook 2"},
     20},
    {"Sysop Menu Definition",
     {"Call main menu", "Drop to DOS", "Event management", "Edit user database", "Help level", "Goodbye & logoff",
      "List activity log", "Delete activity log", "Edit file database", "Database status", "Purge deleted mail",
      "Node management", "Call help file", "Call message menu", "Call file menu", "DOS hook 1", "DOS hook 2"},
     17},
}};

constexpr std::string_view kHeading =
    "       Activity         Ltr             Description              Seq Lev";
constexpr int kLevelsHelp = 117;
constexpr std::string_view kProfilesUnreadable = "Unable to load security profiles.";

// Each item's fields, in order.
enum ItemField { kLetterField, kDescriptionField, kSequenceField, kLevelField, kFieldsPerItem };
// Fields count from 0 in the order they were added: the sequence of item 3 is 2 * 4 + 2 = 10.
int FieldOf(int item, ItemField field) { return (item - 1) * kFieldsPerItem + field; }

kit::Var<std::int32_t> Sequence(MenuBlock& b, int item) {
    return NumberAt<std::uint8_t>(&b, offsetof(MenuBlock, sequence) + static_cast<std::size_t>(item - 1));
}
// Levels take two bytes each, where sequences take one, so item 5 lies 8 bytes into the array.
kit::Var<std::int32_t> Level(MenuBlock& b, int item) {
    return NumberAt<std::uint16_t>(&b, offsetof(MenuBlock, level) + 2 * static_cast<std::size_t>(item - 1));
}

// `place` counts from 0 in the profile list, which gives the record number to read; at() throws
// for a place beyond the list.
bool ReadProfile(std::size_t place, SecLevelRecord& profile) {
    ConfigProgram& p = Program();
    return p.profiles.ReadRecord(p.profile_list.at(place), profile) == 0;
}

}  // namespace

int MenuActivityCount(std::uint8_t menu) { return kMenus.at(menu).count; }
std::string_view MenuActivityName(std::uint8_t menu, int item) {
    return kMenus.at(menu).names.at(static_cast<std::size_t>(item - 1));
}
std::string_view MenuTitle(std::uint8_t menu) { return kMenus.at(menu).title; }

// Compares each item with those before it and reports the later one of the first pair found; for
// the same item a repeated letter comes before a repeated sequence. Letters A, B, A give item 3.
// Case matters, and two blank letters are a repeat too.
MenuRepeat ValidateMenu(const MenuBlock& block, int count) {
    for (int i = 1; i < count; ++i) {
        for (int j = 0; j < i; ++j) {
            if (block.letter[j] == block.letter[i]) return {MenuRepeat::Kind::kLetter, i + 1};
        }
        for (int j = 0; j < i; ++j) {
            if (block.sequence[j] == block.sequence[i]) return {MenuRepeat::Kind::kSequence, i + 1};
        }
    }
    return {};
}

// Lets the user pick a security profile and copies its menu level into the item. ESC leaves the
// level as it was.
void MenuLevelPicker(MenuBlock& block, int item) {
    if (ReadOnlyMode()) {
        ShowError(kReadOnlyRefusal);
        return;
    }
    const std::size_t profiles = Program().profile_list.size();
    if (profiles == 0) {
        ShowError("Must have at least one security profile");
        return;
    }
    // The list takes columns 6-24, rows 9-18; its frame stands around them.
    kit::Window window({5, 8, 25, 19}, kit::FrameStyle::Double, {}, " MENU LEVELS ");
    kit::PickList list(window, static_cast<int>(profiles), window.Width(), [](int place, bool) {
        SecLevelRecord profile;
        // A profile that cannot be read while the list is drawn is fatal; after a selection it is
        // only an error and the level stays.
        if (!ReadProfile(static_cast<std::size_t>(place - 1), profile)) ShowFatalError(kProfilesUnreadable);
        char text[32];
        // A long name is cut to what fits the 32 bytes with the closing null.
        std::snprintf(text, sizeof text, "%5u - %s", static_cast<unsigned>(profile.menu_level), profile.name.str().c_str());
        return std::string(text);
    });
    list.SetHelpTopic(kLevelsHelp);
    list.SetScrollBar(true);
    window.Open();
    for (;;) {
        const int c = list.Run();
        if (c == command::kEscape || c == command::kLeave) return;
        if (c != command::kSelect) continue;
        SecLevelRecord profile;
        if (ReadProfile(static_cast<std::size_t>(list.Current() - 1), profile)) {
            // Copies the number and keeps no link, so a later change to the profile does not reach
            // this menu.
            Level(block, item).set(profile.menu_level);
        } else {
            ShowError(kProfilesUnreadable);
        }
        return;
    }
}

int MenuDefinitionScreen(std::uint8_t menu) {
    // A reference into the configuration, so each edit changes the record in memory at once;
    // nothing here writes it to disk.
    MenuBlock& b = Program().config.menus[menu];
    const int count = MenuActivityCount(menu);
    kit::Window heading({5, 5, 76, 5}, kit::FrameStyle::None, {});
    heading.Open();
    heading.Write(1, 1, kHeading, kTextAttr);
    kit::Window window({3, 6, 77, 21}, kit::FrameStyle::Single, {});
    MenuEntryScreen screen(window, menu);
    screen.SetScrollBar(true);
    for (int i = 1; i <= count; ++i) {
        screen.AddText(i, 1, std::string(MenuActivityName(menu, i)));
        // The four fields must be added in the order of ItemField, as FieldOf and the F2 command
        // work out items from it. The cast to unsigned lets characters from 0x80 up pass, which a
        // signed char would make negative.
        screen.Add(CharEntry(b.letter[i - 1], [](char c) { return static_cast<unsigned char>(c) >= 0x20; }), i, 26,
                   {}, 1, 113);
        screen.Add(TextEntry(b.description[i - 1]), i, 29, {}, 1, 114);
        // The range ends at the number of activities, so with no repeats the sequences use each
        // number from 1 to `count` once.
        screen.Add(NumberEntry(Sequence(b, i), 1, count, 2), i, 66, {}, 1, 115);
        screen.Add(NumberEntry(Level(b, i), 0, 9999, 4), i, 70, {}, 1, 116);
    }
    return RunDefinitionEntry(
        screen, {.title = MenuTitle(menu),
                 .commands = {command::kF2},
                 .command =
                     [&](int c) {
                         // In read-only mode no field can be reached, so F2 answers anywhere.
                         const int current = screen.Current();
                         if (c == command::kF2 && (ReadOnlyMode() || current % kFieldsPerItem == kLevelField)) {
                             // Field 8 is the letter of item 8 / 4 + 1 = 3. In read-only mode the
                             // picker only shows its refusal.
                             MenuLevelPicker(b, current / kFieldsPerItem + 1);
                         }
                     },
                 .check = [&]() -> std::pair<int, std::string> {
                     // The answer pairs the field at fault with its message; -1 and an empty text
                     // stand for no repeat.
                     const MenuRepeat repeat = ValidateMenu(b, MenuActivityCount(screen.MenuNumber()));
                     switch (repeat.kind) {
                         case MenuRepeat::Kind::kLetter:
                             return {FieldOf(repeat.item, kLetterField), "Duplicate call letter"};
                         case MenuRepeat::Kind::kSequence:
                             return {FieldOf(repeat.item, kSequenceField), "Duplicate sequence"};
                         case MenuRepeat::Kind::kNone: break;
                     }
                     return {-1, {}};
                 }});
}

}  // namespace ormb::config
