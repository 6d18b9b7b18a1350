/*
 * Drives the maintenance dialogs with scripted keys and checks their results, the cells they leave
 * on the screen and, through a screen dump, what was shown while they waited. The dialogs share
 * state that outlives a call: the key script, the command processors, the colour mode and
 * DialogRow, DialogCol and DialogWidth, which place a list. The fixture therefore resets the keys
 * and processors around each test, and the list tests set the position again for each case.
 */
#include "maint/dialogs.h"

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "kit/attr.h"
#include "kit/command.h"
#include "maint/program.h"
#include "platform/keyboard/keyboard.h"
#include "platform/video/video.h"
#include "tests/doorlib/doorlib_fixture.h"

namespace ormb::maint {
namespace {

class DialogsTest : public doorlib::testing::DoorDrive {
protected:
    // The command keys are hooked after the processors are reset, so they go onto fresh ones.
    // Colour mode is set because the attributes expected below are those of the colour screen.
    void SetUp() override {
        DoorDrive::SetUp();
        kbd::ResetForTests();
        kit::ResetCommandProcessors();
        kit::SetColourMode(true);
        HookCommandKeys(kit::EditorCommands());
        HookCommandKeys(kit::PickListCommands());
        InitDialogUnit();
    }
    void TearDown() override {
        kbd::ResetForTests();
        kit::ResetCommandProcessors();
        DoorDrive::TearDown();
    }
};

TEST_F(DialogsTest, YesNoTakesOnlyYNAndEsc) {
    struct Case {
        std::string keys;
        bool result;
        bool answer;
    };
    // In xqy the x and q are passed over and y decides. Esc returns false and leaves the answer at
    // the true it had before the call.
    for (const Case& c : {Case{"xqy", true, true}, Case{"z1N", true, false},
                          Case{"a<Enter><Esc>", false, true}, Case{"Y", true, true}}) {
        SCOPED_TRACE(c.keys);
        kbd::UseKeyScript(c.keys);
        bool answer = true;
        EXPECT_EQ(AskYesNo("Sure?", answer), c.result);
        EXPECT_EQ(answer, c.answer);
        EXPECT_FALSE(kbd::KeyPressed());  // nothing after the deciding key was read
    }
}

TEST_F(DialogsTest, StatusLinesStackOnTheBottomRow) {
    video::WriteText(1, 25, "underneath", 0x1E);
    // The literals are split because the E of Enter and the F1 would be read as further hex digits
    // of the control characters. Enter fills columns 1 to 5, -Ok and a blank 6 to 9, and F1 starts
    // in column 10; the rest of the row up to column 80 is blanked in the plain attribute.
    PushStatusLine(
        "\x01"
        "Enter\x01-Ok \x02"
        "F1\x02");
    EXPECT_EQ(video::ReadText(1, 25, 12), "Enter-Ok F1 ");
    EXPECT_EQ(video::GetCell(1, 25).attr, 0x74);
    EXPECT_EQ(video::GetCell(6, 25).attr, 0x70);
    EXPECT_EQ(video::GetCell(10, 25).attr, 0xF4);
    EXPECT_EQ(video::GetCell(80, 25).attr, 0x70);
    PushStatusLine("second");
    EXPECT_EQ(video::ReadText(1, 25, 7), "second ");
    PopStatusLine();
    EXPECT_EQ(video::ReadText(1, 25, 8), "Enter-Ok");
    PopStatusLine();
    // The last pop brings back the covered text together with its own attribute.
    EXPECT_EQ(video::ReadText(1, 25, 10), "underneath");
    EXPECT_EQ(video::GetCell(1, 25).attr, 0x1E);
}

TEST_F(DialogsTest, PointerTextIsSegmentAndOffset) {
    // The upper 16 bits are the segment and the lower 16 the offset, each padded to four hex
    // digits.
    EXPECT_EQ(PointerText(0x1234ABCD), "1234:ABCD");
    EXPECT_EQ(PointerText(0x0000000F), "0000:000F");
}

TEST_F(DialogsTest, PickFromListMovesUpToFitAndKeepsTheValueOnEsc) {
    const auto text = [](int i) { return "Choice " + std::to_string(i); };
    struct Case {
        std::string keys;
        int value;
    };
    for (const Case& c : {Case{"<Down><Down><Enter>", 5}, Case{"<Down><Esc>", 3}}) {
        SCOPED_TRACE(c.keys);
        // Set again for each case, as PickFromList changes DialogRow when it moves the list up.
        DialogRow = 20;
        DialogCol = 10;
        DialogWidth = 12;
        kbd::UseKeyScript(c.keys);
        int value = 3;
        PickFromList(value, 15, text);
        EXPECT_EQ(value, c.value);
        // A window of 13 rows, the height the next test gives for this function, ends on row 24
        // when it starts on row 12: 12 + 13 - 1 = 24.
        EXPECT_EQ(DialogRow, 12);
    }
}

// A list opened on a low row with few choices moves up until its frame ends above the status line.
TEST_F(DialogsTest, ListsOnALowRowStayAboveTheStatusLine) {
    const std::string dump = Host("DUMP.TXT").string();
    ::setenv("ORMB_SCREEN_DUMP", dump.c_str(), 1);
    struct Case {
        std::string what;
        std::function<void()> pick;
        int height;  // rows of the window with its frame
    };
    const std::vector<Case> cases = {
        {"pick one", [] {
             int value = 0;
             PickFromList(value, 5, [](int i) { return "Choice " + std::to_string(i); });
         }, 13},
        {"pick a set", [] {
             config::AccessSet bits;
             PickSetFromList(" Set ", bits, 3, 8, 0, [](int i) { return "Item " + std::to_string(i); });
         }, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the screen of the case before, whose frame could be found in place of this one.
        video::ResetForTests();
        DialogRow = 23;
        DialogCol = 24;  // the frame in column 23
        DialogWidth = 6;
        kbd::UseKeyScript("<Esc>");
        c.pick();
        std::vector<std::string> rows;
        std::istringstream in(HostContent("DUMP.TXT"));
        // Takes the header and 25 screen rows, and leaves any further screens in the dump unread.
        for (std::string line; std::getline(in, line) && rows.size() < 26;) rows.push_back(line);
        // The header, then screen row y as rows[y], while the list waited.
        ASSERT_EQ(rows.size(), 26u);
        // The frame ends on row 24, so a height of 13 starts on row 12 and one of 18 on row 7.
        const std::size_t top = 25 - static_cast<std::size_t>(c.height);
        // The position counts bytes from 0; with blanks of one byte before the frame, 22 is column
        // 23.
        EXPECT_EQ(rows[top].find("┌"), 22u) << rows[top];
        EXPECT_EQ(rows[24].find("└"), 22u) << rows[24];
        EXPECT_NE(rows[25].find("Abort"), std::string::npos) << rows[25];  // the status line
    }
    ::unsetenv("ORMB_SCREEN_DUMP");
}

TEST_F(DialogsTest, FileNameFromTheDirectoryOrAsTyped) {
    MakeFile("NOTES.TXT", "");
    // Has another extension than the TXT asked for, so Enter in the list must still give
    // NOTES.TXT.
    MakeFile("OTHER.DOC", "");
    struct Case {
        std::string keys;
        bool result;
        std::string name;
    };
    // F2 opens the list of files. Esc there goes back to the typed name, while Enter takes the
    // file, and one more Enter accepts the input. Esc in the input itself returns false and
    // empties the name.
    for (const Case& c :
         {Case{"LIST<F2><Esc><Enter>", true, "LIST"},
          Case{"LIST<F2><Enter><Enter>", true, "NOTES.TXT"}, Case{"LIST<Esc>", false, ""}}) {
        SCOPED_TRACE(c.keys);
        kbd::UseKeyScript(c.keys);
        // The typed LIST must replace this old name, not be added to it.
        std::string name = "OLD";
        EXPECT_EQ(InputFileName("Output: ", "TXT", 0, name, false), c.result);
        EXPECT_EQ(name, c.name);
    }
}

TEST_F(DialogsTest, HotKeysShowTheirWindowAndStillDeliverTheKey) {
    const std::string dump = Host("DUMP.TXT").string();
    ::setenv("ORMB_SCREEN_DUMP", dump.c_str(), 1);
    // An x follows each hot key, and n at the end answers the question; an x that reached the
    // question would be passed over.
    kbd::UseKeyScript("<Ctrl-Home>x<Alt-=>xn");
    bool answer = true;
    EXPECT_TRUE(AskYesNo("Sure?", answer));
    EXPECT_FALSE(answer);
    ::unsetenv("ORMB_SCREEN_DUMP");
    const std::string screens = HostContent("DUMP.TXT");
    EXPECT_NE(screens.find(" Debug Info "), std::string::npos);
    EXPECT_NE(screens.find("MemAvail: "), std::string::npos);
    EXPECT_NE(screens.find("HeapPtr : "), std::string::npos);
    EXPECT_NE(screens.find(kTitleLine), std::string::npos);
}

}  // namespace
}  // namespace ormb::maint
