/*
 * Runs a scrolling list of one or more columns in a window, asking a callback for each item's text
 * when it is needed. Run draws, waits for a command and moves current_, mostly through Step, which
 * passes over items that Enabled refuses. Draw first calls Show, so a move need not care about
 * scrolling. Items count from 1 and fill the rows from left to right, while top_row_ counts from
 * 0; the sums in DrawItem and ItemAt must stay each other's inverse.
 */
#include "kit/pick_list.h"

#include <algorithm>
#include <cctype>

namespace ormb::kit {
namespace {

std::string Fitted(std::string text, int width) {
    // A negative width would become a huge size when converted, so it is raised to 0 first.
    text.resize(static_cast<std::size_t>(std::max(0, width)), ' ');
    return text;
}

int FirstLetterOrDigit(const std::string& text) {
    for (char c : text) {
        // Leading signs are passed over, so "(a) one" is found under A. The 0 for a text without
        // letters or digits matches no key in Search.
        if (std::isalnum(static_cast<unsigned char>(c))) return std::toupper(static_cast<unsigned char>(c));
    }
    return 0;
}

}  // namespace

PickList::PickList(Window& window, int count, int item_width, ItemText text)
    : window_(window), count_(0), item_width_(item_width), text_(std::move(text)), commands_(&PickListCommands()) {
    SetCount(count);
}

void PickList::SetColumns(int columns) { columns_ = std::max(1, columns); }

void PickList::SetCount(int count) {
    count_ = std::max(0, count);
    // Marks of the items that remain are kept, and added items start unmarked.
    marks_.resize(static_cast<std::size_t>(count_));
    // An empty list leaves current_ at 1, which is not a valid item then; the marking methods
    // check against count_ for this reason.
    current_ = std::clamp(current_, 1, std::max(1, count_));
}

void PickList::SetCurrent(int item) {
    if (item >= 1 && item <= count_) current_ = item;
}

bool PickList::Marked(int item) const {
    return item >= 1 && item <= count_ && marks_[static_cast<std::size_t>(item - 1)];
}

void PickList::SetMarked(int item, bool on) {
    if (item >= 1 && item <= count_) marks_[static_cast<std::size_t>(item - 1)] = on;
}

void PickList::MarkAll(bool on) { std::fill(marks_.begin(), marks_.end(), on); }

bool PickList::Enabled(int item) const { return !enabled_ || enabled_(item); }

bool PickList::Step(int from, int delta) {
    // The start is not tested itself and may lie just outside the list: 0 going forward finds the
    // first enabled item, count_ + 1 going back the last. With a delta of columns_ the move stays
    // in its column. The delta must not be 0.
    for (int i = from + delta; i >= 1 && i <= count_; i += delta) {
        if (Enabled(i)) {
            current_ = i;
            return true;
        }
    }
    return false;
}

void PickList::Show(int item) {
    const int row = (item - 1) / columns_;
    const int height = window_.Height();
    if (row < top_row_) top_row_ = row;
    if (row >= top_row_ + height) top_row_ = row - height + 1;
    // After the list has shrunk, this pulls the view back so that it does not run past the last
    // row.
    top_row_ = std::clamp(top_row_, 0, std::max(0, Rows() - height));
}

void PickList::DrawItem(int item) {
    const int row = (item - 1) / columns_ - top_row_ + 1;
    // With 3 columns of width 20, item 5 is in the second row, and 4 % 3 * 20 + 1 puts it at
    // column 21.
    const int col = (item - 1) % columns_ * item_width_ + 1;
    const ColourSet& c = window_.Colours();
    const std::uint8_t attr = Attr(item == current_ ? c.selected : Enabled(item) ? c.body : c.disabled);
    window_.Write(col, row, Fitted(text_(item, Marked(item)), item_width_), attr);
}

void PickList::Draw() {
    Show(current_);
    window_.Clear();
    const int first = top_row_ * columns_ + 1;
    // With 3 columns, 5 rows and top_row_ 2, items 7 to 21 are drawn, or fewer at the end of the
    // list.
    const int last = std::min(count_, (top_row_ + window_.Height()) * columns_);
    for (int item = first; item <= last; ++item) DrawItem(item);
    if (scroll_bar_) window_.DrawScrollBar(current_, count_);
}

bool PickList::Search(KitKey key) {
    const int wanted = std::toupper(key & 0xFF);
    if (!std::isalnum(wanted)) return false;
    for (int k = 1; k <= count_; ++k) {
        // The search starts behind the current item and comes to it last, so repeating a letter
        // walks through its matches: from item 4 of 5 the order is 5, 1, 2, 3, 4.
        const int item = (current_ - 1 + k) % count_ + 1;
        if (Enabled(item) && FirstLetterOrDigit(text_(item, Marked(item))) == wanted) {
            current_ = item;
            return true;
        }
    }
    return false;
}

int PickList::ItemAt(int x, int y) const {
    const Rect& inner = window_.Inner();
    if (!inner.Contains(x, y)) return 0;
    const int col = (x - inner.x1) / item_width_;
    // The window may be wider than its columns together; a click in that rest hits no item.
    if (col >= columns_) return 0;
    const int item = (top_row_ + y - inner.y1) * columns_ + col + 1;
    return item <= count_ ? item : 0;
}

int PickList::Run() {
    window_.Open();
    // If no item is enabled, Step changes nothing and the bar stays on a disabled one.
    if (count_ > 0 && !Enabled(current_)) Step(0, 1);
    video::SetCursorShape(video::CursorShape::Hidden);
    const int page = window_.Height() * columns_;
    for (;;) {
        Draw();
        const int command = commands_->GetCommand();
        last_ = command;
        switch (command) {
            case cmd::kUp: Step(current_, -columns_); break;
            case cmd::kDown: Step(current_, columns_); break;
            case cmd::kLeft:
            case cmd::kRight:
                if (columns_ > 1) Step(current_, command == cmd::kLeft ? -1 : 1);
                break;
            case cmd::kHome:
            case cmd::kFirst: Step(0, 1); break;
            case cmd::kEnd:
            case cmd::kLast: Step(count_ + 1, -1); break;
            case cmd::kPageUp:
                // Step starts one beyond the target so that the target is tried first: from item
                // 25 with a page of 10 it tries 15, then 14 and on down. When none of those is
                // enabled, the first enabled item is taken.
                if (!Step(std::max(current_ - page, 1) + 1, -1)) Step(0, 1);
                break;
            case cmd::kPageDown:
                if (!Step(std::min(current_ + page, count_) - 1, 1)) Step(count_ + 1, -1);
                break;
            case cmd::kChar: Search(commands_->LastKey()); break;
            case cmd::kToggleMark:
                // Without multiple_, or while hold_ is set, the marking commands are still
                // consumed and do not end Run.
                if (multiple_ && !hold_) SetMarked(current_, !Marked(current_));
                break;
            case cmd::kMarkAll:
            case cmd::kUnmarkAll:
                if (multiple_ && !hold_) MarkAll(command == cmd::kMarkAll);
                break;
            case cmd::kHelp: commands_->Help(help_); break;
            case cmd::kMouseClick: {
                const int item = ItemAt(kbd::MouseX(), kbd::MouseY());
                if (item == 0 || !Enabled(item)) break;
                // The first click on an item only moves the bar there; a click on the current item
                // chooses it.
                if (item != current_) {
                    current_ = item;
                    break;
                }
                // Replaces the mouse command stored above, so that last_ agrees with what Run
                // returns.
                last_ = cmd::kSelect;
                return last_;
            }
            // The current item, the marks and the scroll position are kept, so the caller can act
            // on the command and call Run again.
            default: return command;  // select, quit and every command of the program
        }
    }
}

}  // namespace ormb::kit
