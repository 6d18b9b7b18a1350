/*
 * Drives a record browser over a small indexed file with scripted keys and mouse clicks, then
 * checks the screen text, the current record and the command that ended the loop. The fixture
 * creates and opens a file with one index, and its helpers add names whose order in the index is
 * the order they were added in. A script goes in through Process, the browser fetches records
 * through the index and draws them, and the checks read video cells or ask the browser. Two small
 * subclasses supply the row text: one line per record, or two lines that can be wider than the
 * window. The screen, the key script and the engine's error variables live outside the browser, so
 * several loops reset the screen or the error state between cases.
 */
#include "maint/record_browser.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kit/command.h"
#include "maint/dialogs.h"
#include "platform/keyboard/keyboard.h"
#include "platform/video/video.h"
#include "tests/doorlib/doorlib_fixture.h"

namespace ormb::maint {
namespace {

// Its size is the record length given to the file block, and its raw bytes are what is stored, so
// it must stay a plain structure without pointers.
struct NameRecord {
    char text[30];
};

// One row per record: its name.
class NamesBrowser : public RecordBrowser {
public:
    // The browser gets the caller's record as raw bytes and reads the selected record into it, so
    // the record must outlive the browser. The 1 is the index number and the 20 the line width.
    NamesBrowser(kit::Rect inner, isam::IsamFileBlock* block, NameRecord& record)
        : RecordBrowser(inner, " Names ", block, 1, std::as_writable_bytes(std::span(&record, 1)),
                        0, 20) {}

protected:
    std::string BuildRowLine(int, std::int32_t, std::span<const std::byte> bytes,
                             const std::string&) override {
        // Takes exactly three characters and does not look for a terminator, so the names in these
        // tests need at least three.
        return std::string(reinterpret_cast<const char*>(bytes.data()), 3);
    }
};

// Longer than the 255 characters that a row keeps and far wider than the 20-column window, so both
// limits come into play.
constexpr int kWideLine = 300;

// The first line of a record in a wide browser: a letter for each ten columns, the name at both
// ends. The second line: "L2 " and the name.
std::string WideLine(const std::string& name) {
    std::string line;
    // The letter changes every ten columns and starts again at 'a' after 260, so a wrong scroll
    // offset shows as different text: columns 0 to 9 hold 'a', 10 to 19 hold 'b', 260 to 269 hold
    // 'a' again.
    for (int column = 0; column < kWideLine; ++column)
        line.push_back(static_cast<char>('a' + column / 10 % 26));
    line.replace(0, name.size(), name);
    // Overwrites the last characters in place, so the line stays 300 long and a browser scrolled
    // to the far right shows the name at its edge.
    line.replace(line.size() - name.size(), name.size(), name);
    return line;
}

// Two lines per record, wider than the window.
class WideBrowser : public RecordBrowser {
public:
    // A line width of 0 stands for the window's width, and 0 screen rows for the window's whole
    // height. The closing 2 is the number of lines per record, which BuildRowLine has to serve.
    WideBrowser(kit::Rect inner, isam::IsamFileBlock* block, NameRecord& record, int line_width,
                int screen_rows = 0)
        : RecordBrowser(inner, " Wide ", block, 1, std::as_writable_bytes(std::span(&record, 1)),
                        0, line_width, screen_rows, 2) {}

protected:
    // Called with line numbers from 1. Both lines carry the record's name, so a check on either
    // one tells which record was drawn there.
    std::string BuildRowLine(int line, std::int32_t, std::span<const std::byte> bytes,
                             const std::string&) override {
        const std::string name(reinterpret_cast<const char*>(bytes.data()), 3);
        return line == 1 ? WideLine(name) : "L2 " + name;
    }
};

class RecordBrowserTest : public doorlib::testing::EngineDrive {
protected:
    // The base fixture comes first because the file block is created on its drive. The browser and
    // dialog units are set up again after the command processors are reset, so key bindings made
    // by one test do not depend on another.
    void SetUp() override {
        EngineDrive::SetUp();
        kbd::ResetForTests();
        kit::ResetCommandProcessors();
        kbd::EnableMouse(true);
        InitBrowserUnit();
        InitDialogUnit();
        // A result above 0 means success here, unlike the calls below, which report through
        // IsamOK.
        ASSERT_GT(isam::InitIsam(isam::kSingleUser, 100000, 0), 0);
        isam::IsamKeyDescr keys{};
        // Entry 0 describes the index that the other calls address as number 1.
        keys[0] = {10, 0};
        isam::BTCreateFileBlock("C:\\NAMES", sizeof(NameRecord), 1, keys);
        ASSERT_TRUE(isam::IsamOK);
        isam::BTOpenFileBlock(block_, "C:\\NAMES", false, false, false, false);
        ASSERT_TRUE(isam::IsamOK);
    }
    void TearDown() override {
        kbd::ResetForTests();
        EngineDrive::TearDown();
    }

