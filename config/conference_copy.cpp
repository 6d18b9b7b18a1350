/*
 * Applies settings to several conference records in one go, in two ways. The copy screen writes
 * one record over the chosen destinations, which keep their own name and number. The global modify
 * has the user fill in a template record, mark the lines that count and pick the conferences; on
 * apply it reads, changes and writes each picked record in turn. A file failure in the record
 * calls ends the program, and records written before it stay changed.
 */
#include "config/conference_copy.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "config/access_pick_lists.h"
#include "config/conference_screens.h"
#include "config/copy_screen.h"
#include "config/definition_list.h"
#include "config/global_modify.h"
#include "config/modify_lines.h"
#include "config/program.h"

namespace ormb::config {
namespace {

// Lines of the screen, from 1, whose value is copied whole, with the field's place.
constexpr CopiedField kCopiedLines[] = {
    {3, offsetof(ConfDescRecord, bulletin_path), sizeof(PString<67>)},
    {4, offsetof(ConfDescRecord, questionnaire_path), sizeof(PString<67>)},
    {5, offsetof(ConfDescRecord, menu_path), sizeof(PString<67>)},
    {6, offsetof(ConfDescRecord, help_path), sizeof(PString<67>)},
    {7, offsetof(ConfDescRecord, display_path), sizeof(PString<67>)},
    {8, offsetof(ConfDescRecord, message_path), sizeof(PString<67>)},
    {10, offsetof(ConfDescRecord, sysop), sizeof(PString<25>)},
    {11, offsetof(ConfDescRecord, mail_type), 1},
    {12, offsetof(ConfDescRecord, max_messages), 2},
    {13, offsetof(ConfDescRecord, max_lines), 1},
    {14, offsetof(ConfDescRecord, questionnaire_count), 2},
    {15, offsetof(ConfDescRecord, bulletin_count), 2},
    {16, offsetof(ConfDescRecord, check_name), 1},
};
// Line numbers from 1, as in kCopiedLines. They must follow the order of `lines` in
// GlobalConferenceModify: 17 is the file area box, 18 a heading, and the toggles start at 19. A
// line inserted there shifts the later numbers here.
constexpr std::size_t kFileAreaLine = 17;
constexpr std::size_t kFirstToggleLine = 19;
// Lines 19-27: the toggles in bit order.
constexpr std::array<ConferenceToggles, 9> kToggleBits = {
    conference_toggle::kPromptToKill,  conference_toggle::kHighAscii,   conference_toggle::kCarbonCopies,
    conference_toggle::kPrivate,       conference_toggle::kForcePrivate, conference_toggle::kReturnReceipts,
    conference_toggle::kAliasNames,    conference_toggle::kAttachments, conference_toggle::kReadOnly,
};
constexpr std::array<const char*, 9> kToggleNames = {
    "Prompt to kill received messages", "Allow high ascii characters", "Allow message carbon copies",
    "Allow private messages",           "Force all messages private",  "Allow return receipts",
    "Use alias names",                  "Allow message attachments",   "Read only conference"};

// The conference number in `width` columns, " - " and the name.
std::string ConferenceItem(int item, int width) {
    // List items count from 1 and records from 0, so item 1 is record 0. The number shown is the
    // one stored in the record.
    ConfDescRecord c{};
    ReadConfDescRecord(static_cast<std::uint16_t>(item - 1), c);
    return RightAligned(c.number, width) + " - " + c.name.str();
}

// Both records are read afresh, the destination only for its name and number. As the name does not
// change, the active-conference bit, which EditConference derives from the name, needs no update.
void CopyConferenceTo(int from, int to) {
    ConfDescRecord source{}, destination{};
    ReadConfDescRecord(static_cast<std::uint16_t>(from - 1), source);
    ReadConfDescRecord(static_cast<std::uint16_t>(to - 1), destination);
    WriteConfDescRecord(static_cast<std::uint16_t>(to - 1), CopiedConference(source, destination));
}

}  // namespace

// One state for each possible file area, all starting at 0, so the states need no resizing when
// the file area count differs.
ConferenceModify::ConferenceModify() : file_areas(kMaxEntries) {}

ConfDescRecord CopiedConference(const ConfDescRecord& source, const ConfDescRecord& destination) {
    ConfDescRecord copy = source;
    // The whole field is copied, not just its text, so the destination's bytes past the string's
    // length stay as well.
    std::memcpy(&copy.name, &destination.name, sizeof copy.name);
    copy.number = destination.number;
    return copy;
}

void ApplyGlobalModify(const ConferenceModify& m, ConfDescRecord& c) {
    // `marked` is indexed by line - 1. Unmarked lines leave the conference's own value, so an
    // untouched template field never reaches a record by accident.
    CopyMarkedFields(kCopiedLines, m.marked, &m.model, &c);
    if (m.marked[kFileAreaLine - 1]) ApplyModifyStates(m.file_areas, c.file_areas, 0);
    for (std::size_t i = 0; i < kToggleBits.size(); ++i) {
        if (!m.marked[kFirstToggleLine - 1 + i]) continue;
        const ConferenceToggles bit = kToggleBits[i];
        // Replaces one bit and keeps the others: with toggles 0101, bit 0100 and a template
        // holding 0 there, the result is 0001. A marked toggle can therefore clear as well as set.
        c.toggles = static_cast<ConferenceToggles>((c.toggles & ~bit) | (m.model.toggles & bit));
    }
}

void CopyConferenceScreen() {
    RunCopyScreen({.window = {2, 6, 79, 19},
                   .title = " COPY CONFERENCE ",
                   .from = {3, 8, 30, 18},
                   .to = {34, 8, 65, 18},
                   .from_title = "From Conference",
                   .to_title = "To Conference",
                   .button_column = 68,
                   .count = Program().config.conference_count,
                   .from_text = [](int item, bool) { return ConferenceItem(item, 4); },
                   .to_text = [](int item) { return ConferenceItem(item, 3); },
                   .no_destination = "Must first select destination conference(s)",
                   .copy = CopyConferenceTo});
}

void GlobalConferenceModify() {
    // The lines and callbacks below hold references to `m`, `t` and `chosen`, so these must live
    // until RunGlobalModify returns. Editing changes only these locals; the records are touched in
    // `apply`.
    ConferenceModify m;
    ConfDescRecord& t = m.model;
    AccessSet chosen{};
    const int conferences = Program().config.conference_count;
    const auto number = [&t](std::string name, std::size_t offset, std::size_t size, std::int32_t high,
                             std::int32_t low = 0) { return NumberLine(std::move(name), &t, offset, size, high, low); };
    // The order here is the line numbering that kCopiedLines, kFileAreaLine and kFirstToggleLine
    // rely on; headings count as lines too.
    std::vector<GlobalLine> lines = {
        {GlobalLine::Kind::kChoice, "       Conferences to modify            :", {}, {},
         [&chosen] {
             ConferencePickEditor(chosen, " CONFERENCES TO MODIFY ", 214);
             return false;
         }},
        {GlobalLine::Kind::kHeading, " Paths "},
        PathLine("Bulletins", t.bulletin_path),
        PathLine("Questionnaires", t.questionnaire_path),
        PathLine("Menus", t.menu_path),
        PathLine("Help", t.help_path),
        PathLine("Display files", t.display_path),
        PathLine("Messages", t.message_path),
        {GlobalLine::Kind::kHeading, " Miscellaneous "},
        TextLine("Conference sysop", t.sysop),
        ChoiceLine("Mail type", t.mail_type, {"Normal", "NetMail"}),
        number("Max conference messages", offsetof(ConfDescRecord, max_messages), 2, 65535),
        number("Max lines per message", offsetof(ConfDescRecord, max_lines), 1, 150, 1),
        number("Number of questionnaires", offsetof(ConfDescRecord, questionnaire_count), 2, 9999),
        number("Number of bulletins", offsetof(ConfDescRecord, bulletin_count), 2, 9999),
        ChoiceLine("Check valid name", t.check_name, {"Yes", "No", "Prompt"}),
        {GlobalLine::Kind::kBox, "File area access", {}, {},
         [&m] {
             // Offers only the file areas that exist now, as a view into `m.file_areas`, so the
             // box edits the states in place.
             return ModifyFieldBox({18, 4, 63, 22}, 46,
                                   std::span(m.file_areas).first(Program().config.file_area_count),
                                   " FILE AREA ACCESS ", " File Area", FileAreaEntry);
         }},
        {GlobalLine::Kind::kHeading, " Toggles "},
    };
    for (std::size_t i = 0; i < kToggleBits.size(); ++i) {
        lines.push_back(FlagLine(kToggleNames[i], &t, offsetof(ConfDescRecord, toggles), 2, kToggleBits[i]));
    }
    RunGlobalModify({.list = {7, 4, 74, 20},
                     .frame = {6, 3, 75, 23},
                     .title = " GLOBAL CONFERENCE MODIFY ",
                     .help = 213,
                     .name_width = 33,
                     .no_records = "No conferences marked to modify",
                     .chosen =
                         [&chosen, conferences] {
                             // True as soon as one conference is picked; the set is tested with
                             // entry numbers from 1.
                             for (int entry = 1; entry <= conferences; ++entry) {
                                 if (chosen.Test(static_cast<std::size_t>(entry))) return true;
                             }
                             return false;
                         },
                     .lines = std::move(lines),
                     .apply =
                         [&](const std::vector<bool>& marks) {
                             // `marked` has kConferenceModifyLines slots, 18 lines plus 9 toggles.
                             // A line added to the list needs that constant raised, since
                             // std::copy does not check the room.
                             std::copy(marks.begin(), marks.end(), m.marked.begin());
                             for (int entry = 1; entry <= conferences; ++entry) {
                                 if (!chosen.Test(static_cast<std::size_t>(entry))) continue;
                                 // The set counts from 1 but the file from 0: entry 5 is record 4.
                                 const auto n = static_cast<std::uint16_t>(entry - 1);
                                 ConfDescRecord c{};
                                 ReadConfDescRecord(n, c);
                                 ApplyGlobalModify(m, c);
                                 WriteConfDescRecord(n, c);
                             }
                         }});
}

}  // namespace ormb::config
