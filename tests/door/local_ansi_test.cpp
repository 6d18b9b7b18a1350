/*
 * Checks how the local screen's ANSI interpreter turns escape sequences into cursor moves,
 * colours, erasing and cursor reports. Text goes in one character at a time, what the interpreter
 * does not take is written to the screen, and the tests then read back the cursor, the attribute,
 * the cells and the interpreter's own variables. Screen and interpreter state are global, so both
 * are reset before each test, and again before each case of a table.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/local_ansi.h"
#include "platform/video/video.h"

namespace ormb::door {
namespace {

class LocalAnsi : public ::testing::Test {
protected:
    void SetUp() override {
        video::ResetForTests();
        InitAnsiUnit();
    }

    // Offers each character to the interpreter and writes the ones it leaves.
    static std::string Feed(const std::string& text) {
        std::string shown;
        // A true answer from AnsiFeed means the character was taken as part of a command. The
        // string returned therefore holds just the characters left for display, such as "Xa" for
        // ESC, X, a.
        for (char c : text) {
            if (!AnsiFeed(c)) {
                shown += c;
                video::TtyWrite(std::string_view(&c, 1));
            }
        }
        return shown;
    }
};

TEST_F(LocalAnsi, CursorAndColourCommands) {
    // x, y and attr are set before the text is fed; the to_ fields and shown are what must be
    // found afterwards.
    struct Case {
        std::string what;
        std::string text;
        int x, y;
        std::uint8_t attr;
        int to_x, to_y;
        std::uint8_t to_attr;
        std::string shown;
    };
    const std::string esc = "\x1B[";
    // Some values worked out: 300 modulo 256 is 44, so column 1 becomes 45. Reverse on 9E keeps
    // blink (80), drops intensity (08) and swaps background 1 with foreground 6, giving E1. ANSI
    // red 31 is colour 4 in the attribute, so 9A becomes 9C.
    const std::vector<Case> cases = {
        {"position", esc + "5;10H", 30, 12, 0x07, 10, 5, 0x07, ""},
        {"position f", esc + "5;10f", 30, 12, 0x07, 10, 5, 0x07, ""},
        {"home", esc + "H", 30, 12, 0x07, 1, 1, 0x07, ""},
        {"row only", esc + "7H", 30, 12, 0x07, 1, 7, 0x07, ""},
        {"up", esc + "A", 5, 5, 0x07, 5, 4, 0x07, ""},
        {"up 0 does not move", esc + "0A", 5, 5, 0x07, 5, 5, 0x07, ""},
        {"up stops at row 1", esc + "30A", 5, 5, 0x07, 5, 1, 0x07, ""},
        {"down stops at row 25", esc + "40B", 5, 5, 0x07, 5, 25, 0x07, ""},
        {"right", esc + "3C", 5, 5, 0x07, 8, 5, 0x07, ""},
        {"right counts modulo 256", esc + "300C", 1, 5, 0x07, 45, 5, 0x07, ""},
        {"right stops at column 80", esc + "99C", 5, 5, 0x07, 80, 5, 0x07, ""},
        {"left stops at column 1", esc + "9D", 5, 5, 0x07, 1, 5, 0x07, ""},
        {"bright yellow on blue", esc + "1;33;44m", 1, 1, 0x07, 1, 1, 0x1E, ""},
        {"no parameters keep the colour", esc + "m", 1, 1, 0x1E, 1, 1, 0x1E, ""},
        {"reset", esc + "0m", 1, 1, 0x1E, 1, 1, 0x07, ""},
        {"blink", esc + "5m", 1, 1, 0x07, 1, 1, 0x87, ""},
        {"blink 6", esc + "6m", 1, 1, 0x07, 1, 1, 0x87, ""},
        {"reverse keeps blink, clears intensity", esc + "7m", 1, 1, 0x9E, 1, 1, 0xE1, ""},
        {"hidden", esc + "8m", 1, 1, 0x1E, 1, 1, 0x00, ""},
        {"colours keep the other bits", esc + "31m", 1, 1, 0x9A, 1, 1, 0x9C, ""},
        {"unknown final is shown", esc + "?7h", 1, 1, 0x07, 2, 1, 0x07, "h"},
        {"ESC without [ loses the ESC", "\x1BXa", 1, 1, 0x07, 3, 1, 0x07, "Xa"},
        {"quoted text is skipped", esc + "\"a;b\"p", 1, 1, 0x07, 2, 1, 0x07, "p"},
        {"a number ended by its final", esc + "12x", 1, 1, 0x07, 2, 1, 0x07, "x"},
        {"ESC restarts a sequence", esc + "1;3\x1B[2;4H", 1, 1, 0x07, 4, 2, 0x07, ""},
        {"text after a sequence", esc + "32mok", 1, 1, 0x07, 3, 1, 0x02, "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework calls SetUp once per test, not per table row, so without this call a case
        // would inherit the state of the one before.
        SetUp();
        video::GotoXY(c.x, c.y);
        video::SetTextAttr(c.attr);
        EXPECT_EQ(Feed(c.text), c.shown);
        EXPECT_EQ(video::WhereX(), c.to_x);
        EXPECT_EQ(video::WhereY(), c.to_y);
        EXPECT_EQ(video::TextAttr(), c.to_attr);
        EXPECT_EQ(AnsiState, kAnsiNormal);
    }
}

TEST_F(LocalAnsi, ErasingOnlyWithTheExactParameters) {
    struct Case {
        std::string text;
        bool screen_cleared;
        bool line_cleared;
    };
    const std::vector<Case> cases = {
        {"\x1B[2J", true, true}, {"\x1B[1J", false, false}, {"\x1B[J", false, false},
        {"\x0C", true, true},    {"\x1B[K", false, true},   {"\x1B[0K", false, false},
    };
    for (const auto& c : cases) {
        // Drops the leading control character from the label; for the form feed that leaves it
        // empty.
        SCOPED_TRACE(c.text.substr(1));
        SetUp();
        video::WriteText(1, 1, "top", 0x07);
        video::WriteText(1, 10, "abcdef", 0x07);
        // Column 3 lies inside "abcdef", so erasing to the end of the line must leave "ab".
        video::GotoXY(3, 10);
        EXPECT_EQ(Feed(c.text), "");
        EXPECT_EQ(video::ReadText(1, 1, 3), c.screen_cleared ? "   " : "top");
        EXPECT_EQ(video::ReadText(1, 10, 6),
                  c.screen_cleared ? "      " : (c.line_cleared ? "ab    " : "abcdef"));
        if (c.screen_cleared) {
            EXPECT_EQ(video::WhereX(), 1);
            EXPECT_EQ(video::WhereY(), 1);
        }
    }
}

TEST_F(LocalAnsi, ClearingLeavesTheStatusRow) {
    video::WriteText(1, 25, "status", 0x1E);
    Feed("\x1B[2J");
    EXPECT_EQ(video::ReadText(1, 25, 6), "status");
}

TEST_F(LocalAnsi, PositionReportAndSavedPosition) {
    EXPECT_EQ(CursorReport, "");
    video::GotoXY(10, 5);
    Feed("\x1B[6n");
    // The report gives the row first, each number in two digits, whereas GotoXY takes the column
    // first.
    EXPECT_EQ(CursorReport, "\x1B[05;10R");
    Feed("\x1B[s\x1B[20;30H");
    EXPECT_EQ(video::WhereY(), 20);
    Feed("\x1B[u");
    EXPECT_EQ(video::WhereX(), 10);
    EXPECT_EQ(video::WhereY(), 5);
    // With a parameter neither is done.
    Feed("\x1B[1s\x1B[1;1H\x1B[u");
    EXPECT_EQ(video::WhereX(), 10);
    Feed("\x1B[1u");
    EXPECT_EQ(video::WhereX(), 10);
    InitAnsiUnit();
    EXPECT_EQ(CursorReport, "");
    EXPECT_EQ(SavedColumn, 1);
    EXPECT_EQ(SavedRow, 1);
}

TEST_F(LocalAnsi, ParametersBeyondTheKeptOnesAreCountedButNotStored) {
    std::string many = "\x1B[";
    for (int i = 0; i < 150; ++i) many += "1;";
    many += "\"" + std::string(50, 'q') + "\"33m";
    video::SetTextAttr(0x07);
    EXPECT_EQ(Feed(many), "");
    // 150 numbers, the 50 quoted characters counted one by one, and the final 33 make 201.
    EXPECT_EQ(AnsiParamCount, 201);
    // Only the first 100 (all 1) were carried out.
    EXPECT_EQ(video::TextAttr(), 0x0F);
    // The next sequence starts with fresh parameters: 44 puts blue behind the 0F left above,
    // giving 1F.
    EXPECT_EQ(Feed("\x1B[44mx"), "x");
    EXPECT_EQ(video::GetCell(1, 1).attr, 0x1F);
}

}  // namespace
}  // namespace ormb::door
