/*
 * These tests run two console wait programs, and the helpers under them, against a virtual clock,
 * a scripted keyboard and a recorded screen. Run sets the clock and the keys, notes the starting
 * tick, clears the recorded frames and then calls the program through rt::RunProgram.
 * FrameRecorder adds a copy of the screen to the fixture's vector at each flush, so a test can
 * check texts that were overwritten later. Clock, keyboard and video are global state, so Reset
 * must come before each run that counts rows from the top of a blank screen.
 */
#include "utils/wait_utils.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/exit_chain.h"
#include "platform/video/video.h"

namespace ormb::utils {
namespace {

// Both programs leave copies of this key in the keyboard buffer when Ctrl-C ends them: three from
// WaitMain and seven from HoldtilMain.
constexpr kbd::KeyCode kCtrlC = 0x2E03;
constexpr std::string_view kStopHint =
    "Press <Ctrl> <C> to stop batch file, <ENTER> to continue...";

using Rows = std::array<std::string, video::kRows>;

// Keeps what the screen showed at each flush (each keyboard poll flushes).
class FrameRecorder : public video::Backend {
public:
    // The vector belongs to the fixture and is held by reference, so it must outlive this backend.
    // The rows get their full width here because WriteCells stores by index and never grows a
    // string.
    explicit FrameRecorder(std::vector<Rows>& frames) : frames_(frames) {
        for (auto& row : shown_) row.assign(video::kColumns, ' ');
    }
    // Screen positions start at 1 and the arrays at 0, so a cell at x 1, y 4 lands in
    // shown_[3][0]. Nothing is checked against the edges: the cells must fit between x and the
    // last column.
    void WriteCells(int x, int y, std::span<const video::Cell> cells) override {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            shown_[static_cast<std::size_t>(y - 1)][static_cast<std::size_t>(x - 1) + i] =
                static_cast<char>(cells[i].ch);
        }
    }
    void PlaceCursor(int, int, video::CursorShape) override {}
    void Send() override {
        // A frame holds trimmed rows, so tests can compare them with plain texts. shown_ itself
        // keeps its full width for the next write.
        Rows rows;
        for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = Trimmed(shown_[y]);
        frames_.push_back(rows);
    }
    void Bell() override {}

    static std::string Trimmed(std::string row) {
        // On a blank row find_last_not_of answers npos, and npos + 1 wraps to 0, so the whole row
        // is erased and the result is an empty string.
        row.erase(row.find_last_not_of(' ') + 1);
        return row;
    }

private:
    std::vector<Rows>& frames_;
    Rows shown_;
};

// The tick count starts again at 0 at midnight. A smaller end value therefore means one midnight
// was crossed: from 10 ticks before the end of the day to tick 9 gives 19. Spans of a whole day or
// more cannot be told apart from shorter ones.
std::uint32_t TicksBetween(std::uint32_t from, std::uint32_t to) {
    return to >= from ? to - from : to + clock::kTicksPerDay - from;
}

class WaitProgramTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override {
        // The virtual clock is global, so it is put back here to keep it from reaching tests that
        // run later in the same process.
        clock::UseRealClock();
        kbd::ResetForTests();
        video::ResetForTests();
    }

    // A blank headless screen that records its frames, and an empty keyboard.
    void Reset() {
        video::ResetForTests();
        kbd::ResetForTests();
        video::UseBackend(std::make_unique<FrameRecorder>(frames_));
    }

    // Runs the program from `moment` with `keys` scripted; answers the exit code.
    int Run(void (*program)(), const std::vector<std::string>& argv, const std::string& moment,
            const std::string& keys = "") {
        // EXPECT is used because ASSERT needs a function that returns void. A moment that cannot
        // be set is reported, and the run goes on.
        EXPECT_TRUE(clock::UseVirtualClock(moment)) << moment;
        kbd::UseKeyScript(keys);
        // The tick is read after the virtual clock is set, as a count taken from the real clock
        // would make TicksWaited meaningless. The frames are cleared last, so that Shown sees
        // nothing from before the program.
        start_tick_ = clock::BiosTicks();
        frames_.clear();
        return rt::RunProgram(argv, program);
    }
    std::uint32_t TicksWaited() const { return TicksBetween(start_tick_, clock::BiosTicks()); }

