/*
 * Tests how a door waits for keys from the sysop and the caller, and what ends or interrupts that
 * wait: a lost carrier, used-up time, inactivity, sysop keys, chat and the console shell. A test
 * scripts local keys or sends bytes through the looped-back port inside InCall, then checks the
 * key returned, the call's globals and the text captured or shown on the emulated screen. InCall
 * resets those globals at the start of a call, so state a test needs must be set inside the body.
 * The chat tests read the screen instead of the captured output, and the last fixture adds real
 * databases and a shell script.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "door/call_time.h"
#include "door/door_files.h"
#include "doorlib/text_utils.h"
#include "doorlib/user_database.h"
#include "isam/isam.h"
#include "kit/attr.h"
#include "platform/video/video.h"
#include "tests/door/call_fixture.h"

namespace ormb::door {
namespace {

class CallerInput : public testing::Call {};

TEST_F(CallerInput, KeysFromEitherSide) {
    InCall([&] {
        kbd::UseKeyScript("a");
        CallerTypes("b");
        // The local key is taken first; the caller's stays for the next wait.
        EXPECT_EQ(GetKey(), 'A');
        EXPECT_EQ(GetKey(), 'B');
        CallerTypes(std::string(1, static_cast<char>('c' | 0x80)));
        EXPECT_EQ(GetKey(), 'C');  // bit 7 cleared, upper case
        kbd::UseKeyScript("1");
        EXPECT_EQ(GetKey(), '1');
        EXPECT_FALSE(CallEnded);
    });
}

// A local call gets no port from InCall, so the test boots the rig and opens one itself. Only then
// can it show that a byte waiting there is left alone.
TEST_F(CallerInput, InLocalModeThePortIsNeverRead) {
    InCall(
        [&] {
            rig_.BootOne();
            port_.reset();
            port_ = serial::ComPort::InitComPort(0, 9600, 0, 8, 1, 256, 256, 0);
            port_->SetModem(false, false);  // no carrier either
            CallerPort = port_.get();
            CallerTypes("x");
            kbd::UseKeyScript("y");
            EXPECT_EQ(GetKey(), 'Y');
            // The caller's x is still waiting, so GetKey took the y without touching the port.
            EXPECT_TRUE(port_->CharReady());
            // CarrierPresent and CarrierLost are not opposites: with no carrier in local mode both
            // are false, and the call goes on.
            EXPECT_FALSE(CarrierLost());
            EXPECT_FALSE(CarrierPresent());
            EXPECT_FALSE(CallEnded);
        },
        true);
}

TEST_F(CallerInput, TheCallEndsForCarrierTimeAndTheSysop) {
    struct Case {
        std::string what;
        // Brings about the end condition inside the started call, just before the first wait for a
        // key.
        std::function<void(testing::Call&)> prepare;
        std::string keys;
        std::uint8_t reason;
        std::string written;
    };
    // SetMinutesLeft(-2) puts the end of the call 2 * 60 + 30 = 150 seconds back, and the door
    // then writes prompt 12 followed by prompt 10. A lost carrier and a hang-up by the sysop write
    // nothing.
    const std::vector<Case> cases = {
        {"carrier lost", [](testing::Call&) { CallerPort->SetDtr(false); }, "",
         end_reason::kCarrierLost, ""},
        {"time used up", [](testing::Call&) { SetMinutesLeft(-2); }, "", end_reason::kTimeLimit,
         "\r\n<P12>\r\n\r\n<P10>\r\n\r\n"},
        {"sysop hangs up", [](testing::Call&) {}, "<Alt-->", end_reason::kSysopHangUp, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InCall([&] {
            c.prepare(*this);
            kbd::UseKeyScript(c.keys);
            EXPECT_EQ(GetKey(), 0);
            EXPECT_TRUE(CallEnded);
            EXPECT_EQ(EndReason, c.reason);
            EXPECT_EQ(Output(), c.written);
            // An ended call stays as it ended.
            CallerPort->SetDtr(false);
            // The z is scripted and would be an allowed answer, yet both waits give 0. The carrier
            // dropped here does not replace the reason either, so the first cause of the end is
            // the one that is kept.
            kbd::UseKeyScript("z");
            EXPECT_EQ(GetKey(), 0);
            EXPECT_EQ(NextChoiceKey("Z", true), 0);
            EXPECT_EQ(EndReason, c.reason);
        });
        // Every case ends its call, so the next one gets a new installation and a newly started
        // PC.
        Reinstall();
        rig_.Stop();
        rig_.Start();
    }
}

// No key is scripted and the caller types nothing, so the wait has to run out by itself. Three
// bells and prompt 11 appear exactly once, and DTR is down afterwards: the line is really dropped,
// not only marked as ended.
TEST_F(CallerInput, InactivityWarnsOnceAndThenHangsUp) {
    InCall([&] {
        EXPECT_EQ(GetKey(), 0);
        EXPECT_TRUE(CallEnded);
        EXPECT_EQ(EndReason, end_reason::kInactivity);
        EXPECT_EQ(Output(), "\x07\x07\x07\r\n<P11>\r\n");
        EXPECT_FALSE(Dtr());
    });
}

TEST_F(CallerInput, SysopTimeKeysAndTheDosNextMark) {
    InCall([&] {
        // F7 gives five minutes and F8 takes five: 5 + 5 - 5 = 5, so the 30 minutes left become
        // 35. Each of these keys makes one GetKey return 0, so a 0 alone does not mean that the
        // call is over; CallEnded tells the two apart.
        kbd::UseKeyScript("<F7><F7><F8>");
        for (int i = 0; i < 3; ++i) EXPECT_EQ(GetKey(), 0);
        EXPECT_EQ(TimeAdjustment, 5);
        EXPECT_EQ(MinutesLeft(), 35);
        kbd::UseKeyScript("<F10>");
        EXPECT_EQ(GetKey(), 0);
        EXPECT_EQ(video::ReadText(63, 25, 8), "DOS-Next");
        // The call's times in memory are kept.
        EXPECT_EQ(MinutesLeft(), 35);
        // A second F10 takes the mark off again, which the node file confirms once the door has
        // ended.
        kbd::UseKeyScript("<F10>");
        EXPECT_EQ(GetKey(), 0);
        EXPECT_FALSE(CallEnded);
    });
    // Node records are 238 bytes long and record 0 comes first, so node 2 starts at 2 * 238 = 476
    // and the byte checked is 476 + 143 = 619.
    const std::string nodes = HostContent("BBS/DATA/NODEINFO.DAT");
    EXPECT_EQ(static_cast<std::uint8_t>(nodes[2 * 238 + 143]), 0);
    // One F10 leaves the mark on, and it outlasts the call as bit 0x01 of the same byte.
    InCall([&] {
        kbd::UseKeyScript("<F10>");
        EXPECT_EQ(GetKey(), 0);
    });
    EXPECT_EQ(static_cast<std::uint8_t>(HostContent("BBS/DATA/NODEINFO.DAT")[2 * 238 + 143]), 0x01);
}

TEST_F(CallerInput, StatusLine) {
    struct Case {
        bool colour;
        bool dos_next;
        std::int32_t minutes;
        std::string text;
        std::uint8_t name_attr, label_attr, mark_attr;
    };
    // Fills columns 1 to 61. The 19 characters that each case adds bring the line to exactly 80.
    const std::string head = "Varnok 3.50 Caller: JOHN SMITH                Sec: NEWUSER   ";
    // "Time:" ends at column 76 and the minutes are set right in columns 77 to 79 with a blank
    // after them. A longer number runs on and is cut at the edge of the screen: 12345 shows as
    // 1234. Without colour every part has attribute 0x70.
    const std::vector<Case> cases = {
        {true, false, 30, head + " Node:  2 Time: 30 ", 0x1F, 0x1E, 0x1F},
        {false, false, 30, head + " Node:  2 Time: 30 ", 0x70, 0x70, 0x70},
        {true, true, 7, head + " DOS-Next Time:  7 ", 0x1F, 0x1E, 0x4E},
        {true, false, 12345, head + " Node:  2 Time:1234", 0x1F, 0x1E, 0x1F},
        {true, false, -5, head + " Node:  2 Time: -5 ", 0x1F, 0x1E, 0x1F},
    };
    InCall([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text);
            kit::SetColourMode(c.colour);
            SetMinutesLeft(c.minutes);
            doorlib::OwnNodeRecord.node.flags = c.dos_next ? doorlib::kNodeDropToDos : 0;
            ShowStatusLine();
            EXPECT_EQ(video::ReadText(1, 25, 80), c.text);
            EXPECT_EQ(video::GetCell(21, 25).attr, c.name_attr);
            // Column 12 is the blank before "Caller:" and already has the label's colour; the name
            // starts at column 21.
            EXPECT_EQ(video::GetCell(12, 25).attr, c.label_attr);
            // The mark is looked up where its field begins: column 63 when DOS-Next replaces the
            // node, column 68 for the node number.
            EXPECT_EQ(video::GetCell(c.dos_next ? 63 : 68, 25).attr, c.mark_attr);
            EXPECT_EQ(video::GetCell(80, 25).attr, c.name_attr);
        }
        // Leaves colour on whichever case comes last in the table.
        kit::SetColourMode(true);
    });
}

TEST_F(CallerInput, StackedAnswers) {
    struct Case {
        std::string what;
        std::string keys;
        std::string allowed;
        std::vector<char> answers;
        std::string left;
    };
    // A line is read once and handed out one answer at a time, the rest waiting in TypeAhead. With
    // "AX" the A is taken, then the X is refused and a new line is read. Of 25 letters typed 20
    // are kept, and taking one leaves 19.
    const std::vector<Case> cases = {
        {"two answers in one line", "A B<Enter>", "AB", {'A', 'B'}, ""},
        {"three with blanks", "a  b c <Enter>", "ABC", {'A', 'B', 'C'}, ""},
        {"a first key not allowed is not taken", " XA<Enter>", "AB", {'A'}, ""},
        {"backspace and escape", "B<BS>AB<Esc>B<Enter>", "AB", {'B'}, ""},
        {"an answer not allowed reads a new line", "AX<Enter>B<Enter>", "AB", {'A', 'B'}, ""},
        {"twenty characters at most",
         std::string(25, 'A') + "<Enter>",
         "A",
         {'A'},
         std::string(19, 'A')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InCall([&] {
            kbd::UseKeyScript(c.keys);
            for (char answer : c.answers) EXPECT_EQ(NextChoiceKey(c.allowed, false), answer);
            EXPECT_EQ(TypeAhead, c.left);
        });
    }
}

TEST_F(CallerInput, ChoicePromptsAndTheirEcho) {
    InCall([&] {
        // The typed line is echoed as it is typed; a stacked answer when it is taken.
        kbd::UseKeyScript("n y<Enter>");
        EXPECT_EQ(AskCallerYesNo("Continue", 'y'), 'N');
        EXPECT_EQ(Output(), "\r\n@0E@Continue [@0F@Y@0E@/@0F@n@0E@]? @0F@N Y@0E@\r\n");
        output_->Clear();
        // No key is scripted for this question: the Y left over from "n y" answers it, and only
        // that letter is echoed.
        EXPECT_EQ(AskCallerYesNo("Again", 'n'), 'Y');
        EXPECT_EQ(Output(), "\r\n@0E@Again [@0F@y@0E@/@0F@N@0E@]? @0F@Y\r\n");
        output_->Clear();
        // Enter alone takes the default, which the prompt shows in upper case among the lower-case
        // choices, and nothing is echoed between the two colour codes.
        kbd::UseKeyScript("<Enter>");
        EXPECT_EQ(AskCallerChoice("Pick", "abc", 'b'), 'B');
        EXPECT_EQ(Output(), "\r\n@0E@Pick [@0F@a@0E@/@0F@B@0E@/@0F@c@0E@]? @0F@@0E@\r\n");
    });
}

TEST_F(CallerInput, HotKeysTakeOneKey) {
    InCall([&] {
        // Sets the caller up again, now with flag 0x0004, under which the b counts at once without
        // Enter.
        SetUpCaller(24, 0x0004);
        kbd::UseKeyScript("b");
        EXPECT_EQ(NextChoiceKey("AB", true), 'B');
        EXPECT_EQ(Output(), "B@0E@\r\n");
    });
}

TEST_F(CallerInput, CommandPromptWithTheCallsTimes) {
    WritePrompts({{13, "On @SUB@ min, "}, {14, "@SUB@ left"}});
    InCall([&] {
        // Three minutes on line leave 30 * 60 + 30 - 180 = 1650 seconds, which is 27 whole
        // minutes. Prompt 13 gets the minutes used and prompt 14 the minutes left, each through
        // its own @SUB@.
        clock::AdvanceVirtual(3 * 60 * 1000);
        ShowCommandPrompt("Main", "ABQ", true);
        EXPECT_EQ(Output(), "\r\nOn 3 min, 27 left\r\n\r\n@0E@Main [@0F@A B Q@0E@]: @0F@");
        output_->Clear();
        // With false the line with the times is left out and only the choices are shown.
        ShowCommandPrompt("Main", "AB", false);
        EXPECT_EQ(Output(), "\r\n@0E@Main [@0F@A B@0E@]: @0F@");
    });
}

TEST_F(CallerInput, HangUpDropsTheLineAfterTheConfiguredTime) {
    InCall([&] {
        // HangUp has to take at least this long by the door's clock, and DTR is still down when it
        // returns. Through the loop-back plug the carrier goes with it.
        doorlib::ConfigRecord->modem.hangup_dtr_ms = 700;
        const auto before = clock::Milliseconds();
        HangUp();
        EXPECT_GE(clock::Milliseconds() - before, 700u);
        EXPECT_FALSE(Dtr());
        EXPECT_TRUE(CarrierLost());
    });
}

class Chat : public testing::Call {
protected:
    // The local screen is the standard output here, so that the cursor moves as the caller's.
    static std::string Row(int y) { return doorlib::Trim(video::ReadText(1, y, 80)); }
};

TEST_F(Chat, WordsWrapAtColumn75) {
    InCall(
        [&] {
            // Ends the capture so that ChatChar writes to the emulated screen, where the cursor
            // position decides the wrapping.
            output_->Stop();
            video::GotoXY(1, 1);
            // The dots fill columns 1 to 64, "hello" 66 to 70, and "world" would need 72 to 76.
            // Its last letter passes column 75, so the whole word moves to row 2 and the cursor
            // stops at column 6.
            for (char c : std::string(64, '.') + " hello world") ChatChar(c);
            EXPECT_EQ(Row(1), std::string(64, '.') + " hello");
            EXPECT_EQ(Row(2), "world");
            EXPECT_EQ(video::WhereX(), 6);
            ChatChar('\b');
            ChatChar('\r');
            EXPECT_EQ(Row(2), "worl");
            EXPECT_EQ(video::WhereY(), 3);
            // A word from column 1 is not carried over.
            for (char c : std::string(78, 'x')) ChatChar(c);
            EXPECT_EQ(Row(3), std::string(75, 'x'));
            EXPECT_EQ(Row(4), "xxx");
        },
        true);
}

TEST_F(Chat, BannersAndTheEndOfChat) {
    MakeFile("BBS/BEGPAGE.BBS", "Chat begins\r\n");
    MakeFile("BBS/ENDPAGE.BBS", "Chat ends\r\n");
    InCall(
        [&] {
            // Points to the directory where the two banner files were just made.
            doorlib::CurrentConference.display_path = "C:\\BBS\\";
            output_->Stop();
            video::GotoXY(1, 1);
            // F7 works during the chat too: the time changes, but the key leaves nothing on the
            // screen. F6 ends the chat, and what is typed after it does not join the "hi" on row
            // 6.
            kbd::UseKeyScript("hi<F7><F6>x<Enter>");
            SysopChat();
            EXPECT_TRUE(InputInterrupted);
            EXPECT_EQ(TimeAdjustment, 5);
            EXPECT_EQ(Row(3), "Chat begins");
            EXPECT_EQ(Row(5), "SYSOP - Press F6 to end chat");
            EXPECT_EQ(video::GetCell(1, 5).attr, 0x70);
            EXPECT_EQ(Row(6), "hi");
            EXPECT_EQ(Row(8), "Chat ends");
        },
        true);
}

}  // namespace
}  // namespace ormb::door

namespace ormb::door {
namespace {

class ConsoleShell : public testing::Call {
protected:
    static std::string Row(int y) { return doorlib::Trim(video::ReadText(1, y, 80)); }
};

TEST_F(ConsoleShell, NoShellWithoutThePassword) {
    struct Case {
        std::string what;
        std::uint8_t security;
        std::string keys;
        bool interrupted;
        std::vector<std::string> rows;
    };
    // With security 2 Alt-D shows nothing at all. With security 1 each character is echoed as a
    // star and backspace removes one, so "x", backspace, "y" leaves a single star. An empty line
    // counts as a try, and the third failure gets a different message.
    const std::vector<Case> cases = {
        {"never with security 2", 2, "<Alt-D>", false, {"", "", ""}},
        {"three wrong passwords",
         1,
         "<Alt-D>ab<Enter>x<BS>y<Enter><Enter>",
         true,
         {"Console Password: **", "Incorrect password!  Try again...", "Console Password: *",
          "Incorrect password!  Try again...", "Console Password:", "Incorrect password entered."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InCall([&] {
            doorlib::ConfigRecord->console_security = c.security;
            doorlib::ConfigRecord->console_password = "SECRET";
            // Rows written in an earlier case would otherwise be compared with this one's.
            video::ClearScreen(0x07);
            video::GotoXY(1, 1);
            kbd::UseKeyScript(c.keys);
            EXPECT_EQ(GetKey(), 0);
            EXPECT_EQ(InputInterrupted, c.interrupted);
            for (std::size_t i = 0; i < c.rows.size(); ++i) {
                // The password dialogue begins on the row below the cursor, so its first text is
                // expected on row 2.
                EXPECT_EQ(Row(static_cast<int>(i) + (c.security == 1 ? 2 : 1)), c.rows[i]) << i;
            }
        });
    }
}

}  // namespace
}  // namespace ormb::door

namespace ormb::door {
namespace {

// The shell runs with the door's databases closed and opened again around it.
class ConsoleShellRun : public testing::Call {
protected:
    void SetUp() override {
        Call::SetUp();
        config_.user_database_path = "C:\\BBS\\DATA\\";
        config_.file_database_path = "C:\\BBS\\DATA\\";
        config_.option_flags &= ~(config::OptionFlags{1} << 9);  // no swapping out
        WriteConfig();
        const std::string shell = Host("SHELL.SH").string();
        std::ofstream(shell) << "#!/bin/sh\necho started >> \"" << Host("MARK").string() << "\"\n";
        std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
        ::setenv("COMSPEC", shell.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("COMSPEC");
        // The databases are let go before the installation they belong to is torn down.
        DoorFileDatabase.reset();
        doorlib::DoorUserDatabase.reset();
        Call::TearDown();
    }
    // Run inside the started door. The engine comes first, then the empty files are created, and
    // only then can they be opened. EnginePageBufferSize is given the same 40000 as the engine.
    static void OpenDatabases() {
        doorlib::InitOrmbrinEngine(40000);
        isam::BTCreateFileBlock("C:\\BBS\\DATA\\ALLUSERS", doorlib::UserRecordLength(3),
                                doorlib::kUserIndexes, doorlib::UserIndexKeys());
        isam::BTCreateFileBlock("C:\\BBS\\DATA\\ALLFILES", doorlib::kFileSectionLength,
                                doorlib::kFileIndexes, doorlib::FileIndexKeys());
        OpenMainDatabases(false);
        EnginePageBufferSize = 40000;
        RedrawStatusLine = ShowStatusLine;
    }
};

// The password is stored as SECRET and accepted as "secret", so case does not matter, and one
// wrong try before it does no harm.
TEST_F(ConsoleShellRun, TheShellRunsWithoutSecurityOrAfterThePassword) {
    struct Case {
        std::string what;
        std::uint8_t security;
        std::string keys;
    };
    const std::vector<Case> cases = {
        {"no console security", 0, "<Alt-D>"},
        {"the password", 1, "<Alt-D>wrong<Enter>secret<Enter>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The script appends, so a mark left by the case before would make this one see two lines.
        std::filesystem::remove(Host("MARK"));
        for (const char* file : {"ALLUSERS.DAT", "ALLUSERS.IX", "ALLFILES.DAT", "ALLFILES.IX"}) {
            std::filesystem::remove(Host(std::string("BBS/DATA/") + file));
        }
        InCall(
            [&] {
                OpenDatabases();
                doorlib::ConfigRecord->console_security = c.security;
                doorlib::ConfigRecord->console_password = "SECRET";
                // The shell must not leave the door in another directory, and the file database
                // must be open again once GetKey returns.
                const std::string kept = doorlib::CurrentDirectory();
                kbd::UseKeyScript(c.keys);
                EXPECT_EQ(GetKey(), 0);
                EXPECT_TRUE(InputInterrupted);
                EXPECT_EQ(doorlib::CurrentDirectory(), kept);
                EXPECT_TRUE(DoorFileDatabase);
                DoorFileDatabase.reset();
                doorlib::DoorUserDatabase.reset();
            },
            true);
        EXPECT_EQ(HostContent("MARK"), "started\n");
    }
}

}  // namespace
}  // namespace ormb::door