    // Records "A01" to "Ann" with their keys.
    void AddNames(int count) {
        for (int n = 1; n <= count; ++n) AddName(Name(n));
    }
    // The zeroed record pads the name with null bytes. Nothing checks the length, so a name must
    // fit into the 30 bytes of text. The engine chooses the reference, and it is kept in the order
    // of adding, which is what lets Reference(n) find record n.
    void AddName(const std::string& name) {
        NameRecord record{};
        std::memcpy(record.text, name.data(), name.size());
        std::int32_t reference = 0;
        isam::BTAddRec(block_, reference, std::as_bytes(std::span(&record, 1)));
        isam::BTAddKey(block_, 1, reference, name);
        ASSERT_TRUE(isam::IsamOK);
        references_.push_back(reference);
    }
    // The leading zero makes the text order of the keys equal to the number order, so "A09" comes
    // before "A10". This holds for 1 to 99; "A100" would sort between "A10" and "A11".
    static std::string Name(int n) { return (n < 10 ? "A0" : "A") + std::to_string(n); }
    // Deletes record "Ann" and its key, as another station would.
    void DeleteName(int n) {
        // The key goes first, while the record still exists, so the index never points to a
        // deleted record. The entry in references_ stays, which keeps the places of the later
        // records right.
        isam::BTDeleteKey(block_, 1, Reference(n), Name(n));
        isam::BTDeleteRec(block_, Reference(n));
        ASSERT_TRUE(isam::IsamOK);
    }
    // The screens that `run` waited on.
    std::string Dumped(const std::function<void()>& run) {
        // The variable belongs to the whole process, so it is set just around the call. A message
        // box that has closed again by the end of the run can still be found in the dump.
        const std::string dump = Host("DUMP.TXT").string();
        ::setenv("ORMB_SCREEN_DUMP", dump.c_str(), 1);
        run();
        ::unsetenv("ORMB_SCREEN_DUMP");
        return HostContent("DUMP.TXT");
    }

    // The first three characters of each row of a browser at rows 5 on.
    static std::vector<std::string> RowsShown(int rows) {
        std::vector<std::string> shown;
        for (int y = 5; y < 5 + rows; ++y) shown.push_back(video::ReadText(10, y, 3));
        return shown;
    }

    // Replaces the key script and runs the browser's loop until a command ends it, so a script has
    // to contain a key that does. Calling it again on the same browser goes on with the rows of
    // the earlier run, which lets a test change the file in between.
    static int Process(RecordBrowser& browser, std::string_view keys) {
        kbd::UseKeyScript(keys);
        return browser.Process();
    }

    // Takes the name number from 1, while the vector counts from 0. It matches the names only as
    // long as they were added in order from "A01".
    std::int32_t Reference(int n) const { return references_[static_cast<std::size_t>(n - 1)]; }

    static std::string Click(int x, int y) {
        return "<Mouse-Left " + std::to_string(x) + "," + std::to_string(y) + ">";
    }
    static std::string Repeat(std::string_view keys, int times) {
        std::string script;
        for (int i = 0; i < times; ++i) script += keys;
        return script;
    }
    // The row of the slider on a vertical scroll bar in column x from rows `top` to `bottom`.
    static int SliderRow(int x, int top, int bottom) {
        for (int y = top; y <= bottom; ++y) {
            if (video::GetCell(x, y).ch == 0xFE) return y;
        }
        return 0;
    }

