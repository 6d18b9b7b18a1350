/*
 * Converts the option word to an array of bools and back, and builds the configuration record of a
 * new installation. The two conversions share one mapping from element to bit and must change
 * together. DefaultConfigRecord starts from a zeroed record, sets what differs from zero and takes
 * each menu from its own builder. Those builders all go through DefaultMenu, which prepares every
 * slot before it lays the listed items over the first ones.
 */
#include "config/records/config_record.h"

#include <string>
#include <string_view>

namespace ormb::config {

OptionArray UnpackOptionFlags(OptionFlags flags) {
    OptionArray options{};
    for (std::size_t i = 0; i < kOptionCount; ++i) {
        // Steps over bit 15, which belongs to no option: element 14 is bit 14, element 15 is bit
        // 16 and element 26 is bit 27.
        const std::size_t bit = i < 15 ? i : i + 1;
        options[i] = (flags >> bit & 1) != 0;
    }
    return options;
}

OptionFlags PackOptionFlags(const OptionArray& options) {
    // Starting from zero means that unpacking and packing again drops any bit that has no element.
    OptionFlags flags = 0;
    for (std::size_t i = 0; i < kOptionCount; ++i) {
        const std::size_t bit = i < 15 ? i : i + 1;
        if (options[i]) flags |= OptionFlags{1} << bit;
    }
    return flags;
}

namespace {

// An item carries no number of its own; its position in the list given to DefaultMenu decides
// which slot it gets.
struct DefaultItem {
    char letter;
    const char* text;
    std::uint16_t level;
};

// "[M].............Message menu": letter in brackets, dots, the text right-aligned in 28.
std::string MenuDescription(const DefaultItem& item) {
    std::string d = std::string("[") + item.letter + "]";
    const std::string_view text = item.text;
    // The test keeps the unsigned subtraction from wrapping; a longer text would follow the
    // bracket without dots. "[M]" and "Message menu" take 3 + 12 characters and get 13 dots, while
    // "Personal file statistics" leaves room for one.
    if (d.size() + text.size() < 28) d.append(28 - d.size() - text.size(), '.');
    return d.append(text);
}

// The list may hold at most kMenuItemCount items, as the second loop has no check of its own. The
// longest one here, the main menu, has 22.
MenuBlock DefaultMenu(std::initializer_list<DefaultItem> items) {
    MenuBlock m{};
    for (std::size_t i = 0; i < kMenuItemCount; ++i) {
        // Unused slots get a listing position too, so the numbers 1 to 25 each occur once.
        m.sequence[i] = static_cast<std::uint8_t>(i + 1);
        m.letter[i] = ' ';
        // The top of the level range, for slots that no listed item takes.
        m.level[i] = 9999;
    }
    std::size_t i = 0;
    for (const DefaultItem& item : items) {
        m.description[i] = MenuDescription(item);
        m.letter[i] = item.letter;
        m.level[i] = item.level;
        ++i;
    }
    return m;
}

// The order is part of the data: entry i runs the menu's fixed activity i, so inserting or moving
// a line would tie letters and texts to other activities. Items 23 to 25 stay blank.
MenuBlock DefaultMainMenu() {
    return DefaultMenu({{'M', "Message menu", 10},
                        {'F', "File menu", 10},
                        {'C', "Comments to the sysop", 10},
                        {'B', "Bulletin menu", 10},
                        {'P', "Page the sysop", 100},
                        {'I', "Initial welcome screen", 10},
                        {'Q', "Questionnaire", 100},
                        {'V', "Verify a user", 10},
                        {'Y', "Your settings", 10},
                        {'S', "System statistics", 10},
                        {'U', "Userlog list", 10},
                        {'D', "Doors", 100},
                        {'N', "Newsletter", 10},
                        {'G', "Goodbye & Logoff", 10},
                        {'H', "Help level", 10},
                        {'?', "Command help", 10},
                        {'1', "Sysop menu", 1000},
                        {'J', "Join conference", 10},
                        {'X', "DOS hook 1", 1000},
                        {'Z', "DOS hook 2", 1000},
                        {'W', "Who is online", 100},
                        {'T', "Talk with other node(s)", 100}});
}

MenuBlock DefaultMessageMenu() {
    MenuBlock m = DefaultMenu({{'Q', "Quit to main menu", 10},
                               {'J', "Join conference", 10},
                               {'R', "Read messages", 10},
                               {'S', "Search for messages", 10},
                               {'E', "Enter a new message", 10},
                               {'K', "Kill a message", 10},
                               {'G', "Goodbye & logoff", 10},
                               {'H', "Help level", 10},
                               {'?', "Command help", 10},
                               {'F', "File menu", 10},
                               {'T', "Varnok offline msg door", 10},
                               {'U', "Update conf scan/read", 10},
                               {'1', "Sysop menu", 1000},
                               {'X', "DOS hook 1", 1000},
                               {'Z', "DOS hook 2", 1000}});
    // Index 15 is the first slot after the 15 listed items, so it keeps its blank letter and empty
    // description, and only the 9999 from DefaultMenu is replaced.
    m.level[15] = 1000;  // item 16 of the message menu ships with level 1000
    return m;
}

// Fills items 1 to 20; the last five keep the blank letter and level 9999.
MenuBlock DefaultFileMenu() {
    return DefaultMenu({{'Q', "Quit to main menu", 10},
                        {'I', "Information on a file", 10},
                        {'L', "List available files", 10},
                        {'D', "Download a file(s)", 10},
                        {'U', "Upload a file(s)", 10},
                        {'N', "New files search", 10},
                        {'S', "Search for files", 10},
                        {'P', "Personal file statistics", 10},
                        {'F', "File transfer info", 10},
                        {'G', "Goodbye & logoff", 10},
                        {'H', "Help level", 10},
                        {'?', "Command help", 10},
                        {'M', "Message menu", 10},
                        {'V', "View a compressed file", 10},
                        {'R', "Read a text file", 10},
                        {'1', "Sysop menu", 1000},
                        {'J', "Join conference", 10},
                        {'E', "Edit marked list", 10},
                        {'X', "DOS hook 1", 1000},
                        {'Z', "DOS hook 2", 1000}});
}

// Letters need to be unique only within one menu: '1' opens the message menu here and the sysop
// menu in the other three. Quit and goodbye need level 10, the rest 1000.
MenuBlock DefaultSysopMenu() {
    return DefaultMenu({{'Q', "Quit to main menu", 10},
                        {'D', "Drop to DOS", 1000},
                        {'E', "Event management", 1000},
                        {'U', "User database area", 1000},
                        {'H', "Help level", 1000},
                        {'G', "Goodbye & logoff", 10},
                        {'A', "Activity log listing", 1000},
                        {'K', "Kill the activity log", 1000},
                        {'F', "File database area", 1000},
                        {'S', "Status of databases", 1000},
                        {'P', "Purge deleted mail", 1000},
                        {'N', "Node management", 1000},
                        {'?', "Command help", 1000},
                        {'1', "Message menu", 1000},
                        {'2', "File menu", 1000},
                        {'X', "DOS hook 1", 1000},
                        {'Z', "DOS hook 2", 1000}});
}

}  // namespace

ConfigRecord DefaultConfigRecord(char drive) {
    // What is not set below stays zero, which is a valid choice for several fields: an open board,
    // a single line, no doors and no active conference.
    ConfigRecord c{};
    // A string, because adding a literal to a plain char would move a pointer instead of joining
    // text.
    const std::string d(1, drive);
    c.version = kConfigVersion;
    c.sysop_first_name = "John";
    c.sysop_last_name = "Doe";
    c.first_call_date = "12-20-90";
    c.bbs_name = "ORMBRIN! BBS";
    c.file_database_path = d + ":\\QX30\\DATA\\";
    c.user_database_path = d + ":\\QX30\\DATA\\";
    c.node_info_path = d + ":\\QX30\\DATA\\";
    c.attachment_path = d + ":\\QX30\\ATTACH\\";
    c.new_user_profile = "NEWUSER";
    c.video_type = 2;
    c.screen_blanker = 1;
    for (std::size_t k = 0; k < kProtocolCount; ++k) {
        // The blank letter marks the entry as unused; the names beside it hold one space rather
        // than being empty.
        c.protocols.letter[k] = ' ';
        c.protocols.upload_batch[k] = " ";
        c.protocols.download_batch[k] = " ";
        c.protocols.name[k] = " ";
        c.protocols.batch[k] = 1;
    }
    c.node_id = 1;
    c.password_attempts = 5;
    c.lines_per_page = 23;
    c.file_area_count = 26;
    // With 26 conferences a user record is 4 x 26 + 870 = 974 bytes long.
    c.conference_count = 26;
    c.carried_805 = 30;
    // Sets bits 2, 3, 9, 17 and 25: quote of the day, colour menus, swap on shell, sysop reads
    // private and transfer over limit. As array elements these are 2, 3, 9, 16 and 24.
    c.option_flags = 0x0202020C;
    c.date_format = "mm/dd/yy";
    c.time_format = "HH:mmte";
    c.flex_idle_minutes = 5;
    // 18:00, stored as 64,800 seconds.
    c.flex_force_time = 18 * 3600;
    c.menus[kMainMenu] = DefaultMainMenu();
    c.menus[kMessageMenu] = DefaultMessageMenu();
    c.menus[kFileMenu] = DefaultFileMenu();
    c.menus[kSysopMenu] = DefaultSysopMenu();
    c.default_extension = "ZIP";
    c.change_alias = 1;
    c.modem = DefaultMdmRecord();
    return c;
}

}  // namespace ormb::config
