/*
 * Shows a column of items in a window and turns commands into a choice. Run opens the window,
 * makes sure current_ is on an item that can be chosen, then draws and waits in a loop; its step
 * moves the bar and its choose records the id that Chosen returns. Item i stands in window row i +
 * 1, a rule that both drawing and mouse clicks depend on. Selectable decides what the bar may rest
 * on, so labels, dividers and disabled items are passed over.
 */
#include "kit/menu.h"

#include <algorithm>
#include <cctype>

namespace ormb::kit {
namespace {

Rect MenuRect(int x, int y, const std::vector<MenuItem>& items, const std::string& title) {
    std::size_t widest = title.size();
    for (const MenuItem& item : items) widest = std::max(widest, item.text.size() + 2);
    // The added 2 are a blank on each side of the text, and the added 1 reaches the far frame
    // line: at x 10 a widest text of 9 gives x2 = 22, which is 11 columns inside the frame.
    return {x, y, x + static_cast<int>(widest) + 1, y + static_cast<int>(items.size()) + 1};
}

}  // namespace

// MenuRect measures items_, not the moved parameter, so items_ must stay declared before window_
// in the class. The title is copied because it is read twice.
Menu::Menu(int x, int y, std::vector<MenuItem> items, ColourSet colours, std::string title, FrameStyle frame,
           bool shadow)
    : items_(std::move(items)), window_(MenuRect(x, y, items_, title), frame, colours, title, shadow) {}

Menu::Menu(Rect outer, std::vector<MenuItem> items, ColourSet colours, std::string title, FrameStyle frame,
           bool shadow)
    : items_(std::move(items)), window_(outer, frame, colours, std::move(title), shadow) {}

bool Menu::Selectable(std::size_t i) const {
    // The range test comes first because callers may pass an index past the end, such as current_
    // when nothing can be chosen.
    return i < items_.size() && items_[i].kind == MenuItem::Kind::Item && items_[i].enabled;
}

void Menu::SetEnabled(int id, bool on) {
    for (MenuItem& item : items_) {
        if (item.id == id && item.kind == MenuItem::Kind::Item) item.enabled = on;
    }
}

void Menu::SetText(int id, std::string text) {
    for (MenuItem& item : items_) {
        if (item.id == id) item.text = text;
    }
}

void Menu::SetCurrent(int id) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // A disabled item is taken too; Run moves off it if it is still disabled then. With a
        // repeated id the last item wins.
        if (items_[i].id == id && items_[i].kind == MenuItem::Kind::Item) current_ = i;
    }
}

void Menu::DrawItem(std::size_t i) {
    const MenuItem& item = items_[i];
    const int row = static_cast<int>(i) + 1;
    if (item.kind == MenuItem::Kind::Divider) {
        window_.Divider(row, item.text);
        return;
    }
    const ColourSet& c = window_.Colours();
    std::string text = " " + item.text;
    // Padding makes the selection bar fill the row; a text longer than the window is cut, as
    // SetText does not widen it.
    text.resize(static_cast<std::size_t>(window_.Width()), ' ');
    const bool current = i == current_ && Selectable(i);
    window_.Write(1, row, text, Attr(current ? c.selected : item.kind == MenuItem::Kind::Item && !item.enabled ? c.disabled : c.body));
    if (item.hot > 0 && item.enabled && !current && item.hot <= static_cast<int>(item.text.size())) {
        // The leading blank puts the text's first letter in column 2, hence 1 + hot. The current
        // item keeps its bar in one colour.
        window_.Write(1 + item.hot, row, item.text.substr(static_cast<std::size_t>(item.hot - 1), 1), Attr(c.hot));
    }
}

void Menu::Draw() {
    for (std::size_t i = 0; i < items_.size(); ++i) DrawItem(i);
}

int Menu::Run() {
    window_.Open();
    if (!Selectable(current_)) {
        const auto first = std::find_if(items_.begin(), items_.end(), [](const MenuItem& m) {
            return m.kind == MenuItem::Kind::Item && m.enabled;
        });
        // If no item can be chosen this is items_.size(), which Selectable refuses and the help
        // case tests for.
        current_ = static_cast<std::size_t>(first - items_.begin());
    }
    video::SetCursorShape(video::CursorShape::Hidden);
    CommandProcessor& commands = MenuCommands();
    const std::size_t n = items_.size();
    auto step = [&](std::size_t from, int delta) {
        for (std::size_t k = 1; k <= n; ++k) {
            // A delta of -1 wraps as an unsigned number, but adding n first makes the sum come out
            // right: with 4 items, going up from 0 gives (0 + 4 - 1) % 4 = 3. The last try is the
            // starting item itself.
            const std::size_t i = (from + n + static_cast<std::size_t>(delta) * k) % n;
            if (Selectable(i)) {
                current_ = i;
                return;
            }
        }
    };
    auto choose = [&](std::size_t i) {
        current_ = i;
        chosen_ = items_[i].id;
        // Drawn once more because the window stays open and should show the bar on the chosen
        // item.
        Draw();
        return cmd::kSelect;
    };
    for (;;) {
        Draw();
        const int command = commands.GetCommand();
        switch (command) {
            case cmd::kUp: step(current_, -1); break;
            case cmd::kDown: step(current_, 1); break;
            case cmd::kHome:
            // Starting from the last item and stepping forward makes item 0 the first one tried;
            // End does the reverse.
            case cmd::kFirst: step(n - 1, 1); break;
            case cmd::kEnd:
            case cmd::kLast: step(0, -1); break;
            case cmd::kHelp:
                if (current_ < n) commands.Help(items_[current_].help);
                break;
            case cmd::kChar: {
                const int key = std::toupper(commands.LastKey() & 0xFF);
                for (std::size_t i = 0; i < n; ++i) {
                    const MenuItem& m = items_[i];
                    if (Selectable(i) && m.hot > 0 && m.hot <= static_cast<int>(m.text.size()) &&
                        std::toupper(static_cast<unsigned char>(m.text[static_cast<std::size_t>(m.hot - 1)])) == key) {
                        return choose(i);
                    }
                }
                break;
            }
            case cmd::kMouseClick: {
                const Rect& inner = window_.Inner();
                // A click above the first row turns into a huge index, which is harmless because
                // Contains is tested before the index is used.
                const auto i = static_cast<std::size_t>(kbd::MouseY() - inner.y1);
                if (inner.Contains(kbd::MouseX(), kbd::MouseY()) && Selectable(i)) return choose(i);
                break;
            }
            case cmd::kSelect:
                if (Selectable(current_)) return choose(current_);
                break;
            case cmd::kQuit: chosen_ = 0; return command;
            // The id of an earlier choice is kept here, so Chosen has meaning only after Run
            // returned select.
            default: return command;
        }
    }
}

}  // namespace ormb::kit
