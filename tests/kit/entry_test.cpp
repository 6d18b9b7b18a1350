/*
 * Runs data entry screens from key scripts and checks the bound variables, the messages and the
 * drawn cells. A field loads its text from a variable, is edited as text, and stores back when it
 * is left with a valid value. Run ends on a command: an ordinary one has to get past the field's
 * own check and then the accept check, while quit and the abandon commands skip both. The screen
 * keeps its current field between runs, so tests that loop over cases set it back to the first.
 */
#include "kit/entry.h"

#include "kit_fixture.h"
#include "platform/clock/dates.h"

namespace ormb::kit {
namespace {

// The fields stay bound to these members, so a test resets them by assigning a fresh Values in
// place. The starting figures matter to the cases: nodes begins at 1, inside its range of 1 to 10.
struct Values {
    std::string name = "SMITH";
    std::int32_t nodes = 1;
    bool autonode = false;
    int network = 0;
    std::int32_t time = 0;
    std::int32_t base = 0x2F8;
    std::uint16_t day = clock::kNoDate;
};

class EntryTest : public KitTest {
protected:
    void SetUp() override {
        // The base goes first because it resets the shared key tables, which would drop the F10
        // binding made below.
        KitTest::SetUp();
        EntryCommands().Bind(KitKeyOf(kbd::keys::kF10), cmd::kDone);
        TextOptions upper;
        upper.picture = "!";
        // Row and column count inside the frame: the window starts at 1,4, so row 1, column 30 is
        // screen cell 31,5. The last two numbers are the prompt's column and, where given, the
        // help topic.
        screen.Add(TextField(v.name, 15, 15, upper), 1, 30, "1. Name", 2, 20);
        screen.Add(NumberField(v.nodes, 1, 10, 2), 2, 30, "2. Nodes", 2, 21);
        screen.Add(YesNoField(v.autonode), 3, 30, "3. Auto", 2);
        screen.Add(ChoiceField(v.network, {"Single line", "Novell", "DOS Share"}, 11), 4, 30, "4. Network", 2);
        screen.Add(TimeField(v.time, "hh:mm"), 5, 30, "5. Time", 2);
        screen.Add(NumberField(v.base, 0, 0xFFFF, 4, true), 6, 30, "6. Base", 2);
        screen.Add(DateField(v.day, "mm/dd/yy"), 7, 30, "7. Date", 2);
        screen.SetErrorHandler([this](const std::string& m) { messages.push_back(m); });
    }