    // Reads the screen as it stands now, whereas Shown looks back through the recorded frames.
    // Trailing blanks are dropped in both.
    static std::string Row(int y) {
        return FrameRecorder::Trimmed(video::ReadText(1, y, video::kColumns));
    }
    // The first `count` rows of the screen now.
    static std::vector<std::string> Screen(int count) {
        std::vector<std::string> rows;
        for (int y = 1; y <= count; ++y) rows.push_back(Row(y));
        return rows;
    }
    // The distinct texts row `y` showed during the run, in order.
    std::vector<std::string> Shown(int y) const {
        std::vector<std::string> texts;
        for (const auto& frame : frames_) {
            const std::string& text = frame[static_cast<std::size_t>(y - 1)];
            if (!text.empty() && (texts.empty() || texts.back() != text)) texts.push_back(text);
        }
        return texts;
    }
    // The keys left in the keyboard buffer.
    static std::vector<kbd::KeyCode> BufferedKeys() {
        std::vector<kbd::KeyCode> left;
        kbd::KeyCode key = 0;
        while (kbd::PeekKey(key)) left.push_back(kbd::ReadKey());
        return left;
    }

    std::vector<Rows> frames_;
    std::uint32_t start_tick_ = 0;
};

// The expected values follow ms / 55 + 1 in whole numbers: 54 gives 0 + 1 = 1, 55 gives 1 + 1 = 2,
// and 1000 gives 18 + 1 = 19. By that rule 4,000,000 would give 72,728, which is where the limit
// shows.
TEST(WaitMillisecondsTest, WaitsWholeTicksFromTheCountRead) {
    struct Case {
        std::string moment;
        std::int32_t ms;
        std::uint32_t ticks;
    };
    const std::vector<Case> cases = {
        {"2026-12-21 12:00:00.00", 1000, 19},
        {"2026-12-21 12:00:00.03", 1000, 19},  // started inside a tick
        {"2026-12-21 12:00:00.00", 0, 1},
        {"2026-12-21 12:00:00.00", 54, 1},
        {"2026-12-21 12:00:00.00", 55, 2},
        {"2026-12-21 12:00:00.00", 110, 3},
        {"2026-12-21 12:00:00.00", 3600000, 65455},
        {"2026-12-21 12:00:00.00", 4000000, 65536},  // the count stops at 65,536 ticks
        {"2026-12-21 23:59:59.50", 1000, 19},        // across midnight
        {"2026-12-21 23:59:59.99", 3600000, 65455},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(clock::UseVirtualClock(c.moment));
        std::uint32_t start = clock::BiosTicks();
        WaitMilliseconds(c.ms);
        EXPECT_EQ(TicksBetween(start, clock::BiosTicks()), c.ticks) << c.moment << " " << c.ms;
    }
    // This test has no fixture and so no TearDown; it must give the real clock back itself.
    clock::UseRealClock();
}

// Leading blanks are accepted and trailing ones are not. Hexadecimal text may fill all 32 bits, so
// $FFFFFFFF is -1, while decimal text must fit the signed range. The lowest value is written as
// -2147483647 - 1 because C++ reads a minus sign and 2147483648 separately, and the latter does
// not fit 32 signed bits.
TEST(ValLongintTest, ConvertsAsTheRunTimeDoes) {
    struct Case {
        std::string text;
        bool ok;
        std::int32_t value;
    };
    const std::vector<Case> cases = {
        {"3", true, 3},
        {"  42", true, 42},
        {"+7", true, 7},
        {"-2", true, -2},
        {"$1F", true, 31},
        {"$ff", true, 255},
        {"-$10", true, -16},
        {"$FFFFFFFF", true, -1},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"$100000000", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"-", false, 0},
        {"$", false, 0},
        {"x", false, 0},
        {"3 ", false, 0},
        {"1e3", false, 0},
        {"$1G", false, 0},
    };
    for (const auto& c : cases) {
        // 99 is a marker that is no case's result: after a failed conversion it must still be
        // there, which shows that the output was left alone.
        std::int32_t value = 99;
        EXPECT_EQ(ValLongint(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 99) << c.text;
    }
}

