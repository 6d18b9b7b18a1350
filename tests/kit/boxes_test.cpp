/*
 * Drives the yes/no, message and error boxes with scripted keys and mouse clicks, and checks both
 * their answers and what they draw. The input is queued before a box opens, because the call
 * returns only once the box has its answer. Screen images and row dumps then show what was drawn
 * and that it was removed.
 */
#include "kit/boxes.h"

#include "kit_fixture.h"

namespace ormb::kit {
namespace {

using BoxesTest = KitTest;

TEST_F(BoxesTest, YesNoAnswers) {
    struct Case {
        const char* keys;
        bool initial;
        bool answer;
    };
    // Esc and a right click answer no even when YES is selected, and Enter takes the selection. In
    // the last case column 44 lies between the two words and row 12 is the border, so neither
    // click answers and the "n" does.
    const Case cases[] = {
        {"y", false, true},           {"N", true, false},          {"<Esc>", true, false},
        {"<Enter>", true, true},      {"<Enter>", false, false},   {"<Tab><Enter>", false, true},
        {"<Tab><Tab><Enter>", false, false}, {"<Left><Enter>", true, false}, {"x<Right><Enter>", false, true},
        {"<Mouse-Right 1,1>", true, false},  {"<Mouse-Left 40,13>", false, true}, {"<Mouse-Left 47,13>", true, false},
        {"<Mouse-Left 44,13><Mouse-Left 40,12>n", true, false},
    };
    kbd::EnableMouse(true);
    for (const Case& c : cases) {
        Keys(c.keys);
        // "Are you sure? " is 14 long and the choice 11: the box runs from column 23 to 49, so YES
        // stands at columns 40-42 and NO at 46-47
        EXPECT_EQ(AskYesNo({23, 12, 49, 14}, " EXIT ", "Are you sure", c.initial, kColours), c.answer) << c.keys;
    }
}

TEST_F(BoxesTest, YesNoDrawsTheTrianglesAroundTheSelection) {
    const video::Image before = video::SaveScreen();
    Keys("<Tab><Enter>");
    EXPECT_FALSE(AskYesNo({23, 12, 49, 14}, " EXIT ", "Are you sure", true, kColours));
    EXPECT_EQ(video::SaveScreen(), before);  // the box is gone

    // The first call used up its keys, so they are queued again for the dumped run.
    Keys("<Tab><Enter>");
    const std::vector<std::string> rows =
        DumpsOf([] { AskYesNo({23, 12, 49, 14}, " EXIT ", "Are you sure", true, kColours); });
    // Two dumps of 51 rows, one for each wait for a key, so row 13 of the second is at 13 + 51.
    ASSERT_EQ(rows.size(), 102u);
    EXPECT_EQ(rows[12].substr(rows[12].find("┌")), "┌───────── EXIT ──────────┐" + std::string(31, ' '));
    EXPECT_NE(rows[13].find("│Are you sure?  ►YES◄  NO │"), std::string::npos);   // first wait
    EXPECT_NE(rows[13 + 51].find("│Are you sure?   YES  ►NO◄│"), std::string::npos);  // after Tab
}

TEST_F(BoxesTest, MessageBoxWaitsForItsKeysAndErrorBoxBeeps) {
    Keys("ab<Esc>");
    const std::vector<std::string> lines = {"Profile saved. Press ESC."};
    // The line is 25 characters long and the box 29 wide, 4 more than its text.
    const Rect box = CentredBox(lines, " STATUS ");
    EXPECT_EQ(box.Width(), 29);
    EXPECT_EQ(box.y1, 12);
    EXPECT_EQ(MessageBox(box, lines, kColours, " STATUS ", {0x1B}), 0x1B);
    EXPECT_FALSE(kbd::KeyPressed());  // "a" and "b" were read and ignored

    Keys("z");
    EXPECT_EQ(MessageBox(box, lines, kColours), 'z');  // any key

    Keys("x<Mouse-Right 1,1>");
    kbd::EnableMouse(true);
    ErrorBox("Unable to save modem profile");
    EXPECT_EQ(video::BeepCount(), 1);
    EXPECT_EQ(Text(25, 12, 1), " ");  // removed
}

}  // namespace
}  // namespace ormb::kit
