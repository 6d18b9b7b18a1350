/*
 * Runs a source list and a destination list side by side and copies the source at the cursor over
 * the marked destinations. Keys and mouse end in the same command codes: a click is first turned
 * into a button's command, then the loop decides between leaving, copying and moving between the
 * lists.
 */
#include "config/copy_screen.h"

#include "config/access_pick_lists.h"
#include "config/boxes.h"
#include "config/definition_list.h"
#include "config/list_group.h"
#include "config/screen.h"
#include "platform/keyboard/keyboard.h"

namespace ormb::config {
namespace {

constexpr int kCopy = 222, kClick = 223;
// The buttons' rows and column count from the window's frame.
constexpr int kExitRow = 3, kCopyRow = 5;
constexpr int kButtonWidth = 10;

// The button a click at (x, y) hit: kCopy, the list's escape, or 0.
int ButtonAt(const kit::Window& window, int column, int x, int y) {
    // Column 1 is the frame itself, hence the - 1: a frame at x 10 and button column 5 put the
    // button on x 14 to 23.
    const int left = window.Outer().x1 + column - 1;
    if (x < left || x >= left + kButtonWidth) return 0;
    if (y == window.Outer().y1 + kExitRow - 1) return command::kEscape;
    if (y == window.Outer().y1 + kCopyRow - 1) return kCopy;
    return 0;
}

// Refuses when nothing is marked. A marked source is passed over, and the marks are cleared
// afterwards so that a second F10 can't repeat the copy.
void CopyToChosen(const CopyScreen& screen, int from, kit::PickList& to) {
    bool chosen = false;
    for (int i = 1; i <= to.Count(); ++i) chosen = chosen || to.Marked(i);
    if (!chosen) {
        ShowError(screen.no_destination);
        return;
    }
    for (int i = 1; i <= to.Count(); ++i) {
        if (to.Marked(i) && i != from) screen.copy(from, i);
    }
    to.MarkAll(false);
}

}  // namespace

void RunCopyScreen(const CopyScreen& screen) {
    kit::Window window(screen.window, kit::FrameStyle::Double, {}, screen.title);
    window.Open();
    const int left = window.Inner().x1, top = window.Inner().y1;
    // Rows and columns of Write count from 1 inside the frame; leaving out the + 1 for the row
    // puts each title just above its list.
    window.Write(screen.from.x1 - left + 1, screen.from.y1 - top, screen.from_title);
    window.Write(screen.to.x1 - left + 1, screen.to.y1 - top, screen.to_title);
    window.Write(screen.button_column - 1, kExitRow - 1, " ESC-Exit ");
    window.Write(screen.button_column - 1, kCopyRow - 1, " F10-Copy ");
    kit::Window from_window(screen.from, kit::FrameStyle::None, {});
    kit::PickList from(from_window, screen.count, screen.from.Width(), screen.from_text);
    AccessPickList to(screen.to, screen.count, screen.to_text, 0);
    ListGroup group({&from, &to.List()});
    std::vector<std::pair<kit::KitKey, int>> keys = ListSwitchKeys();
    keys.emplace_back(kit::KitKeyOf(kbd::keys::kF10), kCopy);
    keys.emplace_back(kit::KitKeyOf(kbd::keys::kMouseLeft), kClick);
    const ScopedKeys bound(kit::PickListCommands(), keys);
    group.DrawAll();
    for (;;) {
        int c = group.Current().Run();
        if (c == kClick) c = ButtonAt(window, screen.button_column, kbd::MouseX(), kbd::MouseY());
        if (c == command::kEscape || c == command::kLeave) return;
        if (c == kCopy) CopyToChosen(screen, from.Current(), to.List());
        group.Move(c);
    }
}

}  // namespace ormb::config
