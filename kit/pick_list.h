// Pick lists: items in one or more columns inside a window, a highlighted current item,
// scrolling, search by the first letter or digit, and for several-choice lists marks that
// Space toggles (and that a hold can freeze). Run returns the command that ended the list:
// select (3), quit (4), or any command the list does not handle itself (program commands).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kit/command.h"
#include "kit/window.h"

namespace ormb::kit {

class PickList {
public:
    // text(item, marked): the text of item 1..count, cut or padded to the item width.
    using ItemText = std::function<std::string(int item, bool marked)>;

    PickList(Window& window, int count, int item_width, ItemText text);

    void SetColumns(int columns);  // items run left to right, then down
    void SetMultipleChoice(bool on) { multiple_ = on; }
    void SetHold(bool on) { hold_ = on; }  // marks cannot change
    void SetScrollBar(bool on) { scroll_bar_ = on; }
    void SetHelpTopic(int topic) { help_ = topic; }
    void SetEnabled(std::function<bool(int item)> enabled) { enabled_ = std::move(enabled); }
    void SetCount(int count);
    void SetCommands(CommandProcessor& commands) { commands_ = &commands; }

    int Count() const { return count_; }
    int Current() const { return current_; }
    int FirstShown() const { return top_row_ * columns_ + 1; }  // the item at the top left
    void SetCurrent(int item);
    bool Marked(int item) const;
    void SetMarked(int item, bool on);  // also while held: the program sets the start state
    void MarkAll(bool on);

    void Draw();
    int Run();
    int LastCommand() const { return last_; }

private:
    bool Enabled(int item) const;
    bool Step(int from, int delta);  // moves to the next enabled item that way
    void Show(int item);                        // scrolls so that the item is visible
    void DrawItem(int item);
    bool Search(KitKey key);
    int ItemAt(int x, int y) const;
    int Rows() const { return (count_ + columns_ - 1) / columns_; }

    Window& window_;
    int count_;
    int item_width_;
    ItemText text_;
    int columns_ = 1;
    bool multiple_ = false, hold_ = false, scroll_bar_ = false;
    int help_ = 0;
    std::function<bool(int)> enabled_;
    CommandProcessor* commands_;
    std::vector<bool> marks_;
    int current_ = 1;
    int top_row_ = 0;  // first list row shown, 0-based
    int last_ = 0;
};

}  // namespace ormb::kit
