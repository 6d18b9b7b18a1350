/*
 * Checks the helpers against tables of inputs and expected results: path and number texts, old
 * dates and records, bit sets, directories on a mapped DOS drive, and progress bars. The bar tests
 * draw through the screen functions and read the result back from the video cells, so each starts
 * with video::ResetForTests. The cells and the colour mode outlive a test, and the tests that
 * switch the mode put the old one back at their end.
 */
#include "upgrade/utilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock/dates.h"
#include "platform/dos/dos.h"
#include "platform/video/video.h"
#include "tests/upgrade/drive_fixture.h"
#include "upgrade/old_record.h"
#include "upgrade/screens.h"

namespace ormb::upgrade {
namespace {

TEST(PathTexts, DirectoryPartAndBackslash) {
    // The cut is at the last backslash, so a name ending in one yields that directory itself, not
    // its parent. The root keeps its backslash because "C:" alone means the current directory of
    // the drive.
    const std::pair<const char*, const char*> parts[] = {
        {"C:\\OLD\\DATA\\", "C:\\OLD\\DATA"},
        {"C:\\OLD\\USERS.DAT", "C:\\OLD"},
        {"C:\\USERS.DAT", "C:\\"},
        {"C:USERS.DAT", "C:"},
        {"USERS.DAT", ""},
        {"\\DATA\\", "\\DATA"},
    };
    for (const auto& [name, part] : parts) EXPECT_EQ(DirectoryPart(name), part) << name;
    // Nothing is added after a colon or to an empty path: "C:" would turn into the root of the
    // drive, and "" into the root of the current one.
    const std::pair<const char*, const char*> joins[] = {
        {"C:\\OLD", "C:\\OLD\\"}, {"C:\\", "C:\\"}, {"C:", "C:"}, {"", ""}};
    for (const auto& [path, joined] : joins) EXPECT_EQ(WithBackslash(path), joined) << path;
    EXPECT_EQ(DosName("MSGINFO.DAT "), "MSGINFO.DAT");
    EXPECT_EQ(DosName("   "), "");
}

TEST(Numbers, ThousandsAndReals) {
    const std::pair<std::int64_t, const char*> thousands[] = {{0, "0"},
                                                              {999, "999"},
                                                              {1000, "1,000"},
                                                              {997479, "997,479"},
                                                              {1234567, "1,234,567"},
                                                              {2147483647, "2,147,483,647"}};
    for (const auto& [value, text] : thousands) EXPECT_EQ(FormatThousands(value), text);

    struct Real {
        std::vector<std::uint8_t> bytes;
        std::int32_t value;
    };
    // The first byte is a power of two, 0x81 standing for 1, so 0x8B scales by 1024. The last
    // bytes 0x40, 0x1A give the fraction 1.205078125, and 1024 times that is 1234; the top bit of
    // the last byte is the sign. A zero first byte means 0 whatever follows, and a value too large
    // stops at the 32-bit maximum.
    const Real reals[] = {
        {{0x81, 0, 0, 0, 0, 0}, 1},           {{0x8B, 0, 0, 0, 0x40, 0x1A}, 1234},
        {{0x8B, 0, 0, 0, 0x40, 0x9A}, -1234}, {{0x80, 0, 0, 0, 0, 0}, 0},  // 0.5 is cut
        {{0x00, 1, 2, 3, 4, 5}, 0},           {{0xFF, 0, 0, 0, 0, 0}, 2147483647},
    };
    for (const Real& r : reals) EXPECT_EQ(OldRecord(r.bytes).RealAsLong(0), r.value);
}

TEST(Numbers, OldDates) {
    // Days from 1 January 1600 to 1 January 1900: 300 * 365 = 109500, plus 73 leap days (75 years
    // divisible by four, less 1700 and 1800).
    const std::int32_t y1900 = 109573;
    EXPECT_EQ(DayFrom1600(y1900), 0);
    // 65534 is the last day number accepted; one more gives kNoDate, as does a day before 1900.
    EXPECT_EQ(DayFrom1600(y1900 + 65534), 65534);
    EXPECT_EQ(DayFrom1600(y1900 + 65535), clock::kNoDate);
    EXPECT_EQ(DayFrom1600(y1900 - 1), clock::kNoDate);
    EXPECT_EQ(DayFrom1600(-1), clock::kNoDate);
    EXPECT_EQ(DayFromOldText("12/31/91"), clock::DayFromDate({1991, 12, 31}));
    EXPECT_EQ(DayFromOldText("13/01/91"), clock::kNoDate);
    // 9 * 3600 + 15 * 60 = 33300. An hour out of range gives 0 rather than an error value.
    EXPECT_EQ(SecondsFromOldText("09:15"), 33300);
    EXPECT_EQ(SecondsFromOldText("25:00"), 0);
}

TEST(OldRecords, StringsEndWithTheRecord) {
    // Two strings with a length byte first. The second claims 9 characters but only one is left,
    // so reading stops at the record's end; Word(5) likewise finds one byte and takes the missing
    // high byte as 0.
    const OldRecord r(std::vector<std::uint8_t>{3, 'a', 'b', 'c', 9, 'x'});
    EXPECT_EQ(r.Str(0, 10), "abc");
    EXPECT_EQ(r.Str(0, 2), "ab");
    EXPECT_EQ(r.Str(4, 10), "x");
    EXPECT_EQ(r.Str(6, 10), "");
    EXPECT_EQ(r.Word(5), 'x');
    EXPECT_EQ(r.Long(100), 0);
}

TEST(BitSets, WholeBytesAndSingleBits) {
    config::AccessSet set;
    // The count is rounded up to whole bytes: 26 bits fill bytes 0 to 3, so bits 26 to 31 are set
    // too.
    SetAllBits(set, 26);
    EXPECT_EQ(set.bytes[3], 0xFF);
    EXPECT_EQ(set.bytes[4], 0x00);
    SetAllBits(set, 5000);
    EXPECT_EQ(set.bytes[125], 0xFF);
    config::AccessSet bits;
    // Unlike SetAllBits, SetMaskBit stops at 999: 1000 and 1007 lie in byte 125, which exists, yet
    // stay clear.
    for (long n : {-1L, 0L, 999L, 1000L, 1007L}) SetMaskBit(bits, n);
    EXPECT_TRUE(bits.Test(0));
    EXPECT_TRUE(bits.Test(999));
    EXPECT_FALSE(bits.Test(1000));
    EXPECT_FALSE(bits.Test(1007));
}

class DirectoryTest : public testing::DriveFixture {};

TEST_F(DirectoryTest, ForceDirectoriesKeepsTheCurrentDirectory) {
    EXPECT_TRUE(ForceDirectories("C:\\NEW\\A\\B\\C"));
    EXPECT_TRUE(std::filesystem::is_directory(Host("NEW/A/B/C")));
    // Directories that already exist count as success.
    EXPECT_TRUE(ForceDirectories("C:\\NEW\\A\\B\\C"));
    EXPECT_TRUE(DirectoryExists("C:\\NEW\\A"));
    EXPECT_FALSE(DirectoryExists("C:\\NEW\\Z"));
    EXPECT_EQ(CurrentDirectory(), "C:\\NEW\\");
    // A plain file in the middle of the path makes the call fail.
    WriteHost(Host("FILE"), "x");
    EXPECT_FALSE(ForceDirectories("C:\\FILE\\SUB"));
    EXPECT_TRUE(IsPlainFile("C:\\FILE"));
    EXPECT_FALSE(IsPlainFile("C:\\NEW"));
    EXPECT_FALSE(IsPlainFile(""));
}

TEST(ProgressBars, CellsAndPercent) {
    video::ResetForTests();
    struct Case {
        std::int32_t done, total;
        int cells;
        const char* percent;
    };
    // A bar has 40 cells. 1 of 40 is 2.5%, rounded up to 3%; 5 of 3 shows 167% while the bar stops
    // at 40 cells. With nothing done, or a total of 0, the percentage stays blank.
    const Case cases[] = {{0, 0, 0, "    "},  {0, 10, 0, "    "}, {1, 40, 1, " 3% "},
                          {1, 2, 20, "50% "}, {3, 3, 40, "100%"}, {5, 3, 40, "167%"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.done);
        DrawProgressFrame();
        DrawProgressBar(21, c.done, c.total);
        const std::string bar = video::ReadText(32, 21, 40);
        EXPECT_EQ(bar, std::string(static_cast<std::size_t>(c.cells), '\xB2') +
                           std::string(static_cast<std::size_t>(40 - c.cells), '\xB0'));
        EXPECT_EQ(video::ReadText(73, 21, 4), c.percent);
    }
}

// One progress after another shows at each step what a progress drawn on a fresh frame shows:
// bars that shrink, a percentage that changes within the same cells, a shorter item name, and
// the same progress again after the frame was drawn anew.
TEST(ProgressBars, EachStepShowsItsProgressWhole) {
    video::ResetForTests();
    const bool colour = kit::ColourMode();
    // The loop below uses EXPECT, not ASSERT, so a failed step still reaches the line that
    // restores the mode.
    kit::SetColourMode(true);
    struct Step {
        const char* item;
        std::int32_t done, total, overall_done, overall_total;
        bool new_frame;
    };
    // "Users" must erase the last three letters of "Messages". From 1/40 to 1/25 the percentage
    // goes from 3% to 4% while the bar's exact length only grows from 1 to 1.6 cells. At 0/0 the
    // old bar and percentage must vanish, with and without a new frame.
    const Step steps[] = {{"Messages", 1, 2, 1, 10, true},  {"Messages", 2, 2, 1, 10, false},
                          {"Users", 1, 40, 6, 10, false},   {"Users", 1, 25, 6, 10, false},
                          {"Users", 0, 0, 6, 10, false},    {"Users", 0, 0, 6, 10, true},
                          {"", 5, 3, 0, 10, false},         {"Files", 2, 2, 10, 10, false}};
    // The characters and attributes from the item name to the percentages.
    const auto shown = [] {
        std::vector<video::Cell> cells;
        for (int y : {21, 22}) {
            for (int x = 18; x <= 76; ++x) cells.push_back(video::GetCell(x, y));
        }
        return cells;
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.item) + " " + std::to_string(step.done));
        if (step.new_frame) DrawProgressFrame();
        ShowProgress(step.item, step.done, step.total, step.overall_done, step.overall_total);
        // Copied before the reset wipes the screen. The next step then draws over the fresh
        // picture, so one mismatch doesn't carry into later steps.
        const std::vector<video::Cell> stepped = shown();
        video::ResetForTests();
        DrawProgressFrame();
        ShowProgress(step.item, step.done, step.total, step.overall_done, step.overall_total);
        EXPECT_EQ(stepped, shown());
    }
    kit::SetColourMode(colour);
}

