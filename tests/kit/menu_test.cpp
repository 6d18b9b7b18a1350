#include "kit/menu.h"

#include "kit_fixture.h"

namespace ormb::kit {
namespace {

using MenuTest = KitTest;

MenuItem Make(MenuItem::Kind kind, std::string text = {}, int id = 0, int hot = 0, bool enabled = true) {
    MenuItem item;
    item.kind = kind;
    item.text = std::move(text);
    item.id = id;
    item.hot = hot;
    item.enabled = enabled;
    return item;
}

std::vector<MenuItem> Items() {
    using K = MenuItem::Kind;
    return {
        Make(K::Label, "Main Menu"),         Make(K::Divider),
        Make(K::Item, "Edit Prompts", 1, 1), Make(K::Item, "Load Prompts", 2, 1),
        Make(K::Item, "Save Prompts", 3, 1, false), Make(K::Divider),
        Make(K::Item, "Exit", 9, 2),
    };
}

TEST_F(MenuTest, KeysChooseItemsAndSkipWhatCannotBeChosen) {
    struct Case {
        const char* keys;
        int command;
        int chosen;
    };
    const Case cases[] = {
        {"<Enter>", cmd::kSelect, 1},
        {"<Down><Enter>", cmd::kSelect, 2},
        {"<Down><Down><Enter>", cmd::kSelect, 9},        // the disabled item is skipped
        {"<Up><Enter>", cmd::kSelect, 9},                // wraps to the last
        {"<Down><Down><Down><Enter>", cmd::kSelect, 1},  // and round to the first
        {"<End><Enter>", cmd::kSelect, 9},
        {"l", cmd::kSelect, 2},                           // hot letter, either case
        {"X", cmd::kSelect, 9},                           // hot letter at position 2
        {"s<Esc>", cmd::kQuit, 0},                        // a disabled item's letter does nothing
        {"<F2>q<Esc>", cmd::kQuit, 0},
    };
    for (const Case& c : cases) {
        Keys(c.keys);
        Menu menu(30, 9, Items(), kColours, "Main Menu");
        EXPECT_EQ(menu.Run(), c.command) << c.keys;
        EXPECT_EQ(menu.Chosen(), c.chosen) << c.keys;
    }
}

TEST_F(MenuTest, DrawsItemsHotLettersAndTheCurrentBar) {
    MenuCommands().Bind(KitKeyOf(0x3C00), 202);  // F2
    Keys("<Down><F2>");
    Menu menu(30, 9, Items(), kColours, " Title ", FrameStyle::Double);
    EXPECT_EQ(menu.Run(), 202);  // a program's command ends the menu
    // frame fits the widest item plus a blank on each side
    EXPECT_EQ(Text(30, 9, 16), "╔═══ Title ════╗");
    EXPECT_EQ(Text(30, 10, 16), "║ Main Menu    ║");
    EXPECT_EQ(Text(30, 11, 16), "╟──────────────╢");
    EXPECT_EQ(Text(31, 13, 14), " Load Prompts ");
    EXPECT_EQ(AttrAt(31, 13), 0x70);  // current
    EXPECT_EQ(AttrAt(32, 12), 0x1C);  // hot letter of another item
    EXPECT_EQ(AttrAt(33, 12), 0x1F);
    EXPECT_EQ(AttrAt(32, 14), 0x18);  // disabled: no hot letter
    EXPECT_EQ(AttrAt(33, 16), 0x1C);  // "x" of Exit
    menu.Close();
    EXPECT_EQ(Text(30, 9, 16), std::string(16, ' '));
}

TEST_F(MenuTest, AGivenWindowWithBlankRowsBetweenItems) {
    using K = MenuItem::Kind;
    Keys("<Down><Down><Enter>");
    Menu menu({25, 7, 55, 17},
              {Make(K::Label, "VRMAINT Menu"), Make(K::Divider), Make(K::Label), Make(K::Item, "Configuration", 1, 1),
               Make(K::Label), Make(K::Item, "Network Security", 2, 9), Make(K::Label), Make(K::Item, "Exit", 4, 2)},
              kColours);
    EXPECT_EQ(menu.Run(), cmd::kSelect);
    EXPECT_EQ(menu.Chosen(), 4);
    EXPECT_EQ(Text(25, 7, 1) + Text(55, 7, 1) + Text(25, 17, 1) + Text(55, 17, 1), "┌┐└┘");
    EXPECT_EQ(Text(26, 8, 13), " VRMAINT Menu");
    EXPECT_EQ(Text(25, 9, 2), "├─");
    EXPECT_EQ(Text(26, 13, 18), " Network Security ");
    EXPECT_EQ(AttrAt(35, 13), 0x1C);  // the hot "S"
    EXPECT_EQ(Text(26, 15, 6), " Exit ");
    EXPECT_EQ(AttrAt(26, 15), 0x70);
    EXPECT_EQ(Text(25, 18, 1), " ");  // the window ends at row 17
}

TEST_F(MenuTest, MouseClickChoosesAndTheEnabledStateCanChange) {
    kbd::EnableMouse(true);
    Keys("<Mouse-Left 35,14><Mouse-Left 35,13>");
    Menu menu(30, 9, Items(), kColours);
    EXPECT_EQ(menu.Run(), cmd::kSelect);  // the click on the disabled item did nothing
    EXPECT_EQ(menu.Chosen(), 2);
    menu.SetEnabled(3, true);
    menu.SetCurrent(3);
    Keys("<Enter>");
    EXPECT_EQ(menu.Run(), cmd::kSelect);
    EXPECT_EQ(menu.Chosen(), 3);
}

TEST_F(MenuTest, ARunOutScriptEndsTheProgramInsteadOfHanging) {
    Keys("<Down>");
    const int code = rt::RunProgram({"PROG"}, [] {
        Menu menu(30, 9, Items(), kColours);
        menu.Run();
    });
    EXPECT_EQ(code, 255);
}

}  // namespace
}  // namespace ormb::kit
