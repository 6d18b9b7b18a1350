/*
 * Checks how error codes become texts, how a pending error is picked up, and how a fatal error
 * ends a program with a log entry, a halt box and exit code 1. The error tests set DosCallError or
 * make a file call fail and then watch IoErr move the code into IoErrCode. Most of the fatal error
 * tests run a routine as a program's main and inspect the screen and the log once it has halted.
 * DosCallError, IoErrCode and ErrorLogName are globals that outlive a test, so a test that changes
 * the log name relies on the fixture to put it back.
 */
#include "doorlib/fatal_error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "doorlib/utilities.h"
#include "platform/dos/rtfile.h"
#include "platform/runtime/exit_chain.h"
#include "platform/video/video.h"
#include "tests/doorlib/doorlib_fixture.h"

namespace ormb::doorlib {
namespace {

TEST(IoErrorTexts, Table) {
    struct Case {
        std::uint16_t code;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0, ""},
        {2, "File not found"},
        {18, "File not found"},
        {3, "Path not found"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {6, "Invalid file handle"},
        {8, "Not enough memory"},
        {10, "Invalid environment"},
        {11, "Invalid format"},
        {12, "Invalid file access code"},
        {15, "Invalid drive number"},
        {16, "Cannot remove current directory"},
        {17, "Cannot rename across drives"},
        {100, "Disk read error"},
        {101, "Disk write error"},
        {102, "File not assigned"},
        {103, "File not open"},
        {104, "File not open for input"},
        {105, "File not open for output"},
        {106, "Invalid numeric format"},
        {150, "Disk is write-protected"},
        {151, "Unknown unit"},
        {152, "Drive not ready"},
        {153, "Unknown command"},
        {154, "CRC error in data"},
        {155, "Bad drive request structure length"},
        {156, "Disk seek error"},
        {157, "Unknown media type"},
        {158, "Sector not found"},
        {159, "Printer out of paper"},
        {160, "Device write fault"},
        {161, "Device read fault"},
        {162, "Hardware failure"},
        {163, "File lock error"},
        {1, "Unknown error #1"},
        {7, "Unknown error #7"},
        {107, "Unknown error #107"},
        {149, "Unknown error #149"},
        {164, "Unknown error #164"},
        {200, "Unknown error #200"},
        {65535, "Unknown error #65535"},
    };
    for (const auto& c : cases) EXPECT_EQ(IoErrorText(c.code), c.text) << c.code;
}

// IoErr moves a pending code into IoErrCode and clears the source, so a second call finds nothing
// and sets IoErrCode back to 0. A caller that needs the code must read it before asking again.
TEST(IoErrTest, TakesAndClearsTheDosCallError) {
    DosCallError = 18;
    EXPECT_TRUE(IoErr());
    EXPECT_EQ(IoErrCode, 18);
    EXPECT_EQ(LastIoErrorText(), "File not found");
    EXPECT_EQ(DosCallError, 0);
    EXPECT_FALSE(IoErr());
    EXPECT_EQ(IoErrCode, 0);
    DosCallError = 5;
    // WaitIoOk has to use up the pending 5 and return with both variables at 0.
    WaitIoOk();
    EXPECT_EQ(IoErrCode, 0);
    EXPECT_EQ(DosCallError, 0);
}

using IoErrOnFiles = testing::DoorDrive;

// Two sources can hold an error: the run-time result of the last file call and DosCallError.
// Resetting a missing file leaves 2 in the first.
TEST_F(IoErrOnFiles, TakesTheRunTimeResultUnlessADosCallErrorIsPending) {
    dos::RecordFile file(10);
    file.Assign("C:\\NONE.DAT");
    file.Reset();
    EXPECT_TRUE(IoErr());
    EXPECT_EQ(IoErrCode, 2);
    EXPECT_FALSE(IoErr());

    file.Reset();
    // The failed Reset has just left another 2, so both sources are now set and 163 must win.
    DosCallError = 163;
    EXPECT_TRUE(IoErr());
    EXPECT_EQ(IoErrCode, 163);
    EXPECT_FALSE(IoErr());  // the run-time result went with it
    EXPECT_EQ(dos::IOResult(), 0);
}

class FatalErrorTest : public testing::DoorDrive {
protected:
    void TearDown() override {
        // Tests here point the global ErrorLogName at other files; without this line a later test
        // would log under the wrong name.
        ErrorLogName = "ERROR.LOG";
        DoorDrive::TearDown();
    }

