/*
 * Copies one security profile over others, and applies a marked set of template fields to many
 * profiles at once. Both work record by record through ReadProfileAt and WriteProfileAt, whose
 * places count from 0 while the screens' places count from 1. In the global modify the screen's
 * lines edit a ProfileModify, the marks are copied into it when the user applies, and then each
 * chosen profile is read, changed and written back. The line numbers tie the parts together: the
 * enum, the copied-field table and the order of the screen's list have to agree.
 */
#include "config/profile_copy.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "config/access_pick_lists.h"
#include "config/boxes.h"
#include "config/copy_screen.h"
#include "config/definition_layout.h"
#include "config/definition_list.h"
#include "config/global_modify.h"
#include "config/modify_lines.h"
#include "config/program.h"
#include "config/profile_screens.h"
#include "platform/runtime/heap.h"

namespace ormb::config {
namespace {

// Sizes the node states, the node box and the heap charge alike.
constexpr std::size_t kNodes = 250;
constexpr std::string_view kListUnreadable = "Error reading security profiles.";
// The order is the order of the protocol states: the name at index k - 1 labels item k of the box.
// The array's size also sets the number of states.
const std::array<std::string, 10> kProtocolNames = {"Ascii",  "Xmodem",   "Xmodem-CRC", "Xmodem-1k", "Xmodem-1k/G",
                                                    "Ymodem", "Ymodem/G", "Kermit",     "Zmodem",    "External"};

// Lines of the screen, from 1.
enum Line : std::size_t {
    kLevel = 3, kDisplaySet, kDailyTime, kLogonTime, kRatio, kDownloads, kDownloadK, kCompensation,
    kBirthday, kPhone, kOverwrite, kFastLogin, kWarning, kSysop, kExpire, kDisplayFile,
    kProtocols = 20, kNodeAccess, kDoors, kConferences, kUploads, kDownloadAreas,
};

bool Marked(const ProfileModify& m, Line line) { return m.marked[line - 1]; }

// Lines 3-18 whose value is copied whole, with the field's place.
constexpr CopiedField kCopiedLines[] = {
    {kLevel, offsetof(SecLevelRecord, menu_level), 2},
    {kDisplaySet, offsetof(SecLevelRecord, display_set), 1},
    {kDailyTime, offsetof(SecLevelRecord, daily_time), 2},
    {kLogonTime, offsetof(SecLevelRecord, logon_time), 2},
    {kRatio, offsetof(SecLevelRecord, max_ratio), 1},
    {kDownloads, offsetof(SecLevelRecord, max_daily_downloads), 2},
    {kDownloadK, offsetof(SecLevelRecord, max_daily_download_k), 2},
    {kCompensation, offsetof(SecLevelRecord, upload_compensation), 1},
    {kBirthday, offsetof(SecLevelRecord, verify_birthday_calls), 2},
    {kPhone, offsetof(SecLevelRecord, verify_phone_calls), 2},
    {kWarning, offsetof(SecLevelRecord, download_warning), 1},
    {kSysop, offsetof(SecLevelRecord, sysop_access), 1},
    {kExpire, offsetof(SecLevelRecord, expire_profile), sizeof(PString<10>)},
    {kDisplayFile, offsetof(SecLevelRecord, display_file), sizeof(PString<8>)},
};

// Changes one bit and keeps the rest of the destination's byte: with 0110 in `to`, 0001 in `from`
// and bit 0010, the result is 0100. Copying the byte whole would carry over flags whose lines were
// not marked.
void CopyFlag(const SecLevelRecord& from, SecLevelRecord& to, std::uint8_t bit) {
    to.flags = static_cast<std::uint8_t>((to.flags & ~bit) | (from.flags & bit));
}

// The name of the profile at a place of the list (from 1); a failed read ends the program
// with `failure`.
std::string ProfileNameAt(int place, std::string_view failure) {
    SecLevelRecord profile{};
    // The list counts from 1 and the file access from 0, so place 1 reads index 0.
    if (!ReadProfileAt(static_cast<std::size_t>(place - 1), profile)) ShowFatalError(failure);
    return profile.name.str();
}

std::string ListedName(int place) { return ProfileNameAt(place, kListUnreadable); }

// Both places count from 1. The destination is read just for its name, and its record is then
// replaced as a whole. Unlike the global modify, a failed read or write here is fatal.
void CopyProfile(int from, int to) {
    SecLevelRecord source{}, destination{};
    if (!ReadProfileAt(static_cast<std::size_t>(from - 1), source) ||
        !ReadProfileAt(static_cast<std::size_t>(to - 1), destination)) {
        ShowFatalError("Error loading security profile");
    }
    if (!WriteProfileAt(static_cast<std::size_t>(to - 1), CopiedProfile(source, destination))) {
        ShowFatalError("Error saving security profile");
    }
}

// Every chosen profile in ascending order, read, changed and written back; the ones that cannot
// be read or written are reported once at the end.
void ApplyToChosen(const ProfileModify& modify, const std::vector<bool>& chosen) {
    // Remembers a failure across the loop, so one bad profile neither stops the others nor raises
    // a message of its own.
    bool failed = false;
    // Here the place is the index into `chosen` and counts from 0, so it goes to the file access
    // without the usual subtraction.
    for (std::size_t place = 0; place < chosen.size(); ++place) {
        if (!chosen[place]) continue;
        SecLevelRecord profile{};
        if (!ReadProfileAt(place, profile)) {
            failed = true;
            // Skipping matters: going on would write a zeroed record with the template's fields
            // over the profile.
            continue;
        }
        ApplyGlobalProfileModify(modify, profile);
        // The write stands on the left so that it always runs. With `failed` first, the short
        // circuit would skip every write after the first failure.
        failed = !WriteProfileAt(place, profile) || failed;
    }
    if (failed) ShowError(kProfilesNotUpdated);
}

}  // namespace

// The state lists get their full capacity, not the configured counts, and start at zero. The
// parentheses are needed: braces would make a list holding the size as its one element.
ProfileModify::ProfileModify()
    : protocols(kProtocolNames.size()),
      nodes(kNodes),
      doors(kMaxEntries),
      conferences(kMaxEntries),
      uploads(kMaxEntries),
      downloads(kMaxEntries) {
    // The rest of the template is zero, but this field is a character shown as it is, so it starts
    // as a blank.
    model.display_set = ' ';
}

SecLevelRecord CopiedProfile(const SecLevelRecord& source, const SecLevelRecord& destination) {
    SecLevelRecord copy = source;
    // The name field is copied over whole, so nothing of a longer source name is left behind a
    // shorter one.
    std::memcpy(&copy.name, &destination.name, sizeof copy.name);
    return copy;
}

// Works in memory on one profile and leaves whatever belongs to unmarked lines alone. The table
// covers the fields with bytes of their own; the two flag lines and the access lists need merging
// with what the profile already has.
void ApplyGlobalProfileModify(const ProfileModify& m, SecLevelRecord& profile) {
    CopyMarkedFields(kCopiedLines, m.marked, &m.model, &profile);
    if (Marked(m, kOverwrite)) CopyFlag(m.model, profile, profile_flag::kUploadOverwrite);
    if (Marked(m, kFastLogin)) CopyFlag(m.model, profile, profile_flag::kFastLogin);
    if (Marked(m, kProtocols)) {
        // The protocols field is moved through a two-byte bit set so that it can use the same
        // state routine as the other lists, then copied back. It starts from the profile's own
        // bits because the states are applied on top of them.
        BitSet<2, 16> bits{};
        std::memcpy(bits.bytes, &profile.protocols, sizeof bits.bytes);
        ApplyModifyStates(m.protocols, bits, -1);
        std::memcpy(&profile.protocols, bits.bytes, sizeof bits.bytes);
    }
    if (Marked(m, kNodeAccess)) ApplyModifyStates(m.nodes, profile.nodes, 0);
    if (Marked(m, kDoors)) ApplyModifyStates(m.doors, profile.doors, 0);
    if (Marked(m, kConferences)) ApplyModifyStates(m.conferences, profile.conferences, -1);
    if (Marked(m, kUploads)) ApplyModifyStates(m.uploads, profile.upload_areas, 0);
    if (Marked(m, kDownloadAreas)) ApplyModifyStates(m.downloads, profile.download_areas, 0);
}

void CopySecurityScreen() {
    // The list texts read the profile again whenever they are asked for, so a name is not cached
    // here, and a read failure while listing ends the program. The copy callback gets its places
    // as the lists count them, from 1.
    RunCopyScreen({.window = {16, 6, 65, 19},
                   .title = " COPY SECURITY ",
                   .from = {18, 9, 30, 18},
                   .to = {33, 9, 51, 18},
                   .from_title = "From",
                   .to_title = "To",
                   .button_column = 40,
                   .count = static_cast<int>(Program().profile_list.size()),
                   .from_text = [](int place, bool) { return " " + ListedName(place); },
                   .to_text = [](int place) { return "- " + ListedName(place); },
                   .no_destination = "Must first select destination profile(s)",
                   .copy = CopyProfile});
}

void GlobalProfileModifyScreen() {
    // The working storage as the screen holds it: the template, the marks, the selection and
    // the states, charged to the heap while the screen is open.
    constexpr auto kStorage = static_cast<std::int32_t>(sizeof(SecLevelRecord) + kProfileModifyLines + kMaxProfiles +
                                                        kProtocolNames.size() + kNodes + 4 * kMaxEntries);
    // Asked for before anything is built, and returning here is before the guard exists, so a
    // refused reservation is not released. The amount is fixed by the capacities, such as 250
    // nodes and four lists of 1000, and not by how many profiles or areas are configured.
    if (!rt::HeapReserve(kStorage)) {
        ShowError("Not enough memory for operation");
        return;
    }
    // Gives back the same amount on every way out from here on.
    const struct Release {
        ~Release() { rt::HeapRelease(kStorage); }
    } release;
    // The template, like `chosen` below, is captured by reference in the lines and callbacks, so
    // both have to live until RunGlobalModify returns.
    ProfileModify m;
    SecLevelRecord& t = m.model;
    const ConfigRecord& config = Program().config;
    // One mark for each profile in the list, all clear at first. The chooser line loads these
    // marks into its list and stores them back when it ends.
    std::vector<bool> chosen(Program().profile_list.size());
    // Makes the opener of one access box. The states are held by reference, so edits land in `m`;
    // the other arguments are copied, because the opener is called after this call has returned.
    const auto states_box = [](std::vector<std::uint8_t>& states, std::size_t count, kit::Rect window, int width,
                               std::string title, std::string column, std::function<std::string(int)> text) {
        return [&states, count, window, width, title, column, text] {
            // Shows the configured part of the list alone: with 40 doors the box covers states
            // 0-39, and the other 960 stay at zero. The count must not exceed the list's size.
            return ModifyFieldBox(window, width, std::span(states).first(count), title, column, text);
        };
    };
    // Gives no lower limit, so these lines accept values from 0.
    const auto number = [&t](std::string name, std::size_t offset, std::size_t size, std::int32_t high) {
        return NumberLine(std::move(name), &t, offset, size, high);
    };
    // The order here is the numbering of enum Line, and the number of entries has to stay at
    // kProfileModifyLines. The limits given to number() follow the field's size or are tighter:
    // 255 for one byte, up to 65535 for two.
    std::vector<GlobalLine> lines = {
        {GlobalLine::Kind::kChoice, "       Security profiles to modify :", {}, {},
         [&chosen] {
             AccessPickList list({29, 6, 50, 19}, static_cast<int>(chosen.size()),
                                 [](int place) { return ProfileNameAt(place, "Error reading security profiles"); }, 212,
                                 " PROFILES TO MODIFY ");
             list.SetMarks(chosen);
             list.RunToEnd();
             chosen = list.Marks();
             return false;
         }},
        {GlobalLine::Kind::kHeading, " Miscellaneous "},
        number("Menu access level ", offsetof(SecLevelRecord, menu_level), 2, 9999),
        CharLine("Menu display set", t.display_set, IsDisplaySetChar),
        number("Daily time limit", offsetof(SecLevelRecord, daily_time), 2, 999),
        number("Maximum logon time", offsetof(SecLevelRecord, logon_time), 2, 999),
        number("Maximum up/down ratio", offsetof(SecLevelRecord, max_ratio), 1, 255),
        number("Maximum daily downloads", offsetof(SecLevelRecord, max_daily_downloads), 2, 65535),
        number("Maximum daily download k", offsetof(SecLevelRecord, max_daily_download_k), 2, 65535),
        number("Upload compensation", offsetof(SecLevelRecord, upload_compensation), 1, 255),
        number("Verify birthday calls", offsetof(SecLevelRecord, verify_birthday_calls), 2, 65535),
        number("Verify phone calls", offsetof(SecLevelRecord, verify_phone_calls), 2, 65535),
        FlagLine("Allow upload overwrites", &t, offsetof(SecLevelRecord, flags), 1, profile_flag::kUploadOverwrite),
        FlagLine("Fast login enabled", &t, offsetof(SecLevelRecord, flags), 1, profile_flag::kFastLogin),
        ChoiceLine("Download warning action", t.download_warning, {"Ignore", "Warning", "Disable"}),
        ChoiceLine("Sysop access", t.sysop_access, {"No", "Yes", "Master"}),
        TextLine("Expire profile name", t.expire_profile),
        TextLine("Security display file", t.display_file),
        {GlobalLine::Kind::kHeading, " Popups "},
        {GlobalLine::Kind::kBox, "Protocol access", {}, {},
         states_box(m.protocols, m.protocols.size(), {27, 4, 55, 19}, 29, " PROTOCOL ACCESS ", "Protocols",
                    [](int k) { return kProtocolNames.at(static_cast<std::size_t>(k - 1)); })},
        {GlobalLine::Kind::kBox, "Node access", {}, {},
         states_box(m.nodes, kNodes, {27, 4, 55, 22}, 29, " NODE ACCESS ", " Node",
                    [](int n) { return "Node " + std::to_string(n); })},
        {GlobalLine::Kind::kBox, "Door access", {}, {},
         states_box(m.doors, config.door_count, {27, 4, 55, 22}, 29, " DOOR ACCESS ", " Door",
                    [](int n) { return std::to_string(n); })},
        {GlobalLine::Kind::kBox, "Conference access", {}, {},
         states_box(m.conferences, config.conference_count, {21, 4, 60, 22}, 40, " CONFERENCE ACCESS ",
                    " Conference", ConferenceEntry)},
        {GlobalLine::Kind::kBox, "Upload file area access", {}, {},
         states_box(m.uploads, config.file_area_count, {18, 4, 63, 22}, 46, " UPLOAD ACCESS ", " File Area",
                    FileAreaEntry)},
        {GlobalLine::Kind::kBox, "Download file area access", {}, {},
         states_box(m.downloads, config.file_area_count, {18, 4, 63, 22}, 46, " DOWNLOAD ACCESS ", " File Area",
                    FileAreaEntry)},
    };
    // The `chosen` callback looks at the marks when it is called, so it follows the latest choice
    // of profiles.
    RunGlobalModify({.list = {8, 4, 73, 20},
                     .frame = {7, 3, 74, 23},
                     .title = " GLOBAL SECURITY PROFILE MODIFY ",
                     .help = 211,
                     .name_width = 28,
                     .no_records = "No profiles marked to modify",
                     .chosen = [&chosen] { return std::find(chosen.begin(), chosen.end(), true) != chosen.end(); },
                     .lines = std::move(lines),
                     .apply =
                         [&](const std::vector<bool>& marks) {
                             // The marks arrive one for each line, headings included, so line n
                             // lands at index n - 1, where Marked looks for it. The copy is
                             // bounded by the marks and not by the array, so there must be no more
                             // than 25.
                             std::copy(marks.begin(), marks.end(), m.marked.begin());
                             ApplyToChosen(m, chosen);
                         }});
}

}  // namespace ormb::config
