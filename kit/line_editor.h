// One-line editing over a picture: "X" any character, "!" any made upper case, "9" a digit,
// "#" a digit, sign or blank, "K" a hexadecimal digit made upper case; any other picture
// character is a fixed literal (the text then always has the picture's length and is typed
// over). A picture shorter than the text repeats its last character; no picture means "X".
// The text may be longer than the shown width; the view scrolls with the cursor.
#pragma once

#include <string>

#include "kit/command.h"

namespace ormb::kit {

class LineEditor {
public:
    LineEditor(int max_length, int width, std::string picture = {});

    void SetText(std::string text);  // cut to the maximum, fitted to the picture
    const std::string& Text() const { return text_; }
    void SetMasked(bool on) { masked_ = on; }
    bool Insert() const { return insert_; }

    // An editing command (kChar with its key, moves, deletions, insert toggle, clear); false
    // when the command is not an editing one. A refused character beeps.
    bool Handle(int command, KitKey key);
    // Shows the view at (x, y) and places the cursor there when `cursor`.
    void Draw(int x, int y, std::uint8_t attr, bool cursor) const;
    void Home() { MoveTo(0); }

private:
    char PictureAt(int pos) const;
    bool Literal(int pos) const;
    bool Accept(int pos, char& ch) const;
    void MoveTo(int pos);
    void Type(char ch);
    void DeleteAt(int pos);

    int max_;
    int width_;
    std::string picture_;
    bool fixed_ = false;  // the picture has literals
    std::string text_;
    int pos_ = 0;     // cursor, 0-based in the text
    int offset_ = 0;  // first character shown
    bool insert_ = true;
    bool masked_ = false;
};

// A line editor on the screen: edits `value` at (x, y) with EditorCommands until a command that
// is not an editing one. On every end but quit (4) the text is stored into `value`.
int EditLine(int x, int y, std::string& value, int max_length, int width, std::uint8_t attr,
             std::string picture = {}, int help = 0);

}  // namespace ormb::kit
