// What the list screens of the definition ring share: key bindings held for as long as a
// screen runs, and the framed list with its heading that screens 12 to 16 show.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/command.h"
#include "kit/pick_list.h"

namespace ormb::config {

constexpr kit::KitKey FunctionKey(int n) { return static_cast<kit::KitKey>(0x3B00 + 0x100 * (n - 1)); }

// Binds keys on a processor and gives each its old binding back when it goes.
class ScopedKeys {
public:
    ScopedKeys(kit::CommandProcessor& commands, std::vector<std::pair<kit::KitKey, int>> bindings);
    ~ScopedKeys();
    ScopedKeys(const ScopedKeys&) = delete;
    ScopedKeys& operator=(const ScopedKeys&) = delete;

private:
    kit::CommandProcessor& commands_;
    std::vector<std::pair<kit::KitKey, int>> old_;
};

struct DefinitionList {
    std::string_view title, status, heading;
    int x1, x2;  // the list's columns; it fills rows 7-20 under the heading and its rule
    int columns, item_width, help;
    std::vector<std::pair<kit::KitKey, int>> keys;  // bound while the list runs
};

// Runs the list over `count` items until ESC (4), PgDn (42) or PgUp (43), which it answers.
// `act` gets every other command with the item at the cursor; the list is drawn again after it.
int RunDefinitionList(const DefinitionList& list, int count, const kit::PickList::ItemText& text,
                      const std::function<void(int command, int item)>& act);

// The same for a list whose commands change its count: `count` is asked again after each one,
// `act` gets every command (on an empty list too) with the list, and a list that grew shows its
// new last item.
int RunDefinitionList(const DefinitionList& list, const std::function<int()>& count,
                      const kit::PickList::ItemText& text,
                      const std::function<void(int command, kit::PickList& picks)>& act);

// A number right-aligned in `width` columns.
std::string RightAligned(unsigned number, int width);

}  // namespace ormb::config
