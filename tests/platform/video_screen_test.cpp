/*
 * Checks the code page conversions, the screen of cells and the path from that screen to a
 * terminal's bytes. Drawing calls change a screen shared by the whole process, and a flush
 * compares it with what the backend last showed and hands over the differences. One fixture
 * therefore resets the screen around each of its tests; a second builds on it and collects the
 * bytes a terminal backend sends. A recording backend stands in where the runs of cells matter and
 * not their encoding. Columns and rows count from 1, on a screen of 80 by 25.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/video/cp437.h"
#include "platform/video/terminal.h"
#include "platform/video/video.h"

namespace ormb::video {
namespace {

// A file that cannot be opened gives an empty string, so a dump that was not written shows up as a
// wrong line count.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The newline that ends the text adds no empty entry, which the exact line count of the dump test
// relies on.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The screen outlives a test, so it is reset on both sides. The variable is unset here and not in
// the test body, because a failed ASSERT leaves the body early and later tests would still see the
// dump path.
class Screen : public ::testing::Test {
protected:
    void SetUp() override { ResetForTests(); }
    void TearDown() override {
        unsetenv("ORMB_SCREEN_DUMP");
        ResetForTests();
    }
};

TEST(Cp437, GlyphsOfTheScreenSymbolsAndFrames) {
    struct Case {
        std::uint8_t ch;
        char32_t glyph;
    };
    const Case cases[] = {{0x00, U' '}, {0x07, U'•'}, {0x10, U'►'}, {0x11, U'◄'}, {0x18, U'↑'},
                          {0x19, U'↓'}, {0x41, U'A'}, {0x7F, U'⌂'}, {0x82, U'é'}, {0xB0, U'░'},
                          {0xB3, U'│'}, {0xC4, U'─'}, {0xC9, U'╔'}, {0xCD, U'═'}, {0xDB, U'█'},
                          {0xFE, U'■'}, {0xFF, 0x00A0}};
    // The cast makes a failure print the code as a number; a std::uint8_t would print as a
    // character.
    for (const Case& c : cases) EXPECT_EQ(Cp437ToUnicode(c.ch), c.glyph) << int(c.ch);
}

TEST(Cp437, EveryCharacterComesBackFromItsGlyph) {
    // Starts at 1 because code 0 shows as a space, as 0x20 does, and so cannot come back from its
    // glyph. The counter is an int since a std::uint8_t would wrap from 255 to 0 and never end the
    // loop.
    for (int ch = 1; ch < 256; ++ch) {
        const auto back = UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(ch)));
        ASSERT_TRUE(back.has_value()) << ch;
        EXPECT_EQ(*back, ch);
    }
    EXPECT_FALSE(UnicodeToCp437(U'€').has_value());
    EXPECT_EQ(Cp437ToUtf8("\xC9\xCD\xBB"), "╔═╗");
}

TEST(Cp437, Utf8TextComesBackInCodePageBytes) {
    struct Case {
        std::string utf8;
        std::optional<std::string> bytes;  // none: not UTF-8, or a character the page lacks
    };
    // The overlong forms give an "A" if their bits are simply put together: C1 81 is (1 << 6) | 1
    // = 0x41. They must be refused for their length, not for the character they yield.
    const Case cases[] = {
        {"PLAIN.TXT", "PLAIN.TXT"},
        {"\xC3\x84rger", "\x8E" "rger"},
        {"╔═╗", "\xC9\xCD\xBB"},
        {"\xC2\xA0", "\xFF"},
        {"", ""},
        {"€", std::nullopt},
        {"\xF0\x9F\x98\x80", std::nullopt},  // outside the page, four bytes
        {"\x8E" "RGER", std::nullopt},          // a lone continuation byte
        {"\xC3", std::nullopt},                 // cut short
        {"\xC3\x41", std::nullopt},             // no continuation
        {"\xC1\x81", std::nullopt},             // an overlong "A"
        {"\xE0\x81\x81", std::nullopt},         // an overlong "A" in three bytes
        {"\xFF", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8ToCp437(c.utf8), c.bytes) << c.utf8;
}

TEST_F(Screen, CellsOutsideTheScreenAreIgnored) {
    // Five characters from column 78 would reach column 82; A, B and C take 78 to 80 and the other
    // two are dropped.
    WriteText(78, 1, "ABCDE", 0x1F);
    EXPECT_EQ(ReadText(78, 1, 3), "ABC");
    EXPECT_EQ(GetCell(1, 2).ch, ' ');  // nothing wrapped
    PutCell(0, 1, Cell{'X', 0x07});
    PutCell(1, 26, Cell{'X', 0x07});
    EXPECT_EQ(GetCell(0, 1), Cell{});
    EXPECT_EQ(GetCell(81, 1), Cell{});
    // Both corners belong to the rectangle: columns 10 to 12 of rows 5 and 6. Reading five cells
    // from column 9 also shows the blank on either side.
    FillRect(10, 5, 12, 6, Cell{0xB0, 0x07});
    EXPECT_EQ(ReadText(9, 5, 5), " \xB0\xB0\xB0 ");
    EXPECT_EQ(ReadText(9, 6, 5), " \xB0\xB0\xB0 ");
    SetAttributes(10, 5, 2, 0x4E);
    EXPECT_EQ(GetCell(10, 5), (Cell{0xB0, 0x4E}));
    EXPECT_EQ(GetCell(12, 5), (Cell{0xB0, 0x07}));
}

TEST_F(Screen, SaveAndRestoreOfScreenAndCursor) {
    WriteText(1, 1, "before", 0x07);
    GotoXY(7, 3);
    SetCursorShape(CursorShape::Block);
    const Image image = SaveScreen();
    const CursorState cursor = SaveCursor();
    ClearScreen(0x1F);
    GotoXY(1, 1);
    SetCursorShape(CursorShape::Hidden);
    RestoreScreen(image);
    RestoreCursor(cursor);
    EXPECT_EQ(ReadText(1, 1, 6), "before");
    // Row 2 held no text, so its attribute shows that the restore undoes the clear's 0x1F on blank
    // cells too.
    EXPECT_EQ(GetCell(1, 2).attr, 0x07);
    EXPECT_EQ(SaveCursor(), (CursorState{7, 3, CursorShape::Block}));
}

TEST_F(Screen, AHeldScreenKeepsWhatItShowsUntilReset) {
    WriteText(1, 1, "halted", 0x07);
    GotoXY(1, 23);
    const Image image = SaveScreen();
    HoldScreen();
    ClearScreen(0x1F);
    RestoreScreen(Image{});
    WriteText(1, 1, "over", 0x70);
    TtyWrite("more\r\n");
    GotoXY(5, 5);
    SetCursorShape(CursorShape::Hidden);
    EXPECT_EQ(SaveScreen(), image);
    EXPECT_EQ(SaveCursor(), (CursorState{1, 23, CursorShape::Underline}));
    // The reset must also release the hold, or every later test in this process would draw on a
    // frozen screen.
    ResetForTests();
    WriteText(1, 1, "drawn", 0x07);
    EXPECT_EQ(ReadText(1, 1, 5), "drawn");
}

TEST_F(Screen, TeletypeWrapsScrollsAndActsOnControlCharacters) {
    SetTextWindow(1, 1, 10, 3);
    SetTextAttr(0x0E);
    TtyWrite("1234567890AB");  // wraps after ten
    EXPECT_EQ(ReadText(1, 1, 10), "1234567890");
    EXPECT_EQ(ReadText(1, 2, 3), "AB ");
    EXPECT_EQ(GetCell(1, 2).attr, 0x0E);
    // CR goes to column 1, X lands there, BS steps back and Y replaces X, leaving B in column 2.
    // LF then moves from row 2 to row 3.
    TtyWrite("\rX\bY\n");
    EXPECT_EQ(ReadText(1, 2, 2), "YB");
    EXPECT_EQ(WhereY(), 3);
    EXPECT_EQ(WhereX(), 2);  // LF keeps the column
    TtyWrite("\r\nZ\a");     // past the window's last row: it scrolls
    EXPECT_EQ(ReadText(1, 1, 2), "YB");
    EXPECT_EQ(ReadText(1, 3, 1), "Z");
    EXPECT_EQ(GetCell(11, 1).ch, ' ');  // outside the window untouched
    EXPECT_EQ(BeepCount(), 1);
}

TEST_F(Screen, ScrollUpMovesRowsAndClearsTheRest) {
    for (int y = 1; y <= 4; ++y) WriteText(1, y, std::string(1, char('0' + y)), 0x07);
    ScrollUp(1, 1, 5, 4, 1, 0x1F);
    EXPECT_EQ(ReadText(1, 1, 1), "2");
    EXPECT_EQ(ReadText(1, 3, 1), "4");
    EXPECT_EQ(GetCell(1, 4), (Cell{' ', 0x1F}));
    // A count of 0 blanks the whole area; had it done nothing, row 1 would still read "2".
    ScrollUp(1, 1, 5, 4, 0, 0x07);
    EXPECT_EQ(ReadText(1, 1, 1), " ");
}

TEST_F(Screen, DumpHasHeaderTextAndAttributesAndAppends) {
    // Dumps append, so the process id keeps concurrent runs from adding screens to one another's
    // file.
    const auto path = std::filesystem::temp_directory_path() / ("video_dump_test_" + std::to_string(::getpid()) + ".txt");
    setenv("ORMB_SCREEN_DUMP", path.c_str(), 1);
    WriteText(1, 1, "\xC9\xCD\xBB", 0x1F);
    WriteText(80, 25, "\x19", 0x70);
    GotoXY(5, 3);
    WriteScreenDump();
    WriteScreenDump();
    const std::vector<std::string> lines = Lines(ReadFile(path));
    // Two dumps of 1 header, 25 text rows and 25 attribute rows make 2 * 51 = 102 lines. In the
    // first, text is at 1 to 25 and attributes at 26 to 50. This is an ASSERT because the indexing
    // below needs those lines.
    ASSERT_EQ(lines.size(), 102u);
    EXPECT_EQ(lines[0], "#screen 1 cursor 5,3");
    EXPECT_EQ(lines[1], "╔═╗" + std::string(77, ' '));
    EXPECT_EQ(lines[25], std::string(79, ' ') + "↓");
    EXPECT_EQ(lines[26], "1F1F1F" + [] {
        std::string rest;
        for (int i = 0; i < 77; ++i) rest += "07";
        return rest;
    }());
    // Two digits a cell put column 79 at offset 78 * 2 = 156, so this is the last two cells: 07
    // untouched, 70 under the arrow.
    EXPECT_EQ(lines[50].substr(156), "0770");
    EXPECT_EQ(lines[51], "#screen 2 cursor 5,3");
    std::filesystem::remove(path);
}

// Records what a flush hands the backend.
struct CellRun {
    int x, y;
    std::string chars;
    friend bool operator==(const CellRun&, const CellRun&) = default;
};

// Keeps the characters as code page bytes and drops attributes, cursor, sends and bells. The
// vector belongs to the test and must outlive any flush through this backend.
class RecordingBackend : public Backend {
public:
    explicit RecordingBackend(std::vector<CellRun>& runs) : runs_(runs) {}
    void WriteCells(int x, int y, std::span<const Cell> cells) override {
        std::string chars;
        for (const Cell& c : cells) chars += static_cast<char>(c.ch);
        runs_.push_back({x, y, chars});
    }
    void PlaceCursor(int, int, CursorShape) override {}
    void Send() override {}
    void Bell() override {}

private:
    std::vector<CellRun>& runs_;
};

TEST_F(Screen, FlushHandsOnlyTheCellsThatDiffer) {
    std::vector<CellRun> runs;
    UseBackend(std::make_unique<RecordingBackend>(runs));
    Flush();  // the backend starts blank and so does the screen
    EXPECT_TRUE(runs.empty());
    WriteText(3, 2, "abc", 0x07);
    WriteText(10, 2, "x", 0x07);
    WriteText(1, 25, "z", 0x07);
    Flush();
    // Unchanged columns 6 to 9 split row 2 into two runs, and the runs come in row order.
    EXPECT_EQ(runs, (std::vector<CellRun>{{3, 2, "abc"}, {10, 2, "x"}, {1, 25, "z"}}));
    runs.clear();
    const Image image = SaveScreen();
    WriteText(4, 2, "Q", 0x07);
    RestoreScreen(image);  // drawn back to what the backend shows
    // Against the "abc" already shown, just column 4 differs, so a rewrite of three cells yields a
    // run of one.
    WriteText(3, 2, "aXc", 0x07);
    Flush();
    EXPECT_EQ(runs, (std::vector<CellRun>{{4, 2, "X"}}));
    runs.clear();
    Flush();
    EXPECT_TRUE(runs.empty());
}

// The first flush happens in the setup and its bytes are thrown away, so a test sees what its own
// changes cause. The screen takes ownership of the backend; the raw pointer is kept for calling
// Resized.
class Terminal : public Screen {
protected:
    void SetUp() override {
        Screen::SetUp();
        auto backend = std::make_unique<TerminalBackend>([this](std::string_view b) { out += b; }, true);
        terminal = backend.get();
        UseBackend(std::move(backend));
        Flush();
        out.clear();
    }
    std::string out;
    TerminalBackend* terminal = nullptr;
};

TEST(TerminalAttributes, DosColoursBlinkAndMonochrome) {
    struct Case {
        std::uint8_t attr;
        bool colour;
        const char* seq;
    };
    // The low four bits are the foreground, the next three the background and the top bit blink.
    // DOS and ANSI swap red and blue: 0x1F is foreground 15, bright white (97), on background 1,
    // blue (44). Without colour, the same byte selects reverse, bold, underline or hidden.
    const Case cases[] = {
        {0x07, true, "\x1b[0;37;40m"},   {0x1F, true, "\x1b[0;97;44m"},   {0x4E, true, "\x1b[0;93;41m"},
        {0x31, true, "\x1b[0;34;46m"},   {0x8C, true, "\x1b[0;91;40;5m"}, {0x62, true, "\x1b[0;32;43m"},
        {0x70, false, "\x1b[0;7m"},      {0x0F, false, "\x1b[0;1m"},      {0x01, false, "\x1b[0;4m"},
        {0x00, false, "\x1b[0;8m"},      {0x07, false, "\x1b[0m"},        {0xF0, false, "\x1b[0;7;5m"}};
    for (const Case& c : cases) EXPECT_EQ(AttributeSequence(c.attr, c.colour), c.seq) << int(c.attr);
}

TEST_F(Terminal, MovesOnlyForGapsAndSetsColoursOnlyOnChange) {
    WriteText(1, 1, "AB", 0x1F);
    WriteText(3, 1, "\xC9", 0x1F);
    WriteText(10, 1, "C", 0x07);
    // Column 11 is where the terminal's cursor stands after the C, so the flush needs no final
    // move.
    GotoXY(11, 1);
    Flush();
    EXPECT_EQ(out, "\x1b[0;97;44mAB╔\x1b[1;10H\x1b[0;37;40mC");  // the cursor was at 1,1 already
    out.clear();
    Flush();
    EXPECT_EQ(out, "");  // nothing changed: no bytes
    SetCursorShape(CursorShape::Hidden);
    WriteText(80, 2, "D", 0x07);
    WriteText(1, 3, "E", 0x07);
    Flush();
    // after the last column the terminal's place is not known, so it moves again
    EXPECT_EQ(out, "\x1b[2;80HD\x1b[3;1HE\x1b[?25l");
}

TEST_F(Terminal, FullRepaintOfAFramedScreenStaysSmall) {
    ClearScreen(0x07);
    FillCells(1, 1, 80, Cell{0xCD, 0x02});
    FillCells(1, 22, 80, Cell{0xCD, 0x02});
    for (int y = 5; y <= 20; ++y) WriteText(8, y, "12. Number of something or other ......:", 0x0F);
    Flush();
    EXPECT_GT(out.size(), 0u);
    // The frame rows are 160 glyphs of three bytes, 480 in all, and the text rows 16 * 40 = 640
    // bytes. That leaves room for some moves and colours, but not for a colour sequence at every
    // cell.
    EXPECT_LE(out.size(), 4096u);
    out.clear();
    for (int y = 1; y <= kRows; ++y) {
        // Writing a cell's own value back must not count as a change: the flush goes by content,
        // not by which cells were written.
        for (int x = 1; x <= kColumns; ++x) PutCell(x, y, GetCell(x, y));
    }
    Flush();
    EXPECT_EQ(out, "");
}

TEST_F(Terminal, SmallTerminalGetsANoticeAndAResizeRepaints) {
    WriteText(1, 1, "A", 0x07);
    terminal->Resized(60, 20);
    Flush();
    EXPECT_NE(out.find("80 columns and 25 rows"), std::string::npos);
    // This holds as long as the notice itself, wording and sequences, has no capital A.
    EXPECT_EQ(out.find('A'), std::string::npos);
    out.clear();
    terminal->Resized(100, 30);
    Flush();
    // The A has not changed since it was drawn, so its arrival shows that a resize forgets what
    // the terminal was thought to show.
    EXPECT_NE(out.find("\x1b[1;1H\x1b[0;37;40mA"), std::string::npos);
    EXPECT_GE(out.size(), static_cast<std::size_t>(kColumns * kRows));  // every cell again
}

}  // namespace
}  // namespace ormb::video
