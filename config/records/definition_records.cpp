/*
 * Builds conference, security-profile and door-name data in memory, without touching a disk. The
 * record builders start from a value-initialised struct and set only what differs, so a field they
 * leave out stays zero or empty. The blank conference record is the base of both the default one
 * and the raw-memory form.
 */
#include <cstring>
#include <string>
#include <string_view>

#include "config/records/conf_desc_record.h"
#include "config/records/door_state.h"
#include "config/records/sec_level_record.h"

namespace ormb::config {

ConfDescRecord BlankConfDescRecord(std::uint16_t number) {
    ConfDescRecord c{};
    c.number = number;
    return c;
}

// Has the signature of RecordFile::RecordMaker, so Resize can grow a file with it. `record` needs
// room for a whole ConfDescRecord; the cast keeps the low 16 bits of `n`, so 65536 would be
// numbered 0.
void MakeBlankConfDescRecord(std::uint32_t n, void* record) {
    const ConfDescRecord c = BlankConfDescRecord(static_cast<std::uint16_t>(n));
    std::memcpy(record, &c, sizeof c);
}

ConfDescRecord DefaultConfDescRecord(char drive, std::uint16_t number) {
    ConfDescRecord c = BlankConfDescRecord(number);
    const std::string d(1, drive);
    c.bulletin_path = d + ":\\QX30\\BULL\\";
    c.questionnaire_path = d + ":\\QX30\\QUES\\";
    c.menu_path = d + ":\\QX30\\MENU\\";
    c.help_path = d + ":\\QX30\\HELP\\";
    c.display_path = d + ":\\QX30\\DISP\\";
    c.message_path = d + ":\\QX30\\MSG\\";
    c.max_lines = 150;
    c.toggles = conference_toggle::kHighAscii | conference_toggle::kCarbonCopies |
                conference_toggle::kPrivate | conference_toggle::kReturnReceipts;
    c.check_name = 1;
    return c;
}

SecLevelRecord NewSecLevelRecord(std::string_view name) {
    SecLevelRecord p{};
    p.name = name;
    p.display_set = '5';
    p.menu_level = 10;
    p.protocols = protocol_flag::kAll;
    p.daily_time = 30;
    p.logon_time = 999;
    p.max_daily_downloads = 9999;
    p.max_daily_download_k = 9999;
    return p;
}

SecLevelIndex IndexOf(const SecLevelRecord& profile) { return {profile.name}; }

bool IsDisplaySetChar(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // The view ends before the literal's terminating NUL, so a NUL is refused, as lower-case
    // letters are.
    return std::string_view(" @!#$%&'()-^_`{}~").find(c) != std::string_view::npos;
}

std::string HookName(std::size_t entry) {
    constexpr const char* kHooks[kHookCount] = {"Main 1", "Main 2", "Message 1", "Message 2",
                                                "File 1", "File 2", "Sysop 1",   "Sysop 2",
                                                "Mail",   "Dos"};
    // Undoes DoorEntry: door 1 is entry 10, and 10 - 9 gives "1".
    return entry < kHookCount ? kHooks[entry] : std::to_string(entry - (kHookCount - 1));
}

}  // namespace ormb::config