// Zero and negative numbers still give one count and one wait of 19 ticks. Two arguments fall back
// to 5 seconds without a message, a missing one puts the usage above the hint, and an unreadable
// one puts the error below it.
TEST_F(WaitProgramTest, WaitShowsEachRemainingSecond) {
    struct Case {
        std::vector<std::string> argv;
        std::vector<std::string> messages;  // the lines under the banner
        std::vector<std::string> counts;
    };
    auto remaining = [](std::vector<std::string> numbers) {
        for (auto& n : numbers) n = "Time Remaining " + n + " seconds.";
        return numbers;
    };
    const std::string usage = "Usage WAIT! [Number of Seconds].  Default = 5 Seconds";
    const std::string invalid = "Invalid Parameter, Default 5 Seconds Used";
    const std::vector<Case> cases = {
        {{"WAIT", "3"}, {std::string(kStopHint)}, remaining({"3", "2", "1"})},
        {{"WAIT"}, {usage, std::string(kStopHint)}, remaining({"5", "4", "3", "2", "1"})},
        {{"WAIT", "0"}, {std::string(kStopHint)}, remaining({"0"})},
        {{"WAIT", "-2"}, {std::string(kStopHint)}, remaining({"-2"})},
        {{"WAIT", "x"}, {std::string(kStopHint), invalid}, remaining({"5", "4", "3", "2", "1"})},
        {{"WAIT", "$2"}, {std::string(kStopHint)}, remaining({"2", "1"})},
        {{"WAIT", "3", "4"}, {std::string(kStopHint)}, remaining({"5", "4", "3", "2", "1"})},
        {{"WAIT", "-2147483648"}, {std::string(kStopHint)}, remaining({"-2147483648"})},
    };
    for (const auto& c : cases) {
        Reset();
        const std::string args = c.argv.size() > 1 ? c.argv[1] : "";
        EXPECT_EQ(Run(WaitMain, c.argv, "2026-12-21 12:00:00.00"), 0) << args;
        std::vector<std::string> expected = {"WAIT Version 3.50"};
        expected.insert(expected.end(), c.messages.begin(), c.messages.end());
        expected.push_back("");
        // The count stands below the banner, the messages and one blank row. With one message,
        // expected holds 3 rows here and the count is on row 4; with two messages it is on row 5.
        const int count_row = static_cast<int>(expected.size()) + 1;
        // The last count stays on the screen when the program ends, so it belongs to the final
        // picture.
        expected.push_back(c.counts.back());
        expected.push_back("");
        EXPECT_EQ(Screen(count_row + 1), expected) << args;
        EXPECT_EQ(Shown(count_row), c.counts) << args;
        // Each count shown costs one wait of 19 ticks, so an argument of 3 takes 57.
        EXPECT_EQ(TicksWaited(), 19 * c.counts.size()) << args;
        EXPECT_EQ(video::WhereY(), count_row + 1) << args;
        EXPECT_TRUE(BufferedKeys().empty()) << args;
    }
}

// The text with 10 is 26 characters long and the one with 9 is 25. Without blanks after it, the
// shorter text would leave the old full stop in column 26 and the row would end in two.
TEST_F(WaitProgramTest, WaitWritesTheCountInWhiteOverTheLastOne) {
    EXPECT_EQ(Run(WaitMain, {"WAIT", "10"}, "2026-12-21 12:00:00.00"), 0);
    EXPECT_EQ(Shown(4).front(), "Time Remaining 10 seconds.");
    EXPECT_EQ(Shown(4).at(1), "Time Remaining 9 seconds.");  // the blanks wipe the old tail
    EXPECT_EQ(video::GetCell(1, 1).attr, 0x0E);
    EXPECT_EQ(video::GetCell(1, 4).attr, 0x0F);
}