    // Runs the routine as a program's main on a screen of its own; answers the exit code.
    static int Run(const std::function<void()>& routine) {
        // Clears what an earlier run drew. The screen is not reset after the run, so the caller
        // can still read the halt box.
        video::ResetForTests();
        return rt::RunProgram(std::vector<std::string>{"VARNOK"}, routine);
    }

    // The string is indexed from 0 and screen columns from 1, so index 9 is column 10.
    static std::string Row(int y) { return video::ReadText(1, y, video::kColumns); }

    // The stamp is the virtual time set by DoorDrive, 2026-03-04 12:34:56, written month first
    // with a two-digit year.
    static std::string Entry(const std::string& message) {
        return std::string(40, '-') + "\r\nDate: 03/04/26 Time: 12:34:56\r\n>>> " + message +
               " <<<\r\n";
    }
};

TEST_F(FatalErrorTest, LogsInTheStartDirectoryAndHaltsWithCodeOne) {
    std::filesystem::create_directories(Host("QXWORK/NODE2"));
    std::filesystem::create_directories(Host("OTHERDIR"));
    ASSERT_EQ(dos::ChDir("C:\\QXWORK\\NODE2"), 0);
    // Records NODE2 as the start directory. The move to OTHERDIR comes afterwards, so a log
    // written to the current directory would land in the wrong place and be noticed.
    InitUtilityUnit();
    ASSERT_EQ(dos::ChDir("C:\\OTHERDIR"), 0);
    bool handler_ran = false;

    int code = Run([&] {
        // Halting must still go through the exit chain, since handlers registered there do a
        // program's cleanup.
        rt::AddExitHandler([&] { handler_ran = true; });
        FatalError("Error locking NODEINFO.DAT");
    });

    EXPECT_EQ(code, 1);
    EXPECT_TRUE(handler_ran);
    EXPECT_EQ(HostContent("QXWORK/NODE2/ERROR.LOG"), Entry("Error locking NODEINFO.DAT"));
    EXPECT_FALSE(std::filesystem::exists(Host("OTHERDIR/ERROR.LOG")));
    EXPECT_EQ(CurrentDirectory(), "C:\\QXWORK\\NODE2");
}

TEST_F(FatalErrorTest, EndsARealProcessWithCodeOne) {
    int code = InChild([] {
        FatalError("Insufficient memory to initialize database routines");
        // Reached only if FatalError came back to its caller; the exit code would then be 0
        // instead of 1.
        return 0;
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(HostContent("ERROR.LOG"),
              Entry("Insufficient memory to initialize database routines"));
}

TEST_F(FatalErrorTest, AnExistingLogGrowsByOneEntry) {
    MakeFile("VRMAINT.ERR", "earlier\r\n");
    ErrorLogName = "VRMAINT.ERR";
    EXPECT_EQ(Run([] { FatalError("first"); }), 1);
    // IoErrCode is 0 here and the text of code 0 is empty, so the logged message starts with the
    // colon.
    EXPECT_EQ(Run([] { IoFatal("opening MAKEORMB.DAT"); }), 1);
    IoErrCode = 2;
    EXPECT_EQ(Run([] { IoFatal("reading NODEINFO.DAT"); }), 1);
    EXPECT_EQ(HostContent("VRMAINT.ERR"), "earlier\r\n" + Entry("first") +
                                              Entry(": Error opening MAKEORMB.DAT") +
                                              Entry("File not found: Error reading NODEINFO.DAT"));
}

TEST_F(FatalErrorTest, ShowsTheHaltBox) {
    EXPECT_EQ(Run([] {
                  // Gives row 1 some content and a colour, so that the blank row and attribute
                  // 0x07 below prove the screen was cleared.
                  video::WriteText(1, 1, "something on the screen", 0x1F);
                  FatalError("Short message");
              }),
              1);

    EXPECT_EQ(Row(1), std::string(80, ' '));
    EXPECT_EQ(video::GetCell(1, 1).attr, 0x07);
    // The box spans columns 10 to 71 and rows 10 to 17, leaving 60 columns inside. The
    // 16-character title is centred there: 22 line characters, then the title at index 10 + 22 =
    // 32.
    std::string top = Row(10);
    EXPECT_EQ(top.substr(0, 9), std::string(9, ' '));
    EXPECT_EQ(top.find(" PROGRAM HALTED "), 32u);
    EXPECT_EQ(top[9], '\xDA');
    EXPECT_EQ(top[70], '\xBF');
    EXPECT_EQ(top.substr(10, 22), std::string(22, '\xC4'));
    EXPECT_EQ(Row(17)[9], '\xC0');
    EXPECT_EQ(Row(17)[70], '\xD9');
    EXPECT_EQ(Row(14)[9], '\xB3');
    EXPECT_EQ(Row(14)[70], '\xB3');
    EXPECT_EQ(Row(14)[71], ' ');
    EXPECT_EQ(Row(12).find("Short message"), 34u);  // column 41 - 13 div 2
    // A message that fits on row 12 leaves the second message row blank.
    EXPECT_EQ(Row(13).substr(10, 60), std::string(60, ' '));
    EXPECT_EQ(Row(15).find("Please correct & restart"), 28u);
    EXPECT_EQ(video::WhereX(), 1);
    EXPECT_EQ(video::WhereY(), 23);
    EXPECT_EQ(video::GetCursorShape(), video::CursorShape::Underline);
}

TEST_F(FatalErrorTest, WrapsLongMessagesAtSixtyColumns) {
    struct Case {
        std::string message, first, rest;
    };
    const std::string sixty(60, 'x');
    // A break falls at the last blank that leaves at most 60 characters before it, and that blank
    // is dropped; without one the text is cut at 60. The remainder goes on row 13 unwrapped, so 70
    // characters overrun the box.
    const std::vector<Case> cases = {
        {sixty, sixty, ""},
        {"aaaa bbbb " + std::string(51, 'c'), "aaaa bbbb", std::string(51, 'c')},
        {sixty + " tail", sixty, "tail"},
        {std::string(70, 'y'), std::string(60, 'y'), std::string(10, 'y')},
        {std::string(55, 'a') + " " + std::string(70, 'b'), std::string(55, 'a'),
         std::string(70, 'b')},
    };
    // The text of a row from a centred start, cut at the screen's edge.
    auto centred = [](int row, const std::string& text) {
        // Half the length is taken off column 41: 60 characters start at column 11, 70 at column
        // 6. The lower bound of 1 takes effect from 82 characters on.
        std::size_t column =
            static_cast<std::size_t>(std::max(1, 41 - static_cast<int>(text.size() / 2)));
        return Row(row).substr(column - 1, std::min(text.size(), 81 - column));
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run([&] { FatalError(c.message); }), 1);
        EXPECT_EQ(centred(12, c.first), c.first) << c.message;
        if (c.rest.empty()) {
            EXPECT_EQ(Row(13).substr(10, 60), std::string(60, ' ')) << c.message;
        } else {
            EXPECT_EQ(centred(13, c.rest), c.rest.substr(0, 80)) << c.message;
        }
    }
}

TEST_F(FatalErrorTest, AnUnwritableLogIsReportedOnStandardOutput) {
    // The directory does not exist, so the log cannot be created. The failure goes to standard
    // output, the exit code stays 1, and the directory is not made.
    ErrorLogName = "NODIR\\ERROR.LOG";
    ::testing::internal::CaptureStdout();
    int code = Run([] { FatalError("message"); });
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              ">>> Unable to create NODIR\\ERROR.LOG <<<\n");
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(std::filesystem::exists(Host("NODIR")));
}

}  // namespace
}  // namespace ormb::doorlib