    isam::IsamFileBlock* block_ = nullptr;
    std::vector<std::int32_t> references_;
    NameRecord record_{};
};

// The twenty records are read by a fresh browser for each case. A page moves by one row less than
// the window, so the last record stays visible: from A01 in five rows, PgDn shows A05 to A09. In a
// one-row window it still moves by one, to A02.
TEST_F(RecordBrowserTest, MovesShowTheRightRecords) {
    struct Case {
        std::string keys;
        int rows;
        std::vector<std::string> shown;
        std::int32_t current;  // the current record's name number
    };
    const std::vector<Case> cases = {
        {"<Esc>", 5, {"A01", "A02", "A03", "A04", "A05"}, 1},
        {"<PgDn><Esc>", 5, {"A05", "A06", "A07", "A08", "A09"}, 5},
        {"<PgDn><PgUp><Esc>", 5, {"A01", "A02", "A03", "A04", "A05"}, 1},
        {"<Down><Down><Down><Down><Down><Down><Esc>", 5, {"A03", "A04", "A05", "A06", "A07"}, 7},
        {"<Ctrl-PgDn><Esc>", 5, {"A16", "A17", "A18", "A19", "A20"}, 20},
        {"<Ctrl-PgDn><PgDn><Esc>", 5, {"A16", "A17", "A18", "A19", "A20"}, 20},
        {"<Ctrl-PgDn><Ctrl-PgUp><Up><Esc>", 5, {"A01", "A02", "A03", "A04", "A05"}, 1},
        {"<PgDn><Esc>", 1, {"A02"}, 2},
        {"<Ctrl-C><Ctrl-X><Esc>", 5, {"A05", "A06", "A07", "A08", "A09"}, 6},
        {"<Ctrl-Q><Ctrl-C><Esc>", 5, {"A16", "A17", "A18", "A19", "A20"}, 20},
        {"<Ctrl-Q><Ctrl-C><Ctrl-Q><Ctrl-R><Esc>", 5, {"A01", "A02", "A03", "A04", "A05"}, 1},
        {"<Ctrl-Q><Ctrl-C><Ctrl-Q><Ctrl-S><Esc>", 5, {"A16", "A17", "A18", "A19", "A20"}, 20},
    };
    AddNames(20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys + " in " + std::to_string(c.rows));
        // Clears the screen so that text left by the case before cannot satisfy the check on the
        // rows.
        video::ResetForTests();
        // The rectangle's edges are inclusive, so rows 5 to 4 + rows give exactly the wanted
        // number of lines.
        NamesBrowser browser({10, 5, 30, 4 + c.rows}, block_, record_);
        EXPECT_EQ(Process(browser, c.keys), kit::cmd::kQuit);
        EXPECT_EQ(RowsShown(c.rows), c.shown);
        EXPECT_EQ(browser.CurrentReference(), references_[static_cast<std::size_t>(c.current - 1)]);
    }
}

// Centring would put A09 in the middle of the five rows, but only A08 lies before it in the range.
// The rows therefore start with A08 at the top, and A09 is current on the second row, with the
// rest left blank.
TEST_F(RecordBrowserTest, ARangeEndingEarlyStartsOnTheFirstRow) {
    AddNames(20);
    NamesBrowser browser({10, 5, 30, 9}, block_, record_);
    browser.BrowserOptionsOn(browser_option::kCentre);
    browser.SetBrowserRange("A08", "A09");
    browser.SetBrowserPosition("A09", 1);
    EXPECT_EQ(Process(browser, "<Esc>"), kit::cmd::kQuit);
    EXPECT_EQ(RowsShown(5), (std::vector<std::string>{"A08", "A09", "   ", "   ", "   "}));
    EXPECT_EQ(browser.CurrentReference(), references_[8]);
}

// The same empty file gives an error or a normal run depending on one option. Reading the record
// yields 0 in both cases, which differs from the -1 for a record that is gone.
TEST_F(RecordBrowserTest, EmptyIndexIsAnErrorUnlessAllowed) {
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        NamesBrowser browser({10, 5, 30, 9}, block_, record_);
        if (allowed) browser.BrowserOptionsOn(browser_option::kEmptyAllowed);
        const int command = Process(browser, "<Esc>");
        EXPECT_EQ(command, allowed ? kit::cmd::kQuit : kit::cmd::kError);
        EXPECT_EQ(browser.LastError(), allowed ? 0 : browser_error::kNoRecords);
        EXPECT_EQ(browser.ReadBrowserRecord(), 0);
    }
}

// The first Enter finds that A01 no longer exists and shows the message, the second closes the
// message, and the third selects A02, which became the current record when the rows were filled
// again.
TEST_F(RecordBrowserTest, SelectingARecordDeletedMeanwhileFillsTheRowsAgain) {
    AddNames(3);
    NamesBrowser browser({10, 5, 30, 9}, block_, record_);
    EXPECT_EQ(Process(browser, "<Esc>"), kit::cmd::kQuit);
    // The browser still holds the row for A01 from the first run, so the deletion stays unnoticed
    // until that row is used.
    DeleteName(1);
    const std::string dump =
        Dumped([&] { EXPECT_EQ(Process(browser, "<Enter><Enter><Enter>"), kit::cmd::kSelect); });
    EXPECT_NE(dump.find("Selected record no longer exists"), std::string::npos);
    EXPECT_EQ(RowsShown(3), (std::vector<std::string>{"A02", "A03", "   "}));
    EXPECT_EQ(browser.CurrentReference(), references_[1]);
    EXPECT_EQ(browser.ReadBrowserRecord(), static_cast<std::int32_t>(sizeof(NameRecord)));
    EXPECT_EQ(std::string(record_.text, 3), "A02");
}

// A reference alone does not identify a record, because the engine gives a deleted record's place
// to the next one added. The row for A01 still has a reference that can be read, but the record
// there is now B01, and the browser has to treat its own as gone.
TEST_F(RecordBrowserTest, ARowWhosePlaceAnotherRecordTookReadsAsGone) {
    AddNames(3);
    NamesBrowser browser({10, 5, 30, 9}, block_, record_);
    EXPECT_EQ(Process(browser, "<Esc>"), kit::cmd::kQuit);
    DeleteName(1);
    AddName("B01");
    ASSERT_EQ(references_.back(), references_[0]);  // the deleted record's place
    EXPECT_EQ(browser.CurrentReference(), references_[0]);
    EXPECT_EQ(browser.ReadBrowserRecord(), -1);
    // Supplies the key that closes the message box, since the record is read here without the
    // browser's loop.
    kbd::UseKeyScript("<Enter>");
    const std::string dump = Dumped([&] { EXPECT_FALSE(browser.ReadSelectedRecord()); });
    EXPECT_NE(dump.find("Selected record no longer exists"), std::string::npos);
    EXPECT_EQ(browser.LastError(), browser_error::kRecordGone);
    // Filling the rows is only requested at this point; outside the loop nothing has carried it
    // out yet.
    EXPECT_TRUE(browser.BrowserOptionsAre(browser_option::kRefill, 0));
}

