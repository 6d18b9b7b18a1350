/*
 * Lets an operator mark which profiles, nodes, file areas or conferences belong to an access set,
 * and choose IGNORE, SET or CLEAR per entry. The access editors share one course: load the stored
 * bits as marks, run the list until it is left, then store the marks back. Node, file area and
 * conference picks change a bit set the caller passes in, while profile access goes through the
 * profile records, reading them once for the marks and again when they are written. List entries
 * count from 1, but profile places and record numbers count from 0, so the conversions by one
 * matter.
 */
#include "config/access_pick_lists.h"

#include <algorithm>
#include <utility>

#include "config/boxes.h"
#include "config/definition_list.h"
#include "config/program.h"
#include "config/screen.h"
#include "config/support_objects.h"
#include "platform/video/video.h"

namespace ormb::config {
namespace {

constexpr char kMarkChar = '\x07';
constexpr char kLineChar = '\xC4';
constexpr int kModifyHelp = 215;
constexpr int kSetCommand = 211, kClearCommand = 212, kIgnoreCommand = 213;

// A field with no value of its own: selecting it runs open_ to its end inside Handle, and other
// commands are answered false. Store reports no change even when the opened editor changed
// something, so such changes have to be kept by that editor or its caller.
class PopUp : public kit::Field {
public:
    PopUp(std::string text, std::function<void()> open) : text_(std::move(text)), open_(std::move(open)) {
        width = static_cast<int>(text_.size());
    }
    void Load() override {}
    std::string Store(bool& changed) override {
        changed = false;
        return {};
    }
    bool Handle(int command, kit::KitKey) override {
        if (command != kit::cmd::kSelect) return false;
        open_();
        return true;
    }
    void Draw(int x, int y, std::uint8_t attr, bool editing) const override {
        video::WriteText(x, y, text_, attr);
        if (editing) video::SetCursorShape(video::CursorShape::Hidden);
    }

private:
    std::string text_;
    std::function<void()> open_;
};

// The texts are all 8 characters wide, so the item text that ModifyFieldBox appends starts in the
// same column on each row. A value other than kSet or kClear shows as IGNORE.
std::string_view StateText(std::uint8_t state) {
    switch (state) {
        case modify::kSet: return " SET    ";
        case modify::kClear: return " CLEAR  ";
        default: return " IGNORE ";
    }
}

// Cycles IGNORE, SET, CLEAR and back to IGNORE; an unknown value also becomes IGNORE.
std::uint8_t NextState(std::uint8_t state) {
    return state == modify::kIgnore ? modify::kSet : state == modify::kSet ? modify::kClear : modify::kIgnore;
}

// The result is false in all cases, so a caller can show the error and fail in one return
// statement.
bool Failed(std::string_view text) {
    ShowError(text);
    return false;
}

// One cell larger on each side, so a frame drawn there leaves the area itself free: {26, 9, 48,
// 18} gives {25, 8, 49, 19}.
kit::Rect Around(const kit::Rect& r) { return {r.x1 - 1, r.y1 - 1, r.x2 + 1, r.y2 + 1}; }

}  // namespace

// The place is an index into profile_list, whose element is the record number to read. A place
// past the end is false without touching the file.
bool ReadProfileAt(std::size_t place, SecLevelRecord& profile) {
    ConfigProgram& p = Program();
    return place < p.profile_list.size() && p.profiles.ReadRecord(p.profile_list[place], profile) == 0;
}

bool WriteProfileAt(std::size_t place, const SecLevelRecord& profile) {
    ConfigProgram& p = Program();
    return place < p.profile_list.size() && p.profiles.WriteRecord(p.profile_list[place], profile) == 0;
}

// Profiles before a failed one have already been passed to `each`, so a caller must drop what it
// gathered when this is false. An empty list is true with no call.
bool ForEachProfile(const std::function<void(std::size_t place, const SecLevelRecord&)>& each) {
    for (std::size_t place = 0; place < Program().profile_list.size(); ++place) {
        SecLevelRecord profile{};
        if (!ReadProfileAt(place, profile)) return Failed(kProfilesUnreadable);
        each(place, profile);
    }
    return true;
}

// Each profile is written before the next is read, so after a failure the earlier ones keep their
// new values.
bool UpdateProfiles(const std::function<void(std::size_t place, SecLevelRecord&)>& change) {
    for (std::size_t place = 0; place < Program().profile_list.size(); ++place) {
        SecLevelRecord profile{};
        if (!ReadProfileAt(place, profile)) return Failed(kProfilesNotUpdated);
        change(place, profile);
        if (!WriteProfileAt(place, profile)) return Failed(kProfilesNotUpdated);
    }
    return true;
}

// Place 0 would wrap to the largest size_t, fail the range test in ReadProfileAt and end in the
// fatal error.
std::string ProfileEntryName(int place) {
    SecLevelRecord profile{};
    if (!ReadProfileAt(static_cast<std::size_t>(place - 1), profile)) ShowFatalError(kProfilesUnreadable);
    return profile.name.str();
}

// The number shown is the one held in the record, whereas FileAreaEntry shows the entry's own
// position.
std::string ConferenceEntry(int entry) {
    ConfDescRecord conference{};
    if (Program().conferences.ReadRecord(static_cast<std::uint32_t>(entry - 1), conference) != 0) {
        ShowFatalError(kConferencesUnreadable);
    }
    return RightAligned(conference.number, 3) + " - " + conference.name.str();
}

std::string FileAreaEntry(int area) {
    FileAreaRecord record{};
    if (Program().file_areas.ReadRecord(static_cast<std::uint32_t>(area - 1), record) != 0) {
        ShowFatalError(kFileAreasUnreadable);
    }
    return RightAligned(static_cast<unsigned>(area), 4) + " - " + record.name.str();
}

std::string AccessEntry(bool marked, std::string_view rest) {
    return std::string(" (") + (marked ? kMarkChar : ' ') + ") " + std::string(rest);
}

AccessPickList::AccessPickList(kit::Rect area, int count, EntryText text, int help, std::string title)
    : window_(title.empty() ? area : Around(area), title.empty() ? kit::FrameStyle::None : kit::FrameStyle::Double,
              {}, title),
      list_(window_, count, area.Width(),
            [text = std::move(text)](int entry, bool marked) { return AccessEntry(marked, text(entry)); }) {
    list_.SetMultipleChoice(true);
    list_.SetHelpTopic(help);
    InitHoldPickList(list_);
}

std::vector<bool> AccessPickList::Marks() const {
    std::vector<bool> marks;
    for (int i = 1; i <= list_.Count(); ++i) marks.push_back(list_.Marked(i));
    return marks;
}

// With fewer marks than entries the remaining entries keep their state; surplus marks are ignored.
void AccessPickList::SetMarks(const std::vector<bool>& marks) {
    for (int i = 1; i <= list_.Count() && static_cast<std::size_t>(i) <= marks.size(); ++i) {
        list_.SetMarked(i, marks[static_cast<std::size_t>(i - 1)]);
    }
}

// Run also returns for other commands; the list is then simply entered again.
int AccessPickList::RunToEnd() {
    for (;;) {
        const int c = list_.Run();
        if (c == command::kEscape || c == command::kLeave) return c;
    }
}

void ProfileAccessEditor(const ProfileAccess& access) {
    const std::size_t profiles = Program().profile_list.size();
    if (profiles == 0) {
        ShowError(kNeedProfile);
        return;
    }
    std::vector<bool> marks;
    // ForEachProfile has already shown the error, and a partial set of marks must not reach the
    // list.
    if (!ForEachProfile([&](std::size_t, const SecLevelRecord& p) { marks.push_back(access.has(p)); })) return;
    AccessPickList list(access.area, static_cast<int>(profiles),
                        [](int place) { return "- " + ProfileEntryName(place); }, access.help, access.title);
    list.List().SetScrollBar(access.scroll_bar);
    list.SetMarks(marks);
    list.RunToEnd();
    if (ReadOnlyMode()) return;
    marks = list.Marks();
    // Marks are matched by place, so profile_list must keep its length and order while the list is
    // open. Reading each record afresh means just the bit set by `give` differs from what is
    // stored.
    UpdateProfiles([&](std::size_t place, SecLevelRecord& p) { access.give(p, marks[place]); });
}

// The conference number is the bit number, so conference 0 is bit 0; ConferencePickEditor instead
// puts record 0 at bit 1.
void ConferenceAccessEditor(std::uint16_t conference) {
    ProfileAccessEditor({{26, 9, 48, 18},
                         " CONFERENCE " + std::to_string(conference) + " ACCESS ",
                         207,
                         [conference](const SecLevelRecord& p) { return p.conferences.Test(conference); },
                         [conference](SecLevelRecord& p, bool on) { p.conferences.Set(conference, on); }});
}

// StoreBits also runs in read-only mode, where the held marks put back the same bits.
void NodeAccessEditor(NodeSet& nodes) {
    constexpr int kChoosableNodes = 10;
    AccessPickList list({32, 7, 48, 19}, kChoosableNodes,
                        [](int node) { return "- " + RightAligned(static_cast<unsigned>(node), 3); }, 152,
                        " NODE ACCESS ");
    list.LoadBits(nodes);
    list.RunToEnd();
    list.StoreBits(nodes);
}

void FileAreaAccessEditor(AccessSet& areas, std::string_view title, int help) {
    AccessPickList list({19, 9, 61, 18}, Program().config.file_area_count, FileAreaEntry, help,
                        " " + std::string(title) + " ACCESS ");
    list.LoadBits(areas);
    list.RunToEnd();
    list.StoreBits(areas);
}

void ConferencePickEditor(AccessSet& entries, std::string_view title, int help) {
    AccessPickList list({22, 9, 58, 18}, Program().config.conference_count, ConferenceEntry, help,
                        std::string(title));
    list.LoadBits(entries);
    list.RunToEnd();
    list.StoreBits(entries);
}

std::unique_ptr<kit::Field> PopUpField(std::string text, std::function<void()> open) {
    return std::make_unique<PopUp>(std::move(text), std::move(open));
}

// Changes go straight into `states`, and ESC does not undo them; the result just tells the caller
// whether anything differs.
bool ModifyFieldBox(kit::Rect window, int item_width, std::span<std::uint8_t> states, std::string_view title,
                    std::string_view column_title, const std::function<std::string(int entry)>& item_text) {
    kit::Window frame(Around(window), kit::FrameStyle::Double, {}, std::string(title));
    frame.Open();
    // The item text starts 7 columns after the state word, hence headings at 2 and 9. The column
    // title is cut or padded to the width left, which is kept from going below zero.
    const auto rest = static_cast<std::size_t>(std::max(0, window.Width() - 9));
    std::string heading(column_title.substr(0, rest));
    heading.resize(rest, ' ');
    frame.Write(2, 1, "Modify");
    frame.Write(9, 1, heading);
    frame.Write(2, 2, std::string(6, kLineChar));
    frame.Write(9, 2, std::string(rest, kLineChar));

    // Starts two rows down to leave room for the heading and its line. The text callback reads
    // `states` itself, so a changed state needs no copying into the list.
    kit::Window list_window({window.x1, window.y1 + 2, window.x2, window.y2}, kit::FrameStyle::None, {});
    kit::PickList list(list_window, static_cast<int>(states.size()), item_width, [&](int entry, bool) {
        return std::string(StateText(states[static_cast<std::size_t>(entry - 1)])) + item_text(entry);
    });
    list.SetHelpTopic(kModifyHelp);
    // Compared at the end, so a state cycled three times back to its start counts as unchanged.
    const std::vector<std::uint8_t> before(states.begin(), states.end());
    const ScopedKeys keys(kit::PickListCommands(), {{'S', kSetCommand},
                                                    {'s', kSetCommand},
                                                    {'C', kClearCommand},
                                                    {'c', kClearCommand},
                                                    {'I', kIgnoreCommand},
                                                    {'i', kIgnoreCommand},
                                                    {kit::KitKeyOf(kbd::keys::kIns), command::kIns}});
    for (;;) {
        const int c = list.Run();
        if (c == command::kEscape || c == command::kLeave) break;
        // An empty list has no current entry, and indexing `states` below would run outside it.
        if (states.empty()) continue;
        std::uint8_t& state = states[static_cast<std::size_t>(list.Current() - 1)];
        switch (c) {
            case command::kSelect:
            case command::kIns: state = NextState(state); break;
            case kSetCommand: state = modify::kSet; break;
            case kClearCommand: state = modify::kClear; break;
            case kIgnoreCommand: state = modify::kIgnore; break;
            default: break;
        }
    }
    return !std::equal(before.begin(), before.end(), states.begin());
}

}  // namespace ormb::config
