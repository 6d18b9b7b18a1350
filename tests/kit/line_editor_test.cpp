/*
 * Tests the line editor in two ways: through EditLine, which runs a whole edit from a key script,
 * and through a LineEditor driven command by command. EditLine works on the caller's string and
 * returns the command that ended it. The length limit, the picture and the cursor decide together
 * whether a key is taken, and a refused key beeps and changes nothing.
 */
#include "kit/line_editor.h"

#include "kit_fixture.h"

namespace ormb::kit {
namespace {

using LineEditorTest = KitTest;

TEST_F(LineEditorTest, EditingKeysAndPictures) {
    struct Case {
        const char* name;
        const char* start;
        int max;
        const char* picture;
        const char* keys;
        const char* result;
        int beeps;
    };
    // A maximum of 0 leaves the length to the picture. In "literals skipped backwards" End stands
    // on the 4; the first Backspace blanks the 3, the second steps over the colon and blanks the
    // 2, and 9 fills that place, giving "19: 4".
    const Case cases[] = {
        {"typing appends", "", 10, "", "abc<Enter>", "abc", 0},
        {"insert in the middle", "ac", 10, "", "<Home><Right>b<Enter>", "abc", 0},
        {"overwrite after Ins", "abc", 10, "", "<Home><Ins>XY<Enter>", "XYc", 0},
        {"backspace and delete", "abcd", 10, "", "<End><BS><Home><Del><Enter>", "bc", 0},
        {"full field refuses", "abc", 3, "", "<End>d<Enter>", "abc", 1},
        {"upper case picture", "", 10, "!", "c:\\qx<Enter>", "C:\\QX", 0},
        {"digits only", "", 4, "9", "1a2<Enter>", "12", 1},
        {"hex digits", "", 4, "K", "3f8g<Enter>", "3F8", 1},
        {"sign picture", "", 4, "#", "-12<Enter>", "-12", 0},
        {"literals typed over", "", 0, "99:99", "1530<Enter>", "15:30", 0},
        {"literals skipped backwards", "12:34", 0, "99:99", "<End><BS><BS>9<Enter>", "19: 4", 0},
        {"clear line", "old text", 20, "", "<Ctrl-Y>new<Enter>", "new", 0},
        {"word moves", "one two three", 20, "", "<End><Ctrl-Left><Ctrl-Left>X<Enter>", "one Xtwo three", 0},
        {"word right", "one two", 20, "", "<Ctrl-Right>X<Enter>", "one Xtwo", 0},
        {"cut to maximum", "abcdefgh", 5, "", "<Enter>", "abcde", 0},
    };
    for (const Case& c : cases) {
        // Beeps add up on the shared screen, so it is reset for each case and not just once per
        // test.
        video::ResetForTests();
        Keys(c.keys);
        std::string value = c.start;
        EXPECT_EQ(EditLine(5, 3, value, c.max, 20, 0x1F, c.picture), cmd::kSelect) << c.name;
        EXPECT_EQ(value, c.result) << c.name;
        EXPECT_EQ(video::BeepCount(), c.beeps) << c.name;
    }
}

TEST_F(LineEditorTest, TheViewScrollsWithTheCursorAndMasksWhenAsked) {
    LineEditor editor(20, 5, "");
    editor.SetText("abcdefghij");
    editor.Handle(cmd::kEnd, 0);
    editor.Draw(1, 1, 0x1F, true);
    // The cursor stands after the tenth letter and needs a cell of its own, so only four letters
    // fit in the view of five.
    EXPECT_EQ(Text(1, 1, 5), "ghij ");
    EXPECT_EQ(video::WhereX(), 5);
    editor.Handle(cmd::kHome, 0);
    editor.Draw(1, 1, 0x1F, true);
    EXPECT_EQ(Text(1, 1, 5), "abcde");
    EXPECT_EQ(video::WhereX(), 1);
    editor.SetMasked(true);
    editor.Draw(1, 1, 0x1F, false);
    EXPECT_EQ(Text(1, 1, 5), "*****");
}

TEST_F(LineEditorTest, EveryEndButQuitKeepsTheText) {
    EditorCommands().Bind(KitKeyOf(0x3C00), 46);  // F2
    struct Case {
        const char* keys;
        int command;
        const char* value;
    };
    // Typing goes in before the old text, as the cursor starts at the front.
    const Case cases[] = {{"new<F2>", 46, "newold"}, {"new<Esc>", cmd::kQuit, "old"}, {"<Ctrl-Y><Enter>", cmd::kSelect, ""}};
    for (const Case& c : cases) {
        Keys(c.keys);
        std::string value = "old";
        EXPECT_EQ(EditLine(1, 1, value, 10, 10, 0x1F), c.command) << c.keys;
        EXPECT_EQ(value, c.value) << c.keys;
    }
}

}  // namespace
}  // namespace ormb::kit
