/*
 * Runs pick lists of numbered items from key and mouse scripts, then checks the ending command,
 * the current item and the drawn rows. Items count from 1, and the list asks a callback for each
 * item's text, passing whether it is marked. The key table is shared by all pick lists, so a
 * binding made in a test serves each list that the test runs later.
 */
#include "kit/pick_list.h"

#include "kit_fixture.h"

namespace ormb::kit {
namespace {

class PickListTest : public KitTest {
protected:
    // 20 items "Item 1".."Item 20" with a mark shown as "(•)".
    static std::string ItemText(int item, bool marked) {
        // Code 7 is the bullet in the screen's CP437 character set, which reads back as UTF-8 in
        // the last check of the marking test.
        return std::string(marked ? "(\x07)" : "( )") + " Item " + std::to_string(item);
    }
    Window window{{10, 5, 30, 11}, FrameStyle::Single, kColours, " LIST "};  // 5 rows inside
};

TEST_F(PickListTest, MovesScrollsAndSelects) {
    struct Case {
        const char* keys;
        int command;
        int current;
        int first_shown;
    };
    // The view scrolls no further than it must: PgDn goes from 1 to 6, and five rows ending at 6
    // start at 2. Going back from 20 to 15 puts 15 on the top row. The letter search ignores the
    // blank before "Item".
    const Case cases[] = {
        {"<Enter>", cmd::kSelect, 1, 1},
        {"<Down><Down><Enter>", cmd::kSelect, 3, 1},
        {"<Up><Enter>", cmd::kSelect, 1, 1},  // no wrap at the top
        {"<Down><Down><Down><Down><Down><Enter>", cmd::kSelect, 6, 2},
        {"<PgDn><Enter>", cmd::kSelect, 6, 2},
        {"<PgDn><PgDn><PgDn><PgDn><PgDn><Enter>", cmd::kSelect, 20, 16},
        {"<End><PgUp><Enter>", cmd::kSelect, 15, 15},
        {"<Ctrl-PgDn><Ctrl-PgUp><Enter>", cmd::kSelect, 1, 1},
        {"<End><Down><Esc>", cmd::kQuit, 20, 16},
        {"i<Enter>", cmd::kSelect, 2, 1},        // search by the first letter or digit
        {"<End>I<Enter>", cmd::kSelect, 1, 1},  // from the one after the current, round
    };
    for (const Case& c : cases) {
        Keys(c.keys);
        PickList list(window, 20, 19, [](int item, bool) { return " Item " + std::to_string(item); });
        EXPECT_EQ(list.Run(), c.command) << c.keys;
        EXPECT_EQ(list.Current(), c.current) << c.keys;
        // The text is padded to the item width of 19: " Item 1" is 7 columns and 12 blanks, " Item
        // 16" is 8 and 11.
        EXPECT_EQ(Text(11, 6, 19), " Item " + std::to_string(c.first_shown) + std::string(c.first_shown < 10 ? 12 : 11, ' '))
            << c.keys;
        const int row = 6 + c.current - c.first_shown;
        EXPECT_EQ(AttrAt(11, row), 0x70) << c.keys;
        window.Close();
    }
}

TEST_F(PickListTest, MarksToggleWhenNotHeldAndMarkAllActs) {
    PickListCommands().Bind(KitKeyOf(0x1F00), cmd::kMarkAll);    // Alt-S
    PickListCommands().Bind(KitKeyOf(0x2E00), cmd::kUnmarkAll);  // Alt-C
    struct Case {
        const char* keys;
        bool hold;
        std::vector<int> marked;
    };
    // Space toggles the mark and leaves the cursor where it is. In the second case item 2 is
    // marked, then item 1, then 2 is unmarked, so only 1 remains.
    const Case cases[] = {
        {"<Down> <Down><Down> <Esc>", false, {2, 4}},
        {"<Down> <Up> <Down> <Esc>", false, {1}},
        {"<Alt-S><Down> <Esc>", false, {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
        {"<Alt-S><Alt-C><Esc>", false, {}},
        {"<Down> <Alt-S><Esc>", true, {5}},  // held: the cursor moves, the marks stay
    };
    for (const Case& c : cases) {
        Keys(c.keys);
        PickList list(window, 20, 19, ItemText);
        list.SetMultipleChoice(true);
        list.SetMarked(5, c.hold);
        list.SetHold(c.hold);
        EXPECT_EQ(list.Run(), cmd::kQuit);
        std::vector<int> marked;
        for (int i = 1; i <= 20; ++i) {
            if (list.Marked(i)) marked.push_back(i);
        }
        EXPECT_EQ(marked, c.marked) << c.keys;
        window.Close();
    }
    Keys("<Down> <Esc>");
    PickList list(window, 20, 19, ItemText);
    list.SetMultipleChoice(true);
    list.Run();
    EXPECT_EQ(Text(11, 7, 11), "(•) Item 2 ");
}

TEST_F(PickListTest, ColumnsDisabledItemsProgramCommandsHelpAndMouse) {
    PickListCommands().Bind(KitKeyOf(kbd::keys::kPgDn), 42);
    int help_topic = 0;
    PickListCommands().SetHelpHandler([&](int topic) { help_topic = topic; });
    kbd::EnableMouse(true);
    Keys("<Right><Down><Right><F1><PgDn>");
    // Two columns of 10 need 20 cells but the window has 19 inside, so the second column starts at
    // 21 and loses its last cell.
    PickList list(window, 9, 10, [](int item, bool) { return "#" + std::to_string(item); });
    list.SetColumns(2);
    list.SetEnabled([](int item) { return item != 4; });
    list.SetHelpTopic(188);
    EXPECT_EQ(list.Run(), 42);
    EXPECT_EQ(list.Current(), 7);  // 1, 2, then down past the disabled 4 to 6, then 7
    EXPECT_EQ(help_topic, 188);
    EXPECT_EQ(Text(11, 6, 19), "#1        #2       ");
    EXPECT_EQ(AttrAt(21, 7), 0x18);  // item 4 disabled
    window.Close();

    // Row 8 is the third inside, and column 22 lies in the second column, so the click hits item 2
    // * 2 + 2 = 6.
    Keys("<Mouse-Left 22,8><Mouse-Left 22,8>");
    PickList clicked(window, 9, 10, [](int item, bool) { return "#" + std::to_string(item); });
    clicked.SetColumns(2);
    EXPECT_EQ(clicked.Run(), cmd::kSelect);  // first click moves, the second on it selects
    EXPECT_EQ(clicked.Current(), 6);
    window.Close();

    // The click lies outside the window, which starts at 10,5: the right button quits wherever it
    // is pressed.
    Keys("<Mouse-Right 1,1>");
    PickList right(window, 9, 10, [](int item, bool) { return "#" + std::to_string(item); });
    EXPECT_EQ(right.Run(), cmd::kQuit);
}

}  // namespace
}  // namespace ormb::kit