// All five records fit in the window, so each last move finds no further record and cannot shift
// the rows. The browser must then read the rows afresh, which drops A03 and still puts the current
// record where the move leads: A05 for PgDn, A01 for Up.
TEST_F(RecordBrowserTest, AMoveBeyondTheRangeFillsTheRowsAgain) {
    AddNames(5);
    struct Case {
        std::string keys;
        int current;
    };
    for (const Case& c : {Case{"<PgDn><Esc>", 5}, Case{"<Up><Esc>", 1},
                          Case{"<Ctrl-PgDn><Down><Esc>", 5}}) {
        SCOPED_TRACE(c.keys);
        video::ResetForTests();
        NamesBrowser browser({10, 5, 30, 9}, block_, record_);
        EXPECT_EQ(Process(browser, "<Esc>"), kit::cmd::kQuit);
        // Another node deletes a record that the rows show.
        isam::BTDeleteKey(block_, 1, Reference(3), "A03");
        ASSERT_TRUE(isam::IsamOK);
        EXPECT_EQ(Process(browser, c.keys), kit::cmd::kQuit);
        EXPECT_EQ(RowsShown(5), (std::vector<std::string>{"A01", "A02", "A04", "A05", "   "}));
        EXPECT_EQ(browser.CurrentReference(), Reference(c.current));
        // Only the key was removed, so adding it again with the same reference restores the file
        // for the next case.
        isam::BTAddKey(block_, 1, Reference(3), "A03");
        ASSERT_TRUE(isam::IsamOK);
    }
}

// Options come in two words. An owner may set its own bits in the second word, such as 0x0100, but
// the running state in that same word is ignored when passed in with them.
TEST_F(RecordBrowserTest, OwnerOptionsChangeButStatesStay) {
    NamesBrowser browser({10, 5, 30, 9}, block_, record_);
    EXPECT_TRUE(browser.BrowserOptionsAre(browser_option::kDefaults));
    browser.BrowserOptionsOn(browser_option::kKeysOnly, browser_option::kRunning | 0x0100);
    EXPECT_TRUE(
        browser.BrowserOptionsAre(browser_option::kKeysOnly | browser_option::kDefaults, 0x0100));
    EXPECT_FALSE(browser.BrowserOptionsAre(0, browser_option::kRunning));
    browser.BrowserOptionsOff(browser_option::kPageArrows, 0x0100);
    EXPECT_FALSE(browser.BrowserOptionsAre(browser_option::kPageArrows));
    EXPECT_FALSE(browser.BrowserOptionsAre(0, 0x0100));
    // A number beyond the last index does not take effect, and the browser stays on index 1.
    browser.SetBrowserKeyNumber(2);  // the file block has one index
    EXPECT_EQ(browser.BrowserKeyNumber(), 1);
}

// The text kept is limited by the line width, by 255 characters, or by the 20 columns of the
// window when the width is 0. The record count comes from whole records only: eight lines hold
// four records of two lines, and five screen rows hold two, with the odd line left blank.
TEST_F(RecordBrowserTest, RecordsTakeTheirLinesCutToTheLineWidth) {
    AddNames(5);
    struct Case {
        int line_width, screen_rows;
        std::size_t stored;  // characters kept of the first line
        int records;         // record rows in the window's eight lines
    };
    for (const Case& c : {Case{kWideLine, 0, 255, 4}, Case{30, 0, 30, 4}, Case{0, 0, 20, 4},
                          Case{30, 5, 30, 2}}) {
        SCOPED_TRACE(std::to_string(c.line_width) + " " + std::to_string(c.screen_rows));
        video::ResetForTests();
        WideBrowser browser({10, 5, 29, 12}, block_, record_, c.line_width, c.screen_rows);
        ASSERT_EQ(browser.InitError(), 0);
        EXPECT_EQ(Process(browser, "<Esc>"), kit::cmd::kQuit);
        for (int row = 1; row <= c.records; ++row) {
            const std::string name = Name(row);
            EXPECT_EQ(browser.GetRowLine(row, 1), WideLine(name).substr(0, c.stored));
            EXPECT_EQ(browser.GetRowLine(row, 2), "L2 " + name);
            // Record row 1 starts on screen row 5 and each record takes two, so row 3 has its
            // first line on screen row 9 and its second on row 10.
            EXPECT_EQ(video::ReadText(10, 3 + 2 * row, 20), WideLine(name).substr(0, 20));
            EXPECT_EQ(video::ReadText(10, 4 + 2 * row, 20), "L2 " + name + std::string(14, ' '));
        }
        // Asking for a row past the last one filled, or for a line past the record's two, gives an
        // empty string.
        EXPECT_EQ(browser.GetRowLine(c.records + 1, 1), "");
        EXPECT_EQ(browser.GetRowLine(1, 3), "");
        for (int y = 5 + 2 * c.records; y <= 12; ++y)
            EXPECT_EQ(video::ReadText(10, y, 20), std::string(20, ' ')) << y;
    }
}