    // Members are built in this order: the window must exist before the screen that takes it, and
    // the values outlive the screen whose fields store into them.
    Values v;
    Window window{{1, 4, 80, 12}, FrameStyle::Single, kColours};
    EntryScreen screen{window};
    std::vector<std::string> messages;
};

TEST_F(EntryTest, EveryKindOfFieldStoresWhatWasTyped) {
    // Ctrl-Y empties a field before typing. The date starts out as kNoDate and is typed straight
    // in, with the picture supplying the slashes.
    Keys("<Ctrl-Y>jones<Down><Ctrl-Y>7<Down><Space><Down>+<Down><Ctrl-Y>1530<Down><Ctrl-Y>3f8<Down>122491<F10>");
    EXPECT_EQ(screen.Run(), cmd::kDone);
    EXPECT_EQ(v.name, "JONES");
    EXPECT_EQ(v.nodes, 7);
    EXPECT_TRUE(v.autonode);
    EXPECT_EQ(v.network, 1);
    // A time is held in seconds from midnight, here 55800.
    EXPECT_EQ(v.time, 15 * 3600 + 30 * 60);
    EXPECT_EQ(v.base, 0x3F8);
    EXPECT_EQ(v.day, clock::DayFromDate({1991, 12, 24}));
    EXPECT_TRUE(messages.empty());
    // the screen as left: prompts, values in the field attribute, the last field current
    EXPECT_EQ(Text(3, 5, 7), "1. Name");
    EXPECT_EQ(Text(31, 5, 15), "JONES          ");
    EXPECT_EQ(Text(31, 8, 11), "Novell     ");
    EXPECT_EQ(Text(31, 9, 5), "15:30");
    EXPECT_EQ(Text(31, 10, 4), "03F8");
    EXPECT_EQ(AttrAt(31, 5), 0x30);
    // F10 was pressed in the date field, so that one keeps the current field's attribute while the
    // name field has the plain one.
    EXPECT_EQ(AttrAt(31, 11), 0x70);
}

TEST_F(EntryTest, RefusedValuesKeepTheCursorAndShowTheMessage) {
    struct Case {
        const char* keys;
        int command;
        std::vector<std::string> messages;
        std::int32_t nodes;
        std::int32_t time;
    };
    // In the first case 11 is over the limit, so Down is refused; Backspace then leaves a single
    // 1, which F10 accepts. In the second an empty field and then a 0 are refused in turn, and
    // only Esc gets out. In the third 25:61 is refused as a time and 09:45 replaces it.
    const Case cases[] = {
        {"<Down><Ctrl-Y>11<Down><BS><F10>", cmd::kDone, {"Enter a number from 1 to 10"}, 1, 0},
        // the refusal holds on every way out but quit
        {"<Down><Ctrl-Y><Tab>0<F10><Esc>", cmd::kQuit,
         {"Enter a number from 1 to 10", "Enter a number from 1 to 10"}, 1, 0},
        {"<Down><Ctrl-Y>4<Down><Down><Down><Ctrl-Y>2561<Down><Ctrl-Y>0945<F10>", cmd::kDone,
         {"Enter a time as hh:mm"}, 4, 9 * 3600 + 45 * 60},
    };
    for (const Case& c : cases) {
        v = Values{};
        messages.clear();
        // The run before ended on another field, and the scripts count their Downs from the first.
        screen.SetCurrent(0);
        Keys(c.keys);
        EXPECT_EQ(screen.Run(), c.command) << c.keys;
        EXPECT_EQ(messages, c.messages) << c.keys;
        EXPECT_EQ(v.nodes, c.nodes) << c.keys;
        EXPECT_EQ(v.time, c.time) << c.keys;
        window.Close();
    }
}

TEST_F(EntryTest, AFigureTypedIntoANumberJustEnteredReplacesIt) {
    struct Case {
        const char* keys;
        std::int32_t nodes, base;
    };
    // The closing Esc is reached only if F10 is refused: were 7 added to the loaded 1, 71 would be
    // out of range and the run would end with kQuit instead of kDone.
    const Case cases[] = {
        {"<Down>7<F10><Esc>", 7, 0x2F8},                         // not 71
        {"<Down><Down><Down><Down><Down>3f8<F10><Esc>", 1, 0x3F8},  // a full field takes it too
        {"<Down><End>0<F10><Esc>", 10, 0x2F8},                   // after a move the figure is edited
        {"<Down>x7<F10><Esc>", 7, 0x2F8},                        // a refused key leaves it as loaded
        {"<Down>5<Up><Down>6<F10><Esc>", 6, 0x2F8},              // and so does coming back to it
    };
    for (const Case& c : cases) {
        v = Values{};
        screen.SetCurrent(0);
        Keys(c.keys);
        EXPECT_EQ(screen.Run(), cmd::kDone) << c.keys;
        EXPECT_EQ(v.nodes, c.nodes) << c.keys;
        EXPECT_EQ(v.base, c.base) << c.keys;
        EXPECT_TRUE(messages.empty()) << c.keys;
        messages.clear();
        window.Close();
    }
}

TEST_F(EntryTest, TheKitsErrorBoxShowsARefusalOverTheScreen) {
    Window box({20, 10, 60, 12}, FrameStyle::Single, kColours);
    // No error handler is set here, so the refusal goes to the kit's own box, which takes its keys
    // from the same script.
    EntryScreen plain(box);
    std::int32_t level = 5;
    plain.Add(NumberField(level, 0, 999, 4), 1, 10, "Level", 2);
    Keys("<Ctrl-Y>1234<Tab>x<Esc><BS><F10>");
    const std::vector<std::string> dumps = DumpsOf([&] { EXPECT_EQ(plain.Run(), cmd::kDone); });
    EXPECT_EQ(level, 124);  // Backspace took the digit before the cursor, which stood on the last
    // A dump is 51 lines, a heading and 50 screen rows, so line y of a dump is screen row y. The
    // size must hold before the lines below are indexed.
    ASSERT_EQ(dumps.size(), 10u * 51);  // one dump per key read
    // the seventh wait is the error box's, over the screen, until Esc
    const auto line = [&](int y) { return dumps[6 * 51 + static_cast<std::size_t>(y)]; };
    // The cursor stays on the last of the four digits: the box starts at column 20 and the field
    // at 10 inside it, which gives columns 30 to 33.
    EXPECT_EQ(line(0), "#screen 7 cursor 33,11");
    EXPECT_NE(line(12).find("┌" + Rule(11) + " ERROR " + Rule(12) + "┐"), std::string::npos) << line(12);
    // The message takes 28 columns, 32 with its blanks and borders, which leaves 24 on each side
    // of an 80 column row.
    EXPECT_EQ(line(13), std::string(24, ' ') + "│ Enter a number from 0 to 999 │" + std::string(24, ' '));
    EXPECT_EQ(dumps[7 * 51 + 13].find("ERROR"), std::string::npos);  // gone after Esc
    EXPECT_EQ(video::BeepCount(), 1);
}

TEST_F(EntryTest, AValueWiderThanItsNumberFieldStaysUntilItIsEdited) {
    struct Case {
        const char* keys;
        std::int32_t downloads;
        std::vector<std::string> messages;
    };
    // The cut text "2000" would pass the range check, so storing it on the way out would change
    // 20000 without a message. Only an edit lets the field's text replace the variable.
    const Case cases[] = {
        {"<Down><Down><F10>", 20000, {}},  // passed over: the field shows "2000"
        {"<Down><Ctrl-Y>123<Down><F10>", 123, {}},
        {"<Down><Del><Down><F10>", 0, {}},  // "000" once its first digit went
    };
    for (const Case& c : cases) {
        Window box({20, 10, 60, 13}, FrameStyle::Single, kColours);
        EntryScreen plain(box);
        std::int32_t level = 5, downloads = 20000;
        std::vector<std::string> refused;
        plain.Add(NumberField(level, 0, 999, 3), 1, 10, "Level", 2);
        plain.Add(NumberField(downloads, 0, 9999, 4), 2, 10, "Downloads", 2);
        plain.SetErrorHandler([&refused](const std::string& m) { refused.push_back(m); });
        Keys(c.keys);
        EXPECT_EQ(plain.Run(), cmd::kDone) << c.keys;
        EXPECT_EQ(downloads, c.downloads) << c.keys;
        EXPECT_EQ(refused, c.messages) << c.keys;
        EXPECT_EQ(level, 5) << c.keys;
    }
}

TEST_F(EntryTest, QuitLeavesTheFieldBeingEditedUnstored) {
    // The 5 is within range, so it is the quit and not a refusal that keeps it out of nodes.
    Keys("<Ctrl-Y>x<Down><Ctrl-Y>5<Esc>");
    EXPECT_EQ(screen.Run(), cmd::kQuit);
    EXPECT_EQ(v.name, "X");  // left before the quit
    EXPECT_EQ(v.nodes, 1);
}

TEST_F(EntryTest, AbandoningEndsOverARefusedValueAndTheNextRunKeepsTheEdit) {
    constexpr int kAbort = 200;
    EntryCommands().Bind(KitKeyOf(*kbd::KeyByName("F2")), kAbort);
    // Makes F2 end the screen as Esc does, without a check of the field or of the whole screen.
    screen.AddAbandonCommand(kAbort);
    int checks = 0;
    screen.SetAcceptCheck([&]() -> std::pair<int, std::string> {
        ++checks;
        return {-1, {}};
    });
    for (const auto& [key, command] : {std::pair{"<Esc>", cmd::kQuit}, std::pair{"<F2>", kAbort}}) {
        SCOPED_TRACE(key);
        v = Values{};
        messages.clear();
        checks = 0;
        screen.SetCurrent(0);
        // 35 is over the limit of 10, so an ordinary command would be refused at this point and
        // leave a message.
        Keys(std::string("<Ctrl-Y>x<Down><Ctrl-Y>35") + key);
        EXPECT_EQ(screen.Run(), command);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(checks, 0);
        EXPECT_EQ(v.name, "X");  // left before the abandon
        EXPECT_EQ(v.nodes, 1);
        // Run again (editing goes on): the refused 35 is still in its field, the others load anew
        v.name = "BROWN";
        // The first F10 meets the kept 35 and is refused before the accept check is asked, which
        // is why checks ends at 1 and not 2.
        Keys("<F10><BS><F10>");
        EXPECT_EQ(screen.Run(), cmd::kDone);
        EXPECT_EQ(messages, std::vector<std::string>{"Enter a number from 1 to 10"});
        EXPECT_EQ(v.nodes, 5);  // Backspace took the 3 before the cursor, which stayed on the 5
        // Had the name field kept its old text as well, X would have been stored over the new
        // value.
        EXPECT_EQ(v.name, "BROWN");
        EXPECT_EQ(checks, 1);
        window.Close();
    }
}

TEST_F(EntryTest, AcceptCheckPlacesTheCursorAndProgramCommandsEndTheScreen) {
    // The shared table pages on PgDn by default; this binding takes its place for the test.
    EntryCommands().Bind(KitKeyOf(kbd::keys::kPgDn), 42);
    int checks = 0;
    // The check returns a field index counted from 0 and a message; index -1 accepts. Here 3 is
    // the network field, and the refused command is dropped, so the script needs a second PgDn.
    screen.SetAcceptCheck([&]() -> std::pair<int, std::string> {
        if (++checks == 1) return {3, "Duplicate protocol letter"};
        return {-1, {}};
    });
    Keys("<PgDn>+<PgDn>");
    EXPECT_EQ(screen.Run(), 42);
    EXPECT_EQ(messages, (std::vector<std::string>{"Duplicate protocol letter"}));
    EXPECT_EQ(v.network, 1);  // the "+" went to field 4, where the check put the cursor
    EXPECT_EQ(checks, 2);
}

TEST_F(EntryTest, ProtectedFieldsAreSkippedAndTheChangeHookRunsInPlace) {
    std::vector<int> changed;
    screen.SetChangeHook([&](int index) {
        changed.push_back(index);
        if (index == 3) {
            v.nodes = 9;
            // A field shows the text it loaded, so a variable changed by the program appears only
            // after a reload.
            screen.Reload(1);
            screen.SetProtected(2, v.network == 0);
        }
    });
    screen.SetProtected(1, true);
    Keys("<Down>y<Down>+-<Up>q<F10>");
    EXPECT_EQ(screen.Run(), cmd::kDone);
    // 0 -> 2 (1 is protected), y sets auto; 3 steps to Novell, which opens 2, and back to Single
    // line, which protects it again, so Up goes to 0
    EXPECT_EQ(changed, (std::vector<int>{2, 3, 3, 0}));
    EXPECT_EQ(v.nodes, 9);
    EXPECT_EQ(v.network, 0);
    EXPECT_EQ(v.name, "QSMITH");
    EXPECT_EQ(Text(31, 6, 2), "9 ");
    // A protected field is still drawn, with its reloaded value, but in the dimmed attribute.
    EXPECT_EQ(AttrAt(31, 6), 0x18);
}

TEST_F(EntryTest, EnterMovesOnOrEndsOnTheLastFieldAndF1GivesTheFieldsTopic) {
    std::vector<int> topics;
    EntryCommands().SetHelpHandler([&](int topic) { topics.push_back(topic); });
    // Six Enters follow the second F1: from nodes they pass auto, network, time, base and date and
    // come round to the name, topic 20 again.
    Keys("<F1><Enter><F1><Enter><Enter><Enter><Enter><Enter><Enter><F1><F10>");
    EXPECT_EQ(screen.Run(), cmd::kDone);
    EXPECT_EQ(topics, (std::vector<int>{20, 21, 20}));  // Enter on the last field goes round

    std::string name = "old";
    Window box({20, 11, 60, 13}, FrameStyle::Single, kColours, " LOAD PROMPTS ");
    EntryScreen dialog(box);
    dialog.Add(TextField(name, 79, 20), 1, 20, "Enter name : ", 2);
    // A dialog of one field is on its last field from the start, so the first Enter closes it with
    // kSelect.
    dialog.SetEnterEndsOnLastField(true);
    Keys("<Ctrl-Y>vrtext<Enter>");
    EXPECT_EQ(dialog.Run(), cmd::kSelect);
    EXPECT_EQ(name, "vrtext");
}

TEST_F(EntryTest, MouseClickMovesToAField) {
    kbd::EnableMouse(true);
    // Screen row 9 is row 5 inside the window that starts at row 4, which is the time field.
    Keys("<Mouse-Left 32,9><Ctrl-Y>0945<F10>");
    EXPECT_EQ(screen.Run(), cmd::kDone);
    EXPECT_EQ(v.time, 9 * 3600 + 45 * 60);
}

TEST_F(EntryTest, FramedGroupsStayAroundTheirFields) {
    Window box({2, 4, 79, 21}, FrameStyle::Double, kColours, " CONFERENCE DESCRIPTION ");
    EntryScreen grouped(box);
    std::string path = "C:\\BULL\\";
    // Frame corners count inside the window as fields do: 1,1 to 39,8 lands on screen cells 3,5 to
    // 41,12. The seven columns of the title are centred in 39, with 16 before it, so it starts at
    // column 19.
    grouped.AddFrame({1, 1, 39, 8}, FrameStyle::Single, " PATHS ");
    grouped.Add(TextField(path, 67, 20), 2, 16, "Bulletins :", 2);
    Keys("x<Enter><F10>");
    EXPECT_EQ(grouped.Run(), cmd::kDone);
    EXPECT_EQ(path, "xC:\\BULL\\");
    EXPECT_EQ(Text(3, 5, 4), "┌───");
    EXPECT_EQ(Text(19, 5, 7), " PATHS ");
    EXPECT_EQ(Text(41, 12, 1), "┘");
    EXPECT_EQ(Text(4, 6, 11), "Bulletins :");
}

TEST_F(EntryTest, TallScreensScrollToTheCurrentField) {
    Window small({1, 1, 40, 5}, FrameStyle::Single, kColours);  // three rows inside
    EntryScreen tall(small);
    // Sized in full at the start, because the fields stay bound to the elements and growing the
    // vector could move them.
    std::vector<std::int32_t> numbers(10, 0);
    for (int i = 0; i < 10; ++i) {
        tall.Add(NumberField(numbers[static_cast<std::size_t>(i)], 0, 99, 2), i + 1, 20, "Field " + std::to_string(i + 1), 2);
    }
    tall.SetScrollBar(true);
    // Four Downs reach field 5. The view moves just far enough to show it on the bottom row, which
    // leaves field 3 on top.
    Keys("<Down><Down><Down><Down><Esc>");
    EXPECT_EQ(tall.Run(), cmd::kQuit);
    EXPECT_EQ(Text(3, 2, 7), "Field 3");
    EXPECT_EQ(Text(3, 4, 7), "Field 5");
    EXPECT_EQ(AttrAt(21, 4), 0x70);
    Keys("<Ctrl-PgUp><Esc>");
    tall.Run();
    EXPECT_EQ(Text(3, 2, 7), "Field 1");
    Keys("<PgDn><Esc>");
    tall.Run();
    EXPECT_EQ(tall.Current(), 3);  // a page is the window's three rows
}

}  // namespace
}  // namespace ormb::kit
