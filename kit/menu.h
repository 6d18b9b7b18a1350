// Pop-up menus: a framed column of items with hot letters, items that can be switched off,
// labels and dividing lines. Enter or a hot letter chooses; Esc gives quit.
#pragma once

#include <string>
#include <vector>

#include "kit/command.h"
#include "kit/window.h"

namespace ormb::kit {

struct MenuItem {
    enum class Kind : std::uint8_t { Item, Label, Divider } kind = Kind::Item;
    std::string text;
    int id = 0;       // what Chosen gives
    int hot = 0;      // position of the hot letter in the text, 1-based; 0 for none
    bool enabled = true;
    int help = 0;
};

class Menu {
public:
    // The window's frame has its top left corner at (x, y) and fits the widest item.
    Menu(int x, int y, std::vector<MenuItem> items, ColourSet colours, std::string title = {},
         FrameStyle frame = FrameStyle::Single, bool shadow = false);
    // The window as given; the items take its rows from the first.
    Menu(Rect outer, std::vector<MenuItem> items, ColourSet colours, std::string title = {},
         FrameStyle frame = FrameStyle::Single, bool shadow = false);

    void SetEnabled(int id, bool on);
    void SetText(int id, std::string text);
    void SetCurrent(int id);

    // Opens the window when it is not open and reads keys until an item is chosen (select, 3),
    // Esc (quit, 4) or another command ends it. The window stays open; Close or destruction
    // removes it.
    int Run();
    int Chosen() const { return chosen_; }
    void Close() { window_.Close(); }

private:
    bool Selectable(std::size_t i) const;
    void Draw();
    void DrawItem(std::size_t i);

    std::vector<MenuItem> items_;
    Window window_;
    std::size_t current_ = 0;
    int chosen_ = 0;
};

}  // namespace ormb::kit