// Four records fit, so the fourth Down moves the window by one record, not by one line: A02 comes
// to the top and the second line of A05 ends on row 12.
TEST_F(RecordBrowserTest, RowsMoveByRecordsOfSeveralLines) {
    AddNames(9);
    WideBrowser browser({10, 5, 29, 12}, block_, record_, kWideLine);
    EXPECT_EQ(Process(browser, "<Down><Down><Down><Down><Esc>"), kit::cmd::kQuit);
    EXPECT_EQ(browser.CurrentReference(), Reference(5));
    EXPECT_EQ(video::ReadText(10, 5, 3), "A02");
    EXPECT_EQ(video::ReadText(10, 12, 6), "L2 A05");
    // A click on the second line of the first row's record makes it current; a click on the
    // current row selects it.
    EXPECT_EQ(Process(browser, Click(12, 6) + "<Esc>"), kit::cmd::kQuit);
    EXPECT_EQ(browser.CurrentReference(), Reference(2));
    // Rows 7 and 8 both belong to A03. The first click makes it current through its second line,
    // and the click on its first line then counts as a click on the current row.
    EXPECT_EQ(Process(browser, Click(20, 8) + Click(25, 7) + "<Esc>"), kit::cmd::kSelect);
    EXPECT_EQ(browser.CurrentReference(), Reference(3));
}

// A row keeps 255 of the 300 characters, so the kept slice must move once the 20 visible columns
// pass its end. Column 235 needs characters up to 255 and still fits the slice from 0; column 236
// needs 256, and the slice jumps to 300 - 255 = 45. The last column is 300 - 20 = 280, where End
// stops and Right has no effect.
TEST_F(RecordBrowserTest, HorizontalMovesScrollTheLinesAndChangeTheSlice) {
    AddNames(5);
    struct Case {
        std::string keys;
        int step;
        int column;  // the first column shown
        int slice;   // the first column the rows keep
    };
    const std::vector<Case> cases = {
        {"<Right><Esc>", 1, 1, 0},
        {"<Right><Right><Left><Esc>", 1, 1, 0},
        {"<Left><Esc>", 1, 0, 0},
        {"<Right><Right><Esc>", 5, 10, 0},
        {Repeat("<Right>", 235) + "<Esc>", 1, 235, 0},
        {Repeat("<Right>", 236) + "<Esc>", 1, 236, 45},
        {"<End><Esc>", 1, 280, 45},
        {"<End><Right><Esc>", 1, 280, 45},
        {"<End><Left><Left><Esc>", 20, 240, 45},
        {"<End><Home><Esc>", 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.substr(0, 40) + " step " + std::to_string(c.step));
        video::ResetForTests();
        WideBrowser browser({10, 5, 29, 12}, block_, record_, kWideLine);
        // The setting is a single byte, so steps in the table must stay below 256.
        browser.Settings().horizontal_step = static_cast<std::uint8_t>(c.step);
        EXPECT_EQ(Process(browser, c.keys), kit::cmd::kQuit);
        for (int row = 1; row <= 4; ++row) {
            const std::string line = WideLine(Name(row));
            EXPECT_EQ(video::ReadText(10, 3 + 2 * row, 20),
                      line.substr(static_cast<std::size_t>(c.column), 20));
            EXPECT_EQ(browser.GetRowLine(row, 1), line.substr(static_cast<std::size_t>(c.slice), 255));
        }
        // The horizontal scroll bar's slider: column c of 0 to 280 on the track of columns 11
        // to 28.
        EXPECT_EQ(video::GetCell(11 + c.column * 17 / 280, 13).ch, 0xFE);
    }
}

// The arrows at columns 10 and 29 move by the mouse step, apart from the keyboard's own step. A
// click on the track between them is scaled to a column: at 19 it is (19 - 11) * 280 / 17 = 131.8,
// rounded to 132. Rounding down to 131 would draw the slider one cell left of the click.
TEST_F(RecordBrowserTest, ClicksOnTheHorizontalScrollBarMoveTheColumn) {
    AddNames(5);
    struct Case {
        std::string clicks;
        int step;
        int column;
    };
    const std::vector<Case> cases = {
        {Click(29, 13), 10, 10},
        {Click(29, 13) + Click(29, 13), 7, 14},
        {Click(29, 13) + Click(10, 13), 10, 0},
        {Click(28, 13), 10, 280},
        {Click(11, 13), 10, 0},
        {Click(19, 13), 10, 132},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clicks);
        video::ResetForTests();
        WideBrowser browser({10, 5, 29, 12}, block_, record_, kWideLine);
        browser.Settings().mouse_horizontal_step = static_cast<std::uint8_t>(c.step);
        EXPECT_EQ(Process(browser, c.clicks + "<Esc>"), kit::cmd::kQuit);
        EXPECT_EQ(video::ReadText(10, 5, 20),
                  WideLine(Name(1)).substr(static_cast<std::size_t>(c.column), 20));
        EXPECT_EQ(video::GetCell(11 + c.column * 17 / 280, 13).ch, 0xFE);
    }
}

