/*
 * Edits one line of text under a picture that rules each position, and draws the part that fits
 * the view. Handle turns a command into a change through Type, DeleteAt or SetText, or into a
 * cursor move; MoveTo then keeps the cursor in range, off literals and inside the view. The flag
 * fixed_ splits the behaviour: with literals the text keeps its length and is typed over, without
 * them it grows and shrinks. EditLine wraps an editor in a loop of drawing and reading commands.
 */
#include "kit/line_editor.h"

#include <algorithm>
#include <cctype>

#include "platform/runtime/text.h"
#include "platform/video/video.h"

namespace ormb::kit {
namespace {

bool IsClass(char p) { return p == 'X' || p == '!' || p == '9' || p == '#' || p == 'K'; }

}  // namespace

LineEditor::LineEditor(int max_length, int width, std::string picture)
    : max_(max_length), width_(std::max(1, width)), picture_(std::move(picture)) {
    // A picture such as "99/99" has a literal, so its own length of 5 replaces max_length; "999"
    // has none and max_length stands.
    fixed_ = std::any_of(picture_.begin(), picture_.end(), [](char p) { return !IsClass(p); });
    if (fixed_) max_ = static_cast<int>(picture_.size());
    // Run even for an empty text so that the literals are in place from the start.
    SetText({});
}

char LineEditor::PictureAt(int pos) const {
    if (picture_.empty()) return 'X';
    return pos < static_cast<int>(picture_.size()) ? picture_[static_cast<std::size_t>(pos)] : picture_.back();
}

bool LineEditor::Literal(int pos) const { return fixed_ && !IsClass(PictureAt(pos)); }

// The text must already be laid out like the picture, because literals overwrite what stands at
// their positions: "1234" under "99/99" becomes "12/4 ". Its other characters are not checked
// against the picture; that happens only to typed ones.
void LineEditor::SetText(std::string text) {
    if (static_cast<int>(text.size()) > max_) text.resize(static_cast<std::size_t>(max_));
    if (fixed_) {
        text.resize(static_cast<std::size_t>(max_), ' ');
        for (int i = 0; i < max_; ++i) {
            if (Literal(i)) text[static_cast<std::size_t>(i)] = PictureAt(i);
        }
    }
    text_ = std::move(text);
    offset_ = 0;
    MoveTo(0);
}

// The character is passed by reference because "!" and "K" change it to upper case, and Type
// stores the changed one.
bool LineEditor::Accept(int pos, char& ch) const {
    const auto c = static_cast<unsigned char>(ch);
    switch (PictureAt(pos)) {
        case '!': ch = rt::UpperChar(ch); return c >= 0x20;
        case '9': return std::isdigit(c) != 0;
        case '#': return std::isdigit(c) || ch == '-' || ch == '+' || ch == ' ';
        case 'K': ch = rt::UpperChar(ch); return std::isxdigit(c) != 0;
        default: return c >= 0x20;
    }
}

void LineEditor::MoveTo(int pos) {
    const int size = static_cast<int>(text_.size());
    // In free text the cursor may stand just behind the last character, to append there, but not
    // past the maximum: with a maximum of 5, "abc" allows position 3 and "abcde" position 4.
    const int last = fixed_ ? max_ - 1 : std::min(size, max_ - 1);
    pos = std::clamp(pos, 0, std::max(0, last));
    // Literals are skipped in the direction of travel, so moving right from 1 in "99/99" lands on
    // 3. If only literals lie that way, the second loop turns back: in "(99)" a move from 2 to 3
    // ends on 2 again.
    const int step = pos >= pos_ ? 1 : -1;
    while (Literal(pos) && pos + step >= 0 && pos + step <= last) pos += step;
    while (Literal(pos) && pos - step >= 0 && pos - step <= last) pos -= step;
    pos_ = pos;
    // The view shifts just far enough to show the cursor: with a width of 10 and offset 0,
    // position 12 gives offset 3.
    if (pos_ < offset_) offset_ = pos_;
    if (pos_ >= offset_ + width_) offset_ = pos_ - width_ + 1;
}

void LineEditor::Type(char ch) {
    // A full text refuses a character only when it would be inserted; typing over still works.
    if (pos_ >= max_ || !Accept(pos_, ch) || (!fixed_ && insert_ && static_cast<int>(text_.size()) >= max_)) {
        video::Beep();
        return;
    }
    const auto at = static_cast<std::size_t>(pos_);
    if (fixed_ || !insert_) {
        if (at < text_.size()) {
            text_[at] = ch;
        } else {
            text_ += ch;
        }
    } else {
        text_.insert(at, 1, ch);
    }
    MoveTo(pos_ + 1);
}

void LineEditor::DeleteAt(int pos) {
    const auto at = static_cast<std::size_t>(pos);
    if (at >= text_.size() || Literal(pos)) return;
    if (fixed_) {
        // Blanking instead of erasing keeps the characters behind it in their places, and the
        // literals with them.
        text_[at] = ' ';
    } else {
        text_.erase(at, 1);
    }
}

bool LineEditor::Handle(int command, KitKey key) {
    // Positions outside the text count as blank, so the word moves need no bounds check of their
    // own here.
    auto blank = [this](int i) { return i < 0 || i >= static_cast<int>(text_.size()) || text_[static_cast<std::size_t>(i)] == ' '; };
    switch (command) {
        case cmd::kChar: Type(static_cast<char>(key & 0xFF)); return true;
        case cmd::kLeft: MoveTo(pos_ - 1); return true;
        case cmd::kRight: MoveTo(pos_ + 1); return true;
        case cmd::kHome: MoveTo(0); return true;
        case cmd::kEnd: MoveTo(static_cast<int>(text_.size())); return true;
        case cmd::kBackspace:
            if (pos_ > 0) {
                const int before = pos_;
                MoveTo(pos_ - 1);
                // When only literals lie to the left, MoveTo comes back to where it was; without
                // this test Backspace would then delete the character under the cursor.
                if (pos_ < before) DeleteAt(pos_);
            }
            return true;
        case cmd::kDeleteChar: DeleteAt(pos_); return true;
        case cmd::kInsertToggle: insert_ = !insert_; return true;
        case cmd::kClearLine: SetText({}); return true;
        // Goes to the start of the current word, or of the one before when already there: in "one
        // two", position 5 leads to 4 and position 4 to 0.
        case cmd::kWordLeft: {
            int p = pos_ - 1;
            while (p > 0 && blank(p)) --p;
            while (p > 0 && !blank(p - 1)) --p;
            MoveTo(p);
            return true;
        }
        case cmd::kWordRight: {
            int p = pos_;
            while (p < static_cast<int>(text_.size()) && !blank(p)) ++p;
            while (p < static_cast<int>(text_.size()) && blank(p)) ++p;
            MoveTo(p);
            return true;
        }
        default: return false;
    }
}

void LineEditor::Draw(int x, int y, std::uint8_t attr, bool cursor) const {
    for (int i = 0; i < width_; ++i) {
        const int at = offset_ + i;
        char ch = ' ';
        if (at < static_cast<int>(text_.size())) {
            // Blanks and literals show through the mask, so the layout stays readable.
            ch = masked_ && !Literal(at) && text_[static_cast<std::size_t>(at)] != ' ' ? '*' : text_[static_cast<std::size_t>(at)];
        }
        video::PutCell(x + i, y, {static_cast<std::uint8_t>(ch), attr});
    }
    if (cursor) {
        video::GotoXY(x + pos_ - offset_, y);
        // A picture with literals is typed over whatever insert_ says, so it gets the block
        // cursor.
        video::SetCursorShape(insert_ && !fixed_ ? video::CursorShape::Underline : video::CursorShape::Block);
    }
}

int EditLine(int x, int y, std::string& value, int max_length, int width, std::uint8_t attr, std::string picture,
             int help) {
    LineEditor editor(max_length, width, std::move(picture));
    editor.SetText(value);
    CommandProcessor& commands = EditorCommands();
    for (;;) {
        editor.Draw(x, y, attr, true);
        const int command = commands.GetCommand();
        if (command == cmd::kHelp) {
            commands.Help(help);
        } else if (command != cmd::kMouseClick && !editor.Handle(command, commands.LastKey())) {
            // The stored text is the fitted one, so a value longer than the maximum comes back cut
            // even if nothing was typed.
            if (command != cmd::kQuit) value = editor.Text();
            editor.Draw(x, y, attr, false);
            video::SetCursorShape(video::CursorShape::Hidden);
            return command;
        }
    }
}

}  // namespace ormb::kit