// A key is acted on after the 19-tick wait of the count on show, so even an Enter that is ready at
// the start costs 19 ticks. Each wait takes one script entry: in a<Ctrl-C> the letter goes with
// the first count and Ctrl-C ends the second. Enter leaves nothing behind.
TEST_F(WaitProgramTest, WaitEndsEarlyOnEnterOrCtrlC) {
    struct Case {
        std::string keys;
        std::size_t counts_shown;
        std::vector<kbd::KeyCode> left;
    };
    const std::vector<Case> cases = {
        {"<Enter>", 1, {}},
        {"<Idle><Enter>", 2, {}},
        {"<Idle><Idle><Ctrl-C>", 3, {kCtrlC, kCtrlC, kCtrlC}},
        {"a<Ctrl-C>", 2, {kCtrlC, kCtrlC, kCtrlC}},  // another key is read and the wait goes on
        {"ab", 5, {}},
        // The stuffed keys come first, then the script's unread rest.
        {"<Ctrl-C>a", 1, {kCtrlC, kCtrlC, kCtrlC, kbd::KeyOfChar('a')}},
    };
    for (const auto& c : cases) {
        Reset();
        EXPECT_EQ(Run(WaitMain, {"WAIT"}, "2026-12-21 12:00:00.00", c.keys), 0) << c.keys;
        // Without an argument the usage line is shown too, which puts the count on row 5 instead
        // of row 4.
        EXPECT_EQ(Shown(5).size(), c.counts_shown) << c.keys;
        EXPECT_EQ(TicksWaited(), 19 * c.counts_shown) << c.keys;
        std::vector<kbd::KeyCode> left = BufferedKeys();
        EXPECT_EQ(left, c.left) << c.keys;
    }
}

// Three waits of 19 ticks make 57. Both moments lie less than 57 ticks before midnight, so an end
// count below 57 shows that the wait really crossed it.
TEST_F(WaitProgramTest, AWaitAcrossMidnightLastsTheSameTicks) {
    for (const std::string moment : {"2026-12-21 23:59:59.00", "2026-12-31 23:59:58.30"}) {
        Reset();
        EXPECT_EQ(Run(WaitMain, {"WAIT", "3"}, moment), 0) << moment;
        EXPECT_EQ(TicksWaited(), 57u) << moment;
        EXPECT_LT(clock::BiosTicks(), 57u) << moment;  // the count wrapped
    }
}

TEST_F(WaitProgramTest, BreakCheckingIsOnWhileWaitingAndRestoredAfter) {
    // Both starting states are tried, so a program that left break checking at a fixed value would
    // fail one half. WaitMain cannot read 12:05 as a number and waits its default 5 seconds; for
    // HoldtilMain it is a target five minutes ahead. Either way the program is still waiting when
    // Ctrl-Break arrives.
    for (auto program : {WaitMain, HoldtilMain}) {
        Reset();
        kbd::SetBreakChecking(false);
        // Ctrl-Break ends the program only while break checking is on.
        EXPECT_EQ(Run(program, {"PAUSE", "12:05"}, "2026-12-21 12:00:00.00", "<Ctrl-Break>"), 255);
        EXPECT_FALSE(kbd::BreakChecking());
        kbd::SetBreakChecking(true);
        EXPECT_EQ(Run(program, {"PAUSE", "12:00"}, "2026-12-21 12:00:00.00"), 0);
        EXPECT_TRUE(kbd::BreakChecking());
    }
}

TEST_F(WaitProgramTest, HoldtilWithoutATimeShowsItsUsage) {
    EXPECT_EQ(Run(HoldtilMain, {"HOLDTIL"}, "2026-12-21 12:00:00.00"), 0);
    EXPECT_EQ(Screen(4),
              (std::vector<std::string>{"HOLDTIL Version 3.50", "Usage HOLDTIL! HH:MM", "", ""}));
    EXPECT_EQ(video::WhereY(), 4);
    EXPECT_EQ(TicksWaited(), 0u);
}

// The target is compared within the current day: at 23:59:00 a target of 00:10 has passed, and the
// program does not wait for the next day. In these cases the line reads Current Time is, which
// differs from the text shown while waiting.
TEST_F(WaitProgramTest, HoldtilEndsAtOnceWhenTheTimeHasPassed) {
    struct Case {
        std::string moment, argument, now;
    };
    const std::vector<Case> cases = {
        {"2026-12-21 23:59:00.00", "00:10", "23:59:00"},
        {"2026-12-21 12:00:30.50", "12:00", "12:00:30"},
        {"2026-12-21 00:00:00.00", "ab:cd", "00:00:00"},  // no time at all reads as passed
        {"2026-12-21 08:00:00.00", "24:00", "08:00:00"},
        {"2026-12-21 08:00:00.00", "8:30", "08:00:00"},
        {"2026-12-21 08:00:00.00", "", "08:00:00"},
    };
    for (const auto& c : cases) {
        Reset();
        EXPECT_EQ(Run(HoldtilMain, {"HOLDTIL", c.argument}, c.moment), 0) << c.argument;
        // The expected hint is trimmed like the screen rows. With an empty argument it would
        // otherwise end in the blank after HOLDTIL and never match.
        EXPECT_EQ(Screen(4),
                  (std::vector<std::string>{
                      "HOLDTIL Version 3.50",
                      FrameRecorder::Trimmed(std::string(kStopHint) + "    HOLDTIL " + c.argument),
                      "Current Time is " + c.now, ""}))
            << c.argument;
        EXPECT_EQ(TicksWaited(), 0u) << c.argument;
        EXPECT_EQ(video::WhereY(), 4) << c.argument;
    }
}