// With a range set, the slider spans the range and not the index: A11 sits on the first track row
// and A30 on the last, although ten records lie on either side. Without a range, A11 has to stand
// below the top.
TEST_F(RecordBrowserTest, RangedSliderShowsThePlaceWithinTheRange) {
    AddNames(40);
    struct Case {
        bool ranged;
        std::string keys;
        int current;  // name number
    };
    // The bar is column 31, arrows on rows 5 and 14, the track rows 6 to 13.
    const std::vector<Case> cases = {
        {true, "<Esc>", 11},
        {true, "<Ctrl-PgDn><Esc>", 30},
        {true, "<PgDn><Esc>", 20},
        {false, "<Esc>", 11},
        {false, "<Ctrl-PgDn><Esc>", 40},
    };
    // Keyed by whether a range was set and by the current name number, so the positions can be
    // compared after the loop. A pair that no case stored would read as 0.
    std::map<std::pair<bool, int>, int> slider;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys + (c.ranged ? " ranged" : " full"));
        video::ResetForTests();
        NamesBrowser browser({10, 5, 30, 14}, block_, record_);
        if (c.ranged) browser.SetBrowserRange("A11", "A30");
        browser.SetBrowserPosition("A11", 1);
        EXPECT_EQ(Process(browser, c.keys), kit::cmd::kQuit);
        EXPECT_EQ(browser.CurrentReference(), Reference(c.current));
        slider[{c.ranged, c.current}] = SliderRow(31, 6, 13);
    }
    const auto at = [&](bool ranged, int current) { return slider[{ranged, current}]; };
    EXPECT_EQ(at(true, 11), 6);
    EXPECT_EQ(at(true, 30), 13);
    EXPECT_GT(at(true, 20), 6);
    EXPECT_LT(at(true, 20), 13);
    // Over the whole index the range's first record lies a quarter down.
    EXPECT_GT(at(false, 11), 6);
    EXPECT_LT(at(false, 11), at(false, 40));
}

// With page arrows off, the lower arrow acts like Down, from A11 to A12 without scrolling. With
// them on, it moves a page of nine records, so A20 comes to the top. The two ends of the track
// lead to the ends of the range, so row 13 shows A21 to A30 with A30 current.
TEST_F(RecordBrowserTest, ClicksOnTheVerticalScrollBarMoveThroughTheRange) {
    AddNames(40);
    struct Case {
        std::string clicks;
        bool page_arrows;
        int first_shown, current;  // name numbers
    };
    // The window shows 10 rows from row 5; the bar is column 31.
    const std::vector<Case> cases = {
        {Click(31, 14), false, 11, 12},
        {Click(31, 14), true, 20, 20},
        {Click(31, 14) + Click(31, 5), false, 11, 11},
        {Click(31, 14) + Click(31, 5), true, 11, 11},
        {Click(31, 13), true, 21, 30},
        {Click(31, 13) + Click(31, 6), true, 11, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clicks + (c.page_arrows ? " pages" : " rows"));
        video::ResetForTests();
        NamesBrowser browser({10, 5, 30, 14}, block_, record_);
        if (!c.page_arrows) browser.BrowserOptionsOff(browser_option::kPageArrows);
        browser.SetBrowserRange("A11", "A30");
        EXPECT_EQ(Process(browser, c.clicks + "<Esc>"), kit::cmd::kQuit);
        EXPECT_EQ(video::ReadText(10, 5, 3), Name(c.first_shown));
        EXPECT_EQ(browser.CurrentReference(), Reference(c.current));
    }
    // A click inside the track picks a record within the range.
    video::ResetForTests();
    NamesBrowser browser({10, 5, 30, 14}, block_, record_);
    browser.SetBrowserRange("A11", "A30");
    EXPECT_EQ(Process(browser, Click(31, 9) + "<Esc>"), kit::cmd::kQuit);
    // Turns the reference back into a name number through its place in the list. The exact record
    // depends on the scaling, so the test asks only for one strictly inside the range.
    const auto picked = std::find(references_.begin(), references_.end(), browser.CurrentReference());
    ASSERT_NE(picked, references_.end());
    const int number = static_cast<int>(picked - references_.begin()) + 1;
    EXPECT_GT(number, 11);
    EXPECT_LT(number, 30);
}

// The procedure runs after the rows are up to date and before the next key is read. Four keys
// therefore give four calls, the first for A01 before any move, and none follows Esc.
TEST_F(RecordBrowserTest, RowProcedureARunsOnEveryPass) {
    AddNames(5);
    NamesBrowser browser({10, 5, 30, 9}, block_, record_);
    std::vector<std::int32_t> seen;
    browser.Settings().row_proc_a = [&](std::int32_t reference, const BrowserRow& row,
                                        RecordBrowser& owner) {
        EXPECT_EQ(&owner, &browser);
        EXPECT_EQ(row.reference, reference);
        EXPECT_EQ(row.length, static_cast<std::int32_t>(sizeof(NameRecord)));
        seen.push_back(reference);
    };
    EXPECT_EQ(Process(browser, "<Down><Down><Up><Esc>"), kit::cmd::kQuit);
    EXPECT_EQ(seen, (std::vector<std::int32_t>{Reference(1), Reference(2), Reference(3),
                                               Reference(2)}));
}

