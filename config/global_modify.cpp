/*
 * Shows the lines of a global modify screen and collects the marks that say which template values
 * go into the chosen records. RunGlobalModify loops over the pick list and turns each key into a
 * step: a mark toggled, a value edited through EditGlobalField, a line's own screen opened, or
 * Apply run. The marks live in that function alone, so they last across several F10 runs and are
 * gone once the screen closes. Marks and lines share an index from 0, while list items count from
 * 1.
 */
#include "config/global_modify.h"

#include <cstring>

#include "config/access_pick_lists.h"
#include "config/boxes.h"
#include "config/definition_list.h"
#include "config/screen.h"
#include "kit/pick_list.h"

namespace ormb::config {
namespace {

constexpr int kApply = 205, kToggle = 206;
constexpr char kLineChar = '\xC4';
constexpr std::string_view kKeys = "[SPACE] Toggle - [ENTER] Edit - [F10] Global modify - [ESC] Exit";
constexpr int kKeysRow = 19;
constexpr std::size_t kValueShown = 25;

// Headings and choice lines carry no value of their own, so Space leaves them unmarked.
bool Markable(const GlobalLine& line) {
    return line.kind == GlobalLine::Kind::kValue || line.kind == GlobalLine::Kind::kBox;
}

// The template value's field on the line of `item`, until ENTER or ESC; true when it changed.
bool EditGlobalField(const GlobalModify& screen, const GlobalLine& line, const kit::PickList& list, int item) {
    // The list may have scrolled, so the row counts from the first item shown: with y1 5, first
    // item 3 and item 8 it is 10.
    const int row = screen.list.y1 + item - list.FirstShown();
    // Skips the 7 characters of " ( ) - ", the padded name and the 2 of ": ", so that the field
    // lies exactly over the value GlobalLineText drew. A change to that layout must be made here
    // too.
    const int column = screen.list.x1 + 7 + screen.name_width + 2;
    kit::Window window({column, row, screen.list.x2, row}, kit::FrameStyle::None, {});
    kit::EntryScreen entry(window);
    const std::string before = line.value();
    entry.Add(line.field(), 1, 1);
    entry.SetEnterEndsOnLastField(true);
    entry.SetErrorHandler([](const std::string& message) { ShowFieldError(message); });
    int c = 0;
    do {
        c = entry.Run();
    } while (c != command::kSelect && c != command::kLeave && c != kit::cmd::kQuit);
    // Compares the text as shown, so retyping the same value does not count as a change, and
    // leaving with ESC after a change that stayed in the template does.
    return line.value() != before;
}

// Every marked line is checked before anything is applied, and the first refusal stops the whole
// run. Only then come the tests for no marks and for no chosen records.
void Apply(const GlobalModify& screen, const std::vector<bool>& marks) {
    bool any = false;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (!marks[i]) continue;
        any = true;
        if (!screen.lines[i].check) continue;
        if (const std::string refusal = screen.lines[i].check(); !refusal.empty()) {
            ShowError(refusal);
            return;
        }
    }
    if (!any) {
        ShowError("No fields marked for change");
    } else if (!screen.chosen()) {
        ShowError(screen.no_records);
    } else {
        const PleaseWait wait;
        screen.apply(marks);
    }
}

}  // namespace

std::string GlobalLineText(const GlobalModify& screen, const GlobalLine& line, bool marked) {
    switch (line.kind) {
        case GlobalLine::Kind::kChoice: return line.text;
        case GlobalLine::Kind::kHeading: {
            std::string rule(static_cast<std::size_t>(screen.list.Width()), kLineChar);
            // A title of 10 in a rule of 40 starts at offset 15. The title must not be longer than
            // the rule, since the difference is unsigned.
            rule.replace((rule.size() - line.text.size()) / 2, line.text.size(), line.text);
            return rule;
        }
        default: break;
    }
    std::string name = line.text;
    // Cuts a longer name as well as padding a short one, which keeps every value in the same
    // column.
    name.resize(static_cast<std::size_t>(screen.name_width), ' ');
    return AccessEntry(marked, "- " + name + ": " + (line.value ? line.value().substr(0, kValueShown) : std::string()));
}

void RunGlobalModify(const GlobalModify& screen) {
    kit::Window frame(screen.frame, kit::FrameStyle::Double, {}, screen.title);
    frame.Open();
    frame.Write(1, kKeysRow, std::string(kKeys));
    kit::Window window(screen.list, kit::FrameStyle::None, {});
    std::vector<bool> marks(screen.lines.size());
    kit::PickList list(window, static_cast<int>(screen.lines.size()), screen.list.Width(), [&](int item, bool) {
        const auto i = static_cast<std::size_t>(item - 1);
        return GlobalLineText(screen, screen.lines[i], marks[i]);
    });
    list.SetHelpTopic(screen.help);
    list.SetEnabled(
        [&](int item) { return screen.lines[static_cast<std::size_t>(item - 1)].kind != GlobalLine::Kind::kHeading; });
    // Both bindings hold until this function returns.
    const ScopedKeys keys(kit::PickListCommands(),
                          {{kit::KitKeyOf(kbd::keys::kF10), kApply}, {' ', kToggle}});
    for (;;) {
        const int c = list.Run();
        if (c == command::kEscape || c == command::kLeave) return;
        const auto i = static_cast<std::size_t>(list.Current() - 1);
        const GlobalLine& line = screen.lines[i];
        if (c == kToggle && Markable(line)) marks[i] = !marks[i];
        if (c == kApply) Apply(screen, marks);
        // Only ENTER goes on to the branches below.
        if (c != command::kSelect) continue;
        if (line.kind == GlobalLine::Kind::kValue && EditGlobalField(screen, line, list, list.Current())) marks[i] = true;
        if (line.kind == GlobalLine::Kind::kChoice) {
            // Lists opened from here use the same key table, where Space still means this screen's
            // toggle. It is rebound while the line's screen runs, and the toggle comes back when
            // `space` goes out of scope.
            const ScopedKeys space(kit::PickListCommands(), {{' ', kit::cmd::kToggleMark}});
            line.open();
        }
        if (line.kind == GlobalLine::Kind::kBox) {
            const ScopedKeys space(kit::PickListCommands(), {{' ', command::kSelect}});
            // A box that changed nothing leaves an earlier mark standing.
            if (line.open()) marks[i] = true;
        }
    }
}

PleaseWait::PleaseWait() : box_({29, 12, 52, 14}, kit::FrameStyle::Double, {}) {
    box_.Open();
    box_.WriteCentred(1, "Please wait...");
}

}  // namespace ormb::config