// The frame and its texts in the frame's colour; both bars, empty and filled cells and the
// percentage, in the bars' colour.
TEST(ProgressBars, ColoursOfFrameAndBars) {
    video::ResetForTests();
    const bool colour = kit::ColourMode();
    kit::SetColourMode(true);
    DrawProgressFrame();
    // The empty bars have their colour from the frame drawing on, before any progress is shown.
    EXPECT_EQ(video::GetCell(32, 21).attr, 0x0A);
    EXPECT_EQ(video::GetCell(71, 22).attr, 0x0A);
    ShowProgress("Users", 1, 2, 1, 10);
    const std::pair<int, int> frame_cells[] = {{4, 20}, {6, 21}, {6, 22}, {18, 21}};
    for (const auto& [x, y] : frame_cells) EXPECT_EQ(video::GetCell(x, y).attr, 0x07) << x << y;
    // Both sides of each boundary: 1 of 2 fills columns 32 to 51, so 52 is the first empty cell; 1
    // of 10 fills 32 to 35, so 36 is. Column 71 ends the bars and 73 starts the percentage.
    const std::pair<int, int> bar_cells[] = {{32, 21}, {51, 21}, {52, 21}, {71, 21},
                                             {32, 22}, {36, 22}, {71, 22}, {73, 21}};
    for (const auto& [x, y] : bar_cells) EXPECT_EQ(video::GetCell(x, y).attr, 0x0A) << x << y;
    kit::SetColourMode(colour);
}

}  // namespace
}  // namespace ormb::upgrade