// The time is written after each wait, so the first one shown is 12:00:51 and not 12:00:50. A wait
// of 19 ticks is a little longer than a second; over these ten waits the surplus stays under half
// a second, so no second is skipped.
TEST_F(WaitProgramTest, HoldtilShowsTheTimeUntilTheTarget) {
    EXPECT_EQ(Run(HoldtilMain, {"HOLDTIL", "12:01"}, "2026-12-21 12:00:50.00"), 0);
    std::vector<std::string> expected;
    for (const char* t : {"12:00:51", "12:00:52", "12:00:53", "12:00:54", "12:00:55", "12:00:56",
                          "12:00:57", "12:00:58", "12:00:59", "12:01:00"}) {
        expected.push_back(std::string("Current Time ") + t);
    }
    EXPECT_EQ(Shown(3), expected);
    EXPECT_EQ(TicksWaited(), 190u);  // ten waits of 19 ticks; the last one reached 12:01
    EXPECT_EQ(Row(4), "");
    EXPECT_EQ(video::WhereY(), 5);
    EXPECT_EQ(video::GetCell(1, 3).attr, 0x07);
    EXPECT_EQ(video::TextAttr(), 0x07);
    EXPECT_TRUE(BufferedKeys().empty());
}

// The target is an hour away, so these short waits can end only through a key. The tick counts are
// multiples of 19: two idle checks and then Enter make 3 x 19 = 57.
TEST_F(WaitProgramTest, HoldtilEndsEarlyOnEnterOrCtrlC) {
    struct Case {
        std::string keys;
        std::uint32_t ticks;
        std::vector<kbd::KeyCode> left;
    };
    // The parentheses matter: with braces this would be a list of two keys, 7 and kCtrlC, instead
    // of seven copies.
    const std::vector<kbd::KeyCode> seven(7, kCtrlC);
    const std::vector<Case> cases = {
        {"<Enter>", 19, {}},
        {"<Idle><Idle><Enter>", 57, {}},
        {"<Idle><Ctrl-C>", 38, seven},
        {"x<Ctrl-C>", 38, seven},
    };
    for (const auto& c : cases) {
        Reset();
        EXPECT_EQ(Run(HoldtilMain, {"HOLDTIL", "13:00"}, "2026-12-21 12:00:00.00", c.keys), 0)
            << c.keys;
        EXPECT_EQ(TicksWaited(), c.ticks) << c.keys;
        EXPECT_EQ(BufferedKeys(), c.left) << c.keys;
    }
}

TEST_F(WaitProgramTest, HoldtilKeepsItsLineAboveTheBottomRow) {
    // The cursor is moved after SetUp has reset the screen, and Run does not reset it again, so
    // the program starts on the bottom row and has to scroll to make room.
    video::GotoXY(1, video::kRows);
    EXPECT_EQ(Run(HoldtilMain, {"HOLDTIL", "12:00"}, "2026-12-21 11:59:57.00"), 0);
    const std::string hint = std::string(kStopHint) + "    HOLDTIL 12:00";
    // While it waits nothing scrolls: the hint stays on row 23, the time is written on row 24.
    ASSERT_FALSE(Shown(24).empty());
    for (const auto& frame : frames_) {
        // Frames count rows from 0, so frame[23] is row 24 and frame[22] is row 23. Frames from
        // before the first time line are passed over, as the hint may not have reached its place
        // yet.
        if (frame[23].starts_with("Current Time ")) {
            EXPECT_EQ(frame[22], hint);
        }
    }
    EXPECT_EQ(Shown(24).back(), "Current Time 12:00:00");
    // The last line break scrolls once more.
    EXPECT_EQ(Row(22), hint);
    EXPECT_EQ(Row(23), "Current Time 12:00:00");
    EXPECT_EQ(video::WhereY(), video::kRows);
}

}  // namespace
}  // namespace ormb::utils