// The loop looks at the engine's error variables after the procedure returns. A read error or a
// drive that is not ready ends it with an error, while a locked record is passed over and Esc
// quits as usual.
TEST_F(RecordBrowserTest, AnEngineFailureInRowProcedureAEndsTheLoop) {
    AddNames(5);
    struct Case {
        std::uint16_t error;
        int command;
        std::uint16_t browser_error;
    };
    for (const Case& c : {Case{isam::kErrRead, kit::cmd::kError, browser_error::kEngine},
                          Case{isam::kErrRecordLocked, kit::cmd::kQuit, 0},
                          Case{isam::kErrDriveNotReady, kit::cmd::kError, browser_error::kEngine},
                          Case{0, kit::cmd::kQuit, 0}}) {
        SCOPED_TRACE(c.error);
        NamesBrowser browser({10, 5, 30, 9}, block_, record_);
        browser.Settings().row_proc_a = [&](std::int32_t, const BrowserRow&, RecordBrowser&) {
            // Sets both variables together, as an engine call would, with an error of 0 standing
            // for success.
            isam::IsamOK = c.error == 0;
            isam::IsamError = c.error;
        };
        EXPECT_EQ(Process(browser, "<Esc>"), c.command);
        EXPECT_EQ(browser.LastError(), c.browser_error);
        // The error variables are global, so a failure left here would carry over into the next
        // browser.
        isam::ClearIsamError();
    }
}

// The cases mark the bounds of the owner's row commands: 180 and 199 go to procedure B, while 200
// ends the loop without calling it. The command that B leaves is carried out next. After kDown the
// second F5 finds A02 and the run ends on A03; kQuit ends the loop before the scripted Down is
// read; 205 becomes the result of Process.
TEST_F(RecordBrowserTest, RowProcedureBTakesTheOwnersRowCommands) {
    AddNames(5);
    constexpr kit::KitKey kF5 = 0x3F00;
    constexpr kit::KitKey kF6 = 0x4000;
    constexpr kit::KitKey kF7 = 0x4100;
    BrowserCommands().Bind(kF5, 180);
    BrowserCommands().Bind(kF6, 199);
    BrowserCommands().Bind(kF7, 200);
    struct Case {
        std::string keys;
        bool with_b;
        int leaves;  // the command that B leaves
        int command;
        std::vector<int> calls;  // the commands B was called for
        std::vector<std::string> rows;  // keys of the rows B was called for
        int current;                    // name number
    };
    const std::vector<Case> cases = {
        {"<F5><F6><Esc>", true, 0, kit::cmd::kQuit, {180, 199}, {"A01", "A01"}, 1},
        {"<F5><Esc>", false, 0, kit::cmd::kQuit, {}, {}, 1},
        {"<F5><F5><Esc>", true, kit::cmd::kDown, kit::cmd::kQuit, {180, 180}, {"A01", "A02"}, 3},
        {"<F5><Down>", true, kit::cmd::kQuit, kit::cmd::kQuit, {180}, {"A01"}, 1},
        {"<F6><Esc>", true, 205, 205, {199}, {"A01"}, 1},
        {"<F7><Esc>", true, kit::cmd::kDown, 200, {}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys + (c.with_b ? " with B" : ""));
        NamesBrowser browser({10, 5, 30, 9}, block_, record_);
        std::vector<int> calls;
        std::vector<std::string> keys;
        if (c.with_b) {
            browser.Settings().row_proc_b = [&](std::int32_t reference, const BrowserRow& row,
                                                RecordBrowser& owner) {
                EXPECT_EQ(reference, owner.CurrentReference());
                EXPECT_EQ(row.reference, reference);
                keys.push_back(row.key);
                calls.push_back(owner.LastCommand());
                // With 0 the command stays as it was, and the loop goes on to the next key.
                if (c.leaves != 0) owner.SetLastCommand(c.leaves);
            };
        }
        EXPECT_EQ(Process(browser, c.keys), c.command);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(keys, c.rows);
        EXPECT_EQ(browser.CurrentReference(), Reference(c.current));
    }
}

// The browser skips records the filter refuses both when filling and when moving, so one Down from
// A02 reaches A04 and the fifth row stays blank.
TEST_F(RecordBrowserTest, KeyFilterLeavesRecordsOut) {
    AddNames(9);
    NamesBrowser browser({10, 5, 30, 9}, block_, record_);
    browser.Settings().key_filter = [](std::int32_t, const std::string& key) {
        // Looks at the last digit only, which is the third character of names like "A04".
        return (key[2] - '0') % 2 == 0;
    };
    EXPECT_EQ(Process(browser, "<Down><Esc>"), kit::cmd::kQuit);
    EXPECT_EQ(RowsShown(5), (std::vector<std::string>{"A02", "A04", "A06", "A08", "   "}));
    EXPECT_EQ(browser.CurrentReference(), Reference(4));
}

