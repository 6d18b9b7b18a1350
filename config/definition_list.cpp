/*
 * Runs a framed pick list and lends it extra keys for that time. Leaving commands end the loop;
 * others go to the caller's act, after which the count is asked again so that the list follows
 * added or removed items. The variant with a fixed count is a thin layer over the one with a
 * changing count.
 */
#include "config/definition_list.h"

#include "config/screen.h"
#include "kit/window.h"

namespace ormb::config {
namespace {

constexpr int kFrameTop = 4, kHeadingRow = 5, kFirstRow = 7, kLastRow = 20;

}  // namespace

ScopedKeys::ScopedKeys(kit::CommandProcessor& commands, std::vector<std::pair<kit::KitKey, int>> bindings)
    : commands_(commands) {
    for (const auto& [key, command] : bindings) {
        // The old command is read before the new one replaces it. If a key is listed twice, the
        // second entry saves the first one's command.
        old_.emplace_back(key, commands_.CommandOf(key));
        commands_.Bind(key, command);
    }
}

ScopedKeys::~ScopedKeys() {
    // Backwards, so that a key bound twice ends with the binding it had at the start.
    for (auto it = old_.rbegin(); it != old_.rend(); ++it) {
        // These two answers are taken as no binding of its own, so the key is unbound instead of
        // being bound to them.
        if (it->second == kit::cmd::kNone || it->second == kit::cmd::kChar) {
            commands_.Unbind(it->first);
        } else {
            commands_.Bind(it->first, it->second);
        }
    }
}

std::string RightAligned(unsigned number, int width) {
    std::string text = std::to_string(number);
    // 42 in width 4 gives two spaces and "42"; a number wider than the column is kept whole.
    if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}

int RunDefinitionList(const DefinitionList& list, int count, const kit::PickList::ItemText& text,
                      const std::function<void(int command, int item)>& act) {
    return RunDefinitionList(list, [count] { return count; }, text, [&](int command, kit::PickList& picks) {
        // An empty list has no item at the cursor to hand on.
        if (count > 0) act(command, picks.Current());
    });
}

int RunDefinitionList(const DefinitionList& list, const std::function<int()>& count,
                      const kit::PickList::ItemText& text,
                      const std::function<void(int command, kit::PickList& picks)>& act) {
    ShowTitle(list.title);
    ShowStatusLine2(list.status);
    kit::Window frame({list.x1 - 1, kFrameTop, list.x2 + 1, kLastRow + 1}, kit::FrameStyle::Double, {});
    frame.Open();
    frame.Write(1, kHeadingRow - kFrameTop, list.heading);
    frame.Divider(kHeadingRow - kFrameTop + 1);
    kit::Window window({list.x1, kFirstRow, list.x2, kLastRow}, kit::FrameStyle::None, {});
    kit::PickList picks(window, count(), list.item_width, text);
    picks.SetColumns(list.columns);
    picks.SetHelpTopic(list.help);
    const ScopedKeys keys(kit::PickListCommands(), list.keys);
    for (;;) {
        const int c = picks.Run();
        if (c == command::kEscape || c == command::kNextScreen || c == command::kPreviousScreen) return c;
        act(c, picks);
        const int now = count();
        // Compared before SetCount replaces the old count. Going from 5 to 6 items puts the cursor
        // on item 6.
        const bool grew = now > picks.Count();
        picks.SetCount(now);
        if (grew) picks.SetCurrent(now);
    }
}

}  // namespace ormb::config
