/*
 * Tests how text with @-codes becomes what the caller receives and what the local screen shows.
 * Pure functions come first: colour sequences and the parsing of colours and positions.
 * ExpandAtCodes is then run in a started door with known caller values, and finally WriteOut is
 * sent through the caller device, with a recorded line on one side and the emulated screen on the
 * other. Colour, line and capture settings are globals, so the fixtures set them up before each
 * test and unhook the line and standard output after it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "door/call_state.h"
#include "door/caller_output.h"
#include "door/local_ansi.h"
#include "doorlib/config_readers.h"
#include "doorlib/door_data.h"
#include "doorlib/node_info.h"
#include "doorlib/text_utils.h"
#include "platform/clock/clock.h"
#include "platform/clock/dates.h"
#include "platform/video/video.h"
#include "tests/doorlib/installation_fixture.h"

namespace ormb::door {
namespace {

// Escape and a left bracket, which open each ANSI sequence expected below.
const std::string kEsc = "\x1B[";

// What reaches the caller's line.
class RecordedLine : public CallerLine {
public:
    void SendChar(char ch) override { sent += ch; }
    void SendString(std::string_view text) override { sent += text; }
    std::string sent;
};

// ColourToAnsi sends only what differs from the last colour and then stores the new one in it. A
// last colour of 255 stands for none known, so everything is sent.
TEST(ColourCodes, SequencesFromTheLastColour) {
    struct Case {
        std::uint8_t last;
        std::uint8_t attr;
        std::string sequence;
    };
    // Screen and ANSI number the colours differently: blue is 1 on the screen and 4 in ANSI, so
    // 0x1F gives 44;37. Brightness can be added by 1 alone, but going from 0x0F to 0x07 needs a
    // reset, after which both colours have to be sent again.
    const std::vector<Case> cases = {
        {255, 0x0E, kEsc + "0;1;40;33m"},
        {255, 0x07, kEsc + "0;40;37m"},
        {255, 0x1F, kEsc + "0;1;44;37m"},
        {0x07, 0x07, ""},
        {0x07, 0x87, ""},  // blink is not sent
        {0x07, 0x0F, kEsc + "1m"},
        {0x0F, 0x07, kEsc + "0;40;37m"},
        {0x07, 0x17, kEsc + "44m"},
        {0x1E, 0x1F, kEsc + "37m"},
        {0x00, 0x0E, kEsc + "1;33m"},
        {0x4E, 0x1B, kEsc + "44;36m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.last) + " to " + std::to_string(c.attr));
        std::uint8_t last = c.last;
        EXPECT_EQ(ColourToAnsi(c.attr, last), c.sequence);
        // Holds for 0x87 as well: the blink bit is remembered although no sequence was sent for
        // it.
        EXPECT_EQ(last, c.attr);
    }
}

TEST(ColourCodes, HexColoursAndPositions) {
    struct Hex {
        std::string code;
        bool valid;
        std::uint8_t attr;
    };
    // Exactly two digits with upper-case letters are accepted. ExpandAtCodes takes @0e@ all the
    // same, so lower case is a matter for the caller of HexColour.
    for (const auto& c : std::vector<Hex>{{"0E", true, 0x0E},
                                          {"F0", true, 0xF0},
                                          {"0e", false, 0},
                                          {"E", false, 0},
                                          {"0E0", false, 0},
                                          {"G1", false, 0},
                                          {"  ", false, 0}}) {
        SCOPED_TRACE(c.code);
        std::uint8_t attr = 0;
        EXPECT_EQ(HexColour(c.code, attr), c.valid);
        if (c.valid) {
            EXPECT_EQ(attr, c.attr);
        }
    }
    struct Position {
        std::string code;
        bool valid;
        std::uint8_t row, column;
    };
    // The row comes before the column. Only two digits of the column count, so "5,123" means
    // column 12, but a letter among them, as in "5,1a", makes the code invalid.
    for (const auto& c : std::vector<Position>{{"5,12", true, 5, 12},
                                               {"24,1", true, 24, 1},
                                               {"5,123", true, 5, 12},
                                               {",5", false, 0, 0},
                                               {"5,", false, 0, 0},
                                               {"a,5", false, 0, 0},
                                               {"5,a", false, 0, 0},
                                               {"5,1a", false, 0, 0},
                                               {"CLS", false, 0, 0}}) {
        SCOPED_TRACE(c.code);
        std::uint8_t row = 0, column = 0;
        EXPECT_EQ(ParsePosition(c.code, row, column), c.valid);
        if (c.valid) {
            EXPECT_EQ(row, c.row);
            EXPECT_EQ(column, c.column);
        }
    }
}

// A started door (node 2 of ten, the installation's) whose caller and call are known.
class CallerOutput : public doorlib::testing::Installation {
protected:
    void SetUp() override {
        Installation::SetUp();
        InitAnsiUnit();
        InitCallerOutputUnit();
        LocalMode = false;
        TimeAdjustment = 0;
        SubstituteText.clear();
        // Puts the recorder in place of the caller's line; TearDown has to take it out again
        // because line_ goes away with the fixture.
        SetCallerLine(&line_);
    }

    void TearDown() override {
        SetCallerLine(nullptr);
        SetStandardOutput(nullptr);
        Installation::TearDown();
    }

    // The caller John Smith with known values, the call started 17 minutes ago and ending in
    // 30.
    static void SetUpCall() {
        // The record is filled in as a structure and then copied over the raw bytes of
        // CurrentUser.
        doorlib::UserRecord user{};
        user.name = "JOHN SMITH";
        user.city = "SPRINGFIELD";
        user.profile = "NEWUSER";
        user.alias = "JS";
        user.postal_code = "12345";
        // Selects entry 1 of ProtocolNames, set to Zmodem below, as the value of @PROTOCOL@.
        user.settings[3] = 1;
        // 20480 bytes are 20 kilobytes, so with the daily limit of 100 set below @KBLEFT@ gives
        // 80.
        user.bytes_today = 20480;
        user.calls = 42;
        user.account_balance = -7;
        user.expiration_day = static_cast<std::uint16_t>(clock::Today() + 10);
        user.birth_day = clock::DayFromDate({1960, 7, 1});
        user.last_call_day = clock::DayFromDate({2026, 2, 1});
        // That is 13:05:09; the seconds do not appear in @LASTON@.
        user.last_call_time = 13 * 3600 + 5 * 60 + 9;
        std::memcpy(doorlib::CurrentUser.data(), &user, sizeof user);
        doorlib::CurrentProfile = config::SecLevelRecord{};
        doorlib::CurrentProfile.max_daily_download_k = 100;
        doorlib::CurrentProfile.max_ratio = 5;
        doorlib::CurrentConference.name = "MAIN BOARD";
        doorlib::NodeRecord0.system.total_calls = 1234;
        doorlib::ProtocolNames[1] = "Zmodem";
        auto& node = doorlib::OwnNodeRecord.node;
        const std::int32_t now = clock::SecondsOfDay();
        node.call_start_day = clock::Today();
        node.call_start_time = now - 17 * 60;
        node.call_end_day = clock::Today();
        // The extra 30 seconds keep @LEFT@ at 30 even if a few seconds go by before it is
        // expanded.
        node.call_end_time = now + 30 * 60 + 30;
        node.line_speed = 9600;
        node.caller_name = "PREVIOUS ONE";
        doorlib::ConfigRecord->version = "3.50";
        doorlib::ConfigRecord->date_format = "mm/dd/yy";
        doorlib::ConfigRecord->time_format = "hh:mm";
    }

    void InCall(const std::function<void()>& body) {
        EXPECT_EQ(RunDoor("C:\\BBS", false, false,
                          [&] {
                              // Done after start-up, so nothing the door loads while starting can
                              // replace these values.
                              SetUpCall();
                              body();
                          }),
                  0)
            << LastLoggedError("BBS");
    }

    RecordedLine line_;
};

TEST_F(CallerOutput, ExpandedCodes) {
    struct Case {
        std::string line;
        // When true, colour and screen codes such as @0E@ and @CLS@ stay in the text for a later
        // stage to act on.
        bool keep;
        // When true, colour codes are taken out instead of being turned into sequences.
        bool drop;
        std::string expanded;
    };
    // Unknown codes stay as text, and an @ that opens no code is plain: "@@NODE3@" keeps the first
    // and reads the code from the second. Node 11 is beyond the ten installed and gives nothing.
    // Results end at 255 characters, and a sequence is never split: 252 letters plus the 12
    // characters for @0E@ would make 264, so the sequence is left out whole.
    const std::vector<Case> cases = {
        {"Hello @USER@!", true, false, "Hello JOHN SMITH!"},
        {"@FIRST@ of @FROM@", true, false, "John of SPRINGFIELD"},
        {"@ALIAS@ @ZIP@ @SEC@ @CALLS@ @ACCBAL@", true, false, "JS 12345 NEWUSER 42 -7"},
        {"@BAUD@ @PREVON@ @TCALLS@ @PROTOCOL@", true, false, "9600 PREVIOUS ONE 1234 Zmodem"},
        {"@CONF@ @MAXRATIO@ @DLKLIMIT@ @MAXDK@", true, false, "MAIN BOARD 5 100 100"},
        {"@KBLEFT@ kilobytes", true, false, "80 kilobytes"},
        {"@SYSOP@", true, false, "John Doe"},
        {"@LEFT@ @TIMEON@", true, false, "30 17"},
        {"@DATE@ @TIME@", true, false, "03/04/26 12:34"},
        {"@BDATE@ @LASTON@ @EXPDAYS@", true, false, "07/01/60 02/01/26 13:05 10"},
        {"@VER@", true, false, "3.50M"},
        {"@NODE@", true, false, "2"},
        {"@NODE3@ and @NODE11@", true, false, "Waiting for calls. and "},
        {"@NODE@3@", true, false, "23@"},
        {"@@NODE3@", true, false, "@Waiting for calls."},
        {"a@BELL@b", true, false,
         "a\x07"
         "b"},
        {"@CLS@x", true, false, "@CLS@x"},
        {"@CLS@x", false, false, "x"},
        {"@PAUSE@@NOPAUSE@@STOP@@NOSTOP@@SUB@", true, false, ""},
        {"@0E@x@0E@y@1F@", false, false, kEsc + "0;1;40;33mxy" + kEsc + "44;37m"},
        {"@0E@x", false, true, "x"},
        {"@0E@x", true, false, "@0E@x"},
        {"@0e@x", false, false, kEsc + "0;1;40;33mx"},
        {"@UNKNOWN@", true, false, "@UNKNOWN@"},
        {"@TOOLONGNAME@", true, false, "@TOOLONGNAME@"},
        {"50% @ noon", true, false, "50% @ noon"},
        {"@@", true, false, "@@"},
        {std::string(300, 'x'), true, false, std::string(255, 'x')},
        {std::string(252, 'x') + "@0E@", false, false, std::string(252, 'x')},
    };
    InCall([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.line.substr(0, 40));
            // The last colour is not carried from one call to the next: "@0e@x" gets the full
            // sequence although earlier cases had already set the same colour.
            EXPECT_EQ(ExpandAtCodes(c.line, c.keep, c.drop), c.expanded);
        }
        // Numbers 0 and 62 give an empty text and not an error.
        EXPECT_EQ(AtCodeValue(0, true), "");
        EXPECT_EQ(AtCodeValue(62, true), "");
    });
}

// Times follow the configured country format; a new installation's "HH:mmte" counts the hours
// of 12 with am or pm.
TEST_F(CallerOutput, TimesFollowTheConfiguredTimeFormat) {
    // In these formats HH counts 12 hours and hh counts 24, so 13:05 becomes 01:05 or stays 13:05.
    // The ending t gives one letter and te gives two.
    const struct {
        const char *format, *time, *last_on;
    } cases[] = {{"HH:mmte", "12:34pm", "02/01/26 01:05pm"},
                 {"HH:mmt", "12:34p", "02/01/26 01:05p"},
                 {"hh:mm", "12:34", "02/01/26 13:05"}};
    InCall([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.format);
            // Changed while the door runs, so the format has to be read at each expansion and not
            // kept from start-up.
            doorlib::ConfigRecord->time_format = c.format;
            EXPECT_EQ(ExpandAtCodes("@TIME@", true, false), c.time);
            EXPECT_EQ(ExpandAtCodes("@LASTON@", true, false), c.last_on);
        }
    });
}

TEST_F(CallerOutput, TimeAdjustmentCountsInTheMinutesLeft) {
    InCall([&] {
        // 30 minutes less 35 gives -5: the value may go below zero and is not held at 0.
        TimeAdjustment = -35;
        EXPECT_EQ(ExpandAtCodes("@LEFT@", true, false), "-5");
        TimeAdjustment = 0;
        // Ten minutes later 20 are left and 17 + 10 = 27 have been used.
        clock::AdvanceVirtual(10 * 60 * 1000);
        EXPECT_EQ(ExpandAtCodes("@LEFT@ @TIMEON@", true, false), "20 27");
    });
}

class Device : public CallerOutput {
protected:
    void SetUp() override {
        CallerOutput::SetUp();
        // Makes WriteOut go through the caller device. These tests need no started door, as they
        // use no values of the call.
        AssignCaller();
    }
};

TEST_F(Device, CodesGoToTheCallerAsSequencesAndActLocally) {
    struct Case {
        std::string what;
        std::string text;
        bool ansi_colours;
        bool local_mode;
        std::string sent;
        std::string shown;  // row 1
        int x, y;
        std::uint8_t colour;
    };
    // The device starts from colour 0x00, hence the short "1;33m" for @0E@. With colours off
    // nothing is sent, yet CurrentColour still changes. After "abc" the cursor is at column 4; two
    // steps left bring it to 2, and clearing from there leaves the a. In "@X@0E@" the @ after X
    // opens the next code.
    const std::vector<Case> cases = {
        {"colour", "A@0E@B", true, false, "A" + kEsc + "1;33mB", "AB", 3, 1, 0x0E},
        {"same colour twice", "@0E@A@0E@B", true, false, kEsc + "1;33mAB", "AB", 3, 1, 0x0E},
        {"colours off", "A@0E@B", false, false, "AB", "AB", 3, 1, 0x0E},
        {"position", "@5,12@x", true, false, kEsc + "5;12Hx", "", 13, 5, 0x00},
        {"clear", "ab@CLS@c", true, false,
         "ab" + kEsc + "H" + kEsc +
             "2J\x0C"
             "c",
         "c", 2, 1, 0},
        {"clear to line end", "abc@LEFT@@LEFT@@CLREOL@", true, false,
         "abc" + kEsc + "D" + kEsc + "D" + kEsc + "K", "a", 2, 1, 0},
        {"right", "a@RIGHT@b", true, false, "a" + kEsc + "Cb", "a b", 4, 1, 0},
        {"@@ and a lone @", "@@x@y", true, false, "@@x@y", "@@x@y", 6, 1, 0},
        {"unknown codes go out as they are", "@FOO@x", true, false, "@FOO@x", "@FOO@x", 7, 1, 0},
        {"a code after an unknown one", "@X@0E@y", true, false, "@X" + kEsc + "1;33my", "@Xy", 4, 1,
         0x0E},
        {"ANSI in the text", kEsc + "2;3HZ", true, false, kEsc + "2;3HZ", "", 4, 2, 0},
        {"local mode sends nothing", "A@0E@B@CLS@C", true, true, "", "C", 2, 1, 0x0E},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cursor, colour and recorded text would otherwise carry over, and a colour already set
        // sends no sequence.
        video::ResetForTests();
        InitAnsiUnit();
        AssignCaller();
        line_.sent.clear();
        AnsiColours = c.ansi_colours;
        LocalMode = c.local_mode;
        WriteOut(c.text);
        EXPECT_EQ(line_.sent, c.sent);
        EXPECT_EQ(doorlib::Trim(video::ReadText(1, 1, 80)), c.shown);
        EXPECT_EQ(video::WhereX(), c.x);
        EXPECT_EQ(video::WhereY(), c.y);
        EXPECT_EQ(CurrentColour, c.colour);
    }
    video::ResetForTests();
    AnsiColours = true;
    LocalMode = false;
    WriteOut("A@1E@B");
    // The code colours only what is written after it, so the A keeps the screen's 0x07.
    EXPECT_EQ(video::GetCell(1, 1).attr, 0x07);
    EXPECT_EQ(video::GetCell(2, 1).attr, 0x1E);
}

TEST_F(Device, SubstituteTextIsWrittenThroughTheDeviceOnce) {
    // The colour code inside the inserted text is carried out, but its own @SUB@ goes out as plain
    // text. Without that limit the text would insert itself again and again.
    SubstituteText = "@0E@12 @SUB@";
    WriteOut("[@SUB@]");
    EXPECT_EQ(line_.sent, "[" + kEsc + "1;33m12 @SUB@]");
}

TEST_F(Device, TheBellSoundsLocallyOnlyWhenAllowed) {
    const int before = video::BeepCount();
    LocalBell = false;
    WriteOut("\x07");
    EXPECT_EQ(video::BeepCount(), before);
    LocalBell = true;
    WriteOut("\x07");
    EXPECT_EQ(video::BeepCount(), before + 1);
    // Both bells reach the caller: LocalBell silences only the sysop's side.
    EXPECT_EQ(line_.sent, "\x07\x07");
}

TEST_F(Device, NothingGoesToTheLineWithoutRemoteOutput) {
    // The local screen still shows the text, so this switch affects the line alone.
    RemoteOutput = false;
    WriteOut("abc@0E@");
    EXPECT_EQ(line_.sent, "");
    EXPECT_EQ(video::ReadText(1, 1, 3), "abc");
}

TEST_F(Device, TheCaptureFileGetsThePlainCharactersOnly) {
    ASSERT_TRUE(OpenCapture("C:\\CAPTURE.TXT"));
    // The door's own colour and position codes leave no trace in the file, but an ANSI sequence
    // that is already part of the text is captured like other characters.
    WriteOut("A@0E@B@5,5@" + kEsc + "1mC");
    // Pauses the capture without closing the file, so the D written later follows directly after
    // the C.
    CaptureOutput = false;
    WriteOut("hidden");
    CaptureOutput = true;
    WriteOut("D");
    EXPECT_TRUE(CloseCapture());
    EXPECT_EQ(HostContent("CAPTURE.TXT"), "AB" + kEsc + "1mCD");
    WriteOut("after");
    EXPECT_EQ(HostContent("CAPTURE.TXT"), "AB" + kEsc + "1mCD");
    // When the file cannot be opened, output goes on without a capture, and CloseCapture returns
    // false.
    EXPECT_FALSE(OpenCapture("C:\\NO\\SUCH\\DIR\\CAPTURE.TXT"));
    WriteOut("x");
    EXPECT_FALSE(CloseCapture());
}

}  // namespace
}  // namespace ormb::door