// Whether the new A04 appears depends only on the answer of the check, since the file has changed
// in both cases. After an answer of true the rows are filled and the check is asked again, hence
// two calls; the second must answer false so that the loop gets to the Esc key.
TEST_F(RecordBrowserTest, RefreshCheckForcesTheRowsToBeFilledAgain) {
    AddNames(3);
    for (const bool refresh : {false, true}) {
        SCOPED_TRACE(refresh);
        video::ResetForTests();
        NamesBrowser browser({10, 5, 30, 9}, block_, record_);
        int asked = 0;
        // Another node adds a record after the first drawing.
        browser.Settings().refresh_check = [&] {
            if (++asked != 1) return false;
            AddName("A04");
            return refresh;
        };
        EXPECT_EQ(Process(browser, "<Esc>"), kit::cmd::kQuit);
        EXPECT_EQ(asked, refresh ? 2 : 1);
        EXPECT_EQ(RowsShown(4), (std::vector<std::string>{"A01", "A02", "A03",
                                                          refresh ? "A04" : "   "}));
        // Takes A04 out of the index and of the list so the next case starts with three names. The
        // record itself stays in the file, but the browser reads through the index and does not
        // meet it.
        isam::BTDeleteKey(block_, 1, references_.back(), "A04");
        ASSERT_TRUE(isam::IsamOK);
        references_.pop_back();
    }
}

// Leaving the window scrolls by the vertical step, while the current record still moves by one.
// With step 3, the fifth Down goes to A06 and the top moves from A01 to A04; by pages, A06 itself
// comes to the top. Upwards, two pages lead to A09 and Up gives A08 with A06 on top. Three more
// reach A05, where the top moves on to A03.
TEST_F(RecordBrowserTest, UpAndDownAtTheEdgesScrollByTheVerticalStepOrAPage) {
    AddNames(20);
    struct Case {
        int step;
        bool page;
        std::string keys;
        int first_shown, current;
    };
    const std::vector<Case> cases = {
        {1, false, Repeat("<Down>", 5), 2, 6},
        {3, false, Repeat("<Down>", 5), 4, 6},
        {3, true, Repeat("<Down>", 5), 6, 6},
        {3, false, "<PgDn><PgDn><Up>", 6, 8},
        {3, false, "<PgDn><PgDn><Up><Up><Up><Up>", 3, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys + " step " + std::to_string(c.step) + (c.page ? " pages" : ""));
        video::ResetForTests();
        NamesBrowser browser({10, 5, 30, 9}, block_, record_);
        browser.Settings().vertical_step = static_cast<std::uint8_t>(c.step);
        if (c.page) browser.BrowserOptionsOn(browser_option::kPageAtEdges);
        EXPECT_EQ(Process(browser, c.keys + "<Esc>"), kit::cmd::kQuit);
        EXPECT_EQ(video::ReadText(10, 5, 3), Name(c.first_shown));
        EXPECT_EQ(browser.CurrentReference(), Reference(c.current));
    }
}

// The handler receives the browser's help index, which is 0 until the owner sets one. The setting
// is read when help is asked for, so it can change between two runs of the same browser.
TEST_F(RecordBrowserTest, HelpShowsTheBrowsersTopic) {
    AddNames(1);
    std::vector<int> topics;
    BrowserCommands().SetHelpHandler([&](int topic) { topics.push_back(topic); });
    NamesBrowser browser({10, 5, 30, 9}, block_, record_);
    EXPECT_EQ(Process(browser, "<F1><Esc>"), kit::cmd::kQuit);
    browser.Settings().help_index = 22;
    EXPECT_EQ(Process(browser, "<F1><Esc>"), kit::cmd::kQuit);
    EXPECT_EQ(topics, (std::vector<int>{0, 22}));
}

// The window must hold at least one whole record, here two lines. A bottom at row 5 leaves one
// line and a limit of one screen row does the same, while a bottom at row 6 is just enough.
TEST_F(RecordBrowserTest, ConstructionFailsOnALowWindowOrAFileBlockWithoutIndex) {
    AddNames(3);
    isam::IsamFileBlock* bare = nullptr;
    // A file block with no index cannot be browsed, since the rows are found through a key.
    isam::BTCreateFileBlock("C:\\BARE", sizeof(NameRecord), 0, isam::IsamKeyDescr{});
    ASSERT_TRUE(isam::IsamOK);
    isam::BTOpenFileBlock(bare, "C:\\BARE", false, false, false, false);
    ASSERT_TRUE(isam::IsamOK);
    struct Case {
        bool indexed;
        int bottom, screen_rows;
        std::uint16_t error;
    };
    for (const Case& c : {Case{true, 5, 0, browser_error::kWindowTooLow},
                          Case{true, 9, 1, browser_error::kWindowTooLow},
                          Case{false, 9, 0, browser_error::kNoIndex},
                          Case{true, 6, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.bottom) + " " + std::to_string(c.screen_rows));
        video::ResetForTests();
        WideBrowser browser({10, 5, 29, c.bottom}, c.indexed ? block_ : bare, record_, 0,
                            c.screen_rows);
        // A constructor failure is kept in the object. Process then returns the error command
        // without running the loop, and LastError gives the same code.
        EXPECT_EQ(browser.InitError(), c.error);
        EXPECT_EQ(Process(browser, "<Esc>"), c.error == 0 ? kit::cmd::kQuit : kit::cmd::kError);
        EXPECT_EQ(browser.LastError(), c.error);
        // A failed browser never opens its window.
        EXPECT_EQ(video::ReadText(10, 5, 3), c.error == 0 ? "A01" : "   ");
    }
}

}  // namespace
}  // namespace ormb::maint
