/*
 * Checks how the door loads its prompts and how it shows, pages and copies display files, up to
 * the goodbye that ends a call. The tests put files on the host and run the door code inside
 * InCall, where output, keys and the caller's port can be examined. Prompts show up in the
 * expected output as marks such as <P15>, the text the fixture gives to prompt 15. Several tests
 * run many cases in one installation, so files and globals left by one case must be removed or set
 * again for the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "door/display_files.h"
#include "door/door_files.h"
#include "doorlib/utilities.h"
#include "platform/video/video.h"
#include "tests/door/call_fixture.h"

namespace ormb::door {
namespace {

class Prompts : public testing::Call {};

// Prompts are numbered from 1 but the table starts at 0, so prompt 218 is entry 217. A tilde is
// stored as a blank, which lets a prompt end in blanks. Both @SUB@ marks take the same text, and
// the result is cut at 128 characters: 120 x's leave room for eight of the ten digits. Numbers 0
// and 219 lie outside the table and give an empty text.
TEST_F(Prompts, TheTableFromThePromptFile) {
    WritePrompts({{1, "Hello @USER@"},
                  {2, "Two tildes~~"},
                  {3, "Time @SUB@ of @SUB@."},
                  {4, std::string(120, 'x') + "@SUB@"},
                  {218, "Last"}});
    InCall([&] {
        EXPECT_EQ(PromptTable[0], "Hello @USER@");
        EXPECT_EQ(PromptTable[1], "Two tildes  ");
        EXPECT_EQ(PromptTable[217], "Last");
        std::string text;
        GetPrompt(text, 1);
        EXPECT_EQ(text, "Hello JOHN SMITH");
        GetPromptSub(text, 3, "12");
        EXPECT_EQ(text, "Time 12 of 12.");
        GetPromptSub(text, 4, "0123456789");
        EXPECT_EQ(text, std::string(120, 'x') + "01234567");
        GetPrompt(text, 0);
        EXPECT_EQ(text, "");
        GetPrompt(text, 219);
        EXPECT_EQ(text, "");
    });
}

// The file ends after twelve records, so entries 12 to 217 must be empty and not keep older text.
// The bad length of prompt 12 must be limited to 128, or the text would run beyond its record.
TEST_F(Prompts, AShortFileLeavesTheMissingPromptsEmpty) {
    WritePrompts({}, 12);
    // Prompt 12 with a length byte past the record's 128 characters.
    std::string file = HostContent("BBS/VRTEXT.DAT");
    // A record is one length byte and 128 characters, so prompt 12 starts at 11 * 129 = 1419 and
    // its text one byte later.
    file[11 * 129] = static_cast<char>(200);
    std::fill(file.begin() + 11 * 129 + 1, file.end(), 'z');
    MakeFile("BBS/VRTEXT.DAT", file);
    InCall([&] {
        EXPECT_EQ(PromptTable[10], "<P11>");
        EXPECT_EQ(PromptTable[11], std::string(128, 'z'));
        EXPECT_EQ(PromptTable[12], "");
        EXPECT_EQ(PromptTable[217], "");
    });
}

TEST_F(Prompts, WithoutThePromptFileTheDoorEnds) {
    std::filesystem::remove(Host("BBS/VRTEXT.DAT"));
    EXPECT_EQ(RunDoor("C:\\BBS", false, false, [] { LoadPromptTable(); }), 1);
    EXPECT_EQ(LastLoggedError("BBS"), "File not found: Error opening VRTEXT.DAT");
}

class Display : public testing::Call {
protected:
    static std::string Lines(const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& line : lines) text += line + "\r\n";
        return text;
    }
};

// Each case is both displayed and copied, as the two must treat the control lines alike. Control
// words count in either case. With the matching profile the first ELSEIF hides what follows, the
// second shows it again and a third changes nothing more: of a, b, c, d only b is hidden. A new
// IFSEC replaces the condition in force without an ENDIF. An IFSEC with an empty name is plain
// text.
TEST_F(Display, ConditionalPartsForOneProfile) {
    struct Case {
        std::string what;
        std::string profile;
        std::vector<std::string> file;
        std::string shown;
    };
    const std::vector<std::string> two_parts = {
        "Everyone", "@IFSEC=NEWUSER@", "New here", "@ELSEIF@", "Old hand", "@endif@", "Bye"};
    const std::vector<Case> cases = {
        {"the profile's part", "NEWUSER", two_parts, Lines({"Everyone", "New here", "Bye"})},
        {"the other part", "SYSOP", two_parts, Lines({"Everyone", "Old hand", "Bye"})},
        {"a second ELSEIF shows all after it",
         "NEWUSER",
         {"@IFSEC=NEWUSER@", "a", "@ELSEIF@", "b", "@ELSEIF@", "c", "@ELSEIF@", "d"},
         Lines({"a", "c", "d"})},
        {"a new IFSEC starts over",
         "SYSOP",
         {"@IFSEC=NEWUSER@", "a", "@IFSEC=SYSOP@", "b", "@ENDIF@", "c"},
         Lines({"b", "c"})},
        {"no control word is a line",
         "SYSOP",
         {"@IFSEC=NEWUSER@", "@HELLO@", "@ENDIF@", "@"},
         Lines({"@"})},
        {"IFSEC without a name", "SYSOP", {"@IFSEC=@", "x"}, Lines({"@IFSEC=@", "x"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeFile("BBS/SHOW.BBS", Lines(c.file));
        InCall(
            [&] {
                doorlib::CurrentProfile.name = c.profile;
                DisplayFile("C:\\BBS\\SHOW", true);
                EXPECT_EQ(Output(), c.shown);
                EXPECT_TRUE(CopyDisplayFile("C:\\BBS\\SHOW", "C:\\BBS\\COPY.TXT"));
            },
            true);
        EXPECT_EQ(HostContent("BBS/COPY.TXT"), c.shown);
        // Copying appends to a file that exists, so the copy must go before the next case or its
        // content would pile up.
        std::filesystem::remove(Host("BBS/COPY.TXT"));
    }
}

// Each file holds its own name, so the output tells which variant was chosen. The search takes the
// bare name first, then .SCR if colours are on, then .BBS. A caller without colours gets nothing
// if .SCR is all there is.
TEST_F(Display, TheVariantShown) {
    struct Case {
        std::string what;
        std::vector<std::string> files;
        bool ansi;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"the name itself first", {"SHOW", "SHOW.SCR", "SHOW.BBS"}, true, "SHOW\r\n"},
        {"the ANSI one", {"SHOW.SCR", "SHOW.BBS"}, true, "SHOW.SCR\r\n"},
        {"never the ANSI one without colours", {"SHOW.SCR", "SHOW.BBS"}, false, "SHOW.BBS\r\n"},
        {"only ANSI, without colours: nothing", {"SHOW.SCR"}, false, ""},
        {"none", {}, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the variants of the previous case, which would otherwise win the search or fill
        // a gap meant to be empty.
        for (const char* name : {"SHOW", "SHOW.SCR", "SHOW.BBS"}) {
            std::filesystem::remove(Host(std::string("BBS/") + name));
        }
        for (const auto& name : c.files) MakeFile("BBS/" + name, name + "\r\n");
        InCall(
            [&] {
                AnsiColours = c.ansi;
                DisplayFile("C:\\BBS\\SHOW", false);
                EXPECT_EQ(Output(), c.shown);
            },
            true);
    }
}

TEST_F(Display, PagesAndTheMorePrompt) {
    struct Case {
        std::string what;
        std::string keys;
        std::uint8_t pause_style;
        bool ansi;
        bool no_pause;
        std::string shown;
    };
    // Page length 5: a pause after every three lines.
    const std::string erase_ansi = "\r@CLREOL@@07@";
    const std::string erase_plain = "\r" + std::string(40, ' ') + "\r";
    const std::string first = Lines({"1", "2", "3"});
    const std::vector<Case> cases = {
        {"continue", "C<Enter><Enter>", 0, true, false,
         first + "<P15>C" + erase_ansi + Lines({"4", "5", "6"}) + "<P15>" + erase_ansi +
             Lines({"7"})},
        {"stop", "S<Enter>", 0, true, false, first + "<P15>S" + erase_ansi},
        {"no more pauses", "N<Enter>", 0, false, false,
         first + "<P15>N" + erase_plain + Lines({"4", "5", "6", "7"})},
        {"a key taken back", "S<BS>C<Enter><Enter>", 1, true, false,
         first + "<P15>S\b \bC\r\n" + Lines({"4", "5", "6"}) + "<P15>\r\n" + Lines({"7"})},
        {"no pause", "", 0, true, true, Lines({"1", "2", "3", "4", "5", "6", "7"})},
    };
    MakeFile("BBS/SHOW.BBS", Lines({"1", "2", "3", "4", "5", "6", "7"}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InCall([&] {
            SetUpCaller(5);
            // With 0 in this byte the answered prompt is erased; with 1 it stays on the screen and
            // a line end follows it.
            doorlib::CurrentUser[409] = c.pause_style;
            AnsiColours = c.ansi;
            kbd::UseKeyScript(c.keys);
            DisplayFile("C:\\BBS\\SHOW", c.no_pause);
            EXPECT_EQ(Output(), c.shown);
        });
    }
}

// A pause code works even if page pauses are off. The wait comes before its line is written, so
// <P15> appears ahead of "Wait here", and the code itself is not shown.
TEST_F(Display, PauseCodesAndABlankThatStops) {
    MakeFile("BBS/SHOW.BBS", Lines({"1", "Wait @PAUSE@here", "3", "4"}));
    InCall([&] {
        kbd::UseKeyScript("<Enter>");
        DisplayFile("C:\\BBS\\SHOW", true);
        EXPECT_EQ(Output(), Lines({"1"}) + "<P15>\r@CLREOL@@07@" + Lines({"Wait here", "3", "4"}));
        output_->Clear();
        // A key other than a blank stays where it waits.
        MakeFile("BBS/SHOW.BBS", Lines({"1", "2", "3"}));
        // The x is first in line and hides the blank behind it, so the file runs to its end and
        // GetKey still finds the x, returned as a capital.
        kbd::UseKeyScript("x ");
        DisplayFile("C:\\BBS\\SHOW", true);
        EXPECT_EQ(Output(), Lines({"1", "2", "3"}));
        EXPECT_EQ(GetKey(), 'X');
        output_->Clear();
        // The blank left over from the last script is dropped, so that only the one arriving from
        // the caller's port can stop the file. It stops after the first line and is taken from the
        // port.
        kbd::UseKeyScript("");
        CallerTypes(" ");
        DisplayFile("C:\\BBS\\SHOW", true);
        EXPECT_EQ(Output(), Lines({"1"}));
        EXPECT_FALSE(CallerPort->CharReady());
    });
}

// With colours on the .SCR file is copied and @0E@ becomes an escape sequence: background 0 gives
// 40, and E is bright (1) yellow (33). Without colours the .BBS file is copied and the code
// vanishes. A source that isn't found returns false and adds nothing to the target.
TEST_F(Display, CopiesExpandColoursAndAppend) {
    MakeFile("BBS/SHOW.SCR", Lines({"@0E@Hi @USER@"}));
    MakeFile("BBS/SHOW.BBS", Lines({"Plain @0E@@USER@"}));
    // The closing 0x1A marks the end of a DOS text. It has to go before text is appended, or
    // readers that stop at it would miss the new lines.
    MakeFile("BBS/OLD.TXT", "old\r\n\x1A");
    InCall(
        [&] {
            EXPECT_TRUE(CopyDisplayFile("C:\\BBS\\SHOW", "C:\\BBS\\OLD.TXT"));
            AnsiColours = false;
            EXPECT_TRUE(CopyDisplayFile("C:\\BBS\\SHOW", "C:\\BBS\\OLD.TXT"));
            EXPECT_FALSE(CopyDisplayFile("C:\\BBS\\NONE", "C:\\BBS\\OLD.TXT"));
        },
        true);
    EXPECT_EQ(HostContent("BBS/OLD.TXT"),
              "old\r\n\x1B[0;1;40;33mHi JOHN SMITH\r\nPlain JOHN SMITH\r\n");
    InCall([&] { EXPECT_TRUE(CopyDisplayFile("C:\\BBS\\SHOW", "C:\\BBS\\NEW.TXT")); }, true);
    EXPECT_EQ(HostContent("BBS/NEW.TXT"), "\x1B[0;1;40;33mHi JOHN SMITH\r\n");
}

// A file is new if its day is later than the mark's, or if the day is equal and its time later; an
// equal stamp is not new. DOS file times advance in steps of two seconds, so two seconds less is
// the nearest earlier mark. A missing file is never new.
TEST_F(Display, NewAgainstTheDoorsMark) {
    MakeFile("BBS/NEWS.BBS", "news\r\n");
    InCall(
        [&] {
            const auto stamp = clock::UnpackDosDateTime(
                static_cast<std::uint32_t>(doorlib::FileTimeOf("C:\\BBS\\NEWS.BBS")));
            struct Case {
                std::uint16_t day;
                std::int32_t time;
                bool is_new;
            };
            for (const auto& c :
                 std::vector<Case>{{static_cast<std::uint16_t>(stamp.day - 1), 0, true},
                                   {stamp.day, stamp.seconds - 2, true},
                                   {stamp.day, stamp.seconds, false},
                                   {static_cast<std::uint16_t>(stamp.day + 1), 0, false}}) {
                std::memcpy(doorlib::CurrentUser.data() + kDoorMarkDayOffset, &c.day, 2);
                std::memcpy(doorlib::CurrentUser.data() + kDoorMarkTimeOffset, &c.time, 4);
                EXPECT_EQ(DisplayFileIsNew("C:\\BBS\\NEWS"), c.is_new) << c.day << " " << c.time;
            }
            EXPECT_FALSE(DisplayFileIsNew("C:\\BBS\\NONE"));
        },
        true);
}

// The wait is one second plus the time the file needs at ten bits a character. At 2400 that is 240
// characters a second, so 960 bytes take 4 seconds and the total is 5000 ms. Speed 5 would divide
// down to 0 and counts as one character a second: 3 + 1 seconds. With speed 0 there is no wait at
// all.
TEST_F(Display, GoodbyeWaitsForTheFileToLeave) {
    struct Case {
        std::string what;
        std::size_t size;
        std::int32_t speed;
        std::uint64_t waited;
    };
    const std::vector<Case> cases = {
        {"no goodbye file", 0, 2400, 1000},
        {"960 bytes at 2400", 960, 2400, 5000},
        {"speed below 10", 3, 5, 4000},
        {"no speed", 960, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(Host("BBS/GOODBYE.BBS"));
        if (c.size > 0) MakeFile("BBS/GOODBYE.BBS", std::string(c.size, 'g'));
        InCall(
            [&] {
                doorlib::CurrentConference.display_path = "C:\\BBS\\";
                doorlib::OwnNodeRecord.node.line_speed = c.speed;
                const auto before = clock::Milliseconds();
                GoodbyeDelay();
                EXPECT_EQ(clock::Milliseconds() - before, c.waited);
            },
            true);
    }
}

// The goodbye file comes first, then the closing prompt, and only then may the line drop, or the
// caller would lose the text.
TEST_F(Display, GoodbyeEndsTheCall) {
    MakeFile("BBS/GOODBYE.BBS", "So long\r\n");
    InCall([&] {
        doorlib::CurrentConference.display_path = "C:\\BBS\\";
        Goodbye();
        EXPECT_EQ(Output(), "So long\r\n\r\n<P10>\r\n\r\n");
        EXPECT_TRUE(CallEnded);
        EXPECT_EQ(EndReason, end_reason::kGoodbye);
        EXPECT_FALSE(Dtr());
    });
}

// The count is redrawn in place: two backspaces return to the start of a two-column number, and a
// blank pads 9 to 1. H ends the call at once, while Enter leaves it running and prints no goodbye.
// A local session skips the countdown and goes straight to the goodbye.
TEST_F(Display, TheLogoffCountdown) {
    struct Case {
        std::string what;
        std::string keys;
        bool local;
        std::string shown;
        bool ended;
    };
    const std::string start = "\r\n<P96>\r\n<P97> 10\b\b10";
    const std::string bye = "\r\n<P10>\r\n\r\n";
    std::string all = start;
    for (int s = 9; s >= 1; --s) all += "\b\b " + std::to_string(s);
    const std::vector<Case> cases = {
        {"hang up now", "h", false, start + "\b\b<P98>\r\n" + bye, true},
        {"stay on", "<Enter>", false, start + "\b\b<P99>\r\n", false},
        {"ten seconds", "", false, all + "\r\n" + bye, true},
        {"local", "", true, "\r\n" + bye, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InCall(
            [&] {
                doorlib::CurrentConference.display_path = "C:\\BBS\\";
                kbd::UseKeyScript(c.keys);
                const auto before = clock::Milliseconds();
                LogoffCountdown();
                EXPECT_EQ(Output(), c.shown);
                EXPECT_EQ(CallEnded, c.ended);
                if (c.what == "ten seconds") {
                    // This is only a lower bound, since the measured time also covers the goodbye
                    // after the count.
                    EXPECT_GE(clock::Milliseconds() - before, 10000u);
                }
            },
            c.local);
    }
}

}  // namespace
}  // namespace ormb::door
