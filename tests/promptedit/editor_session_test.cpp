#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/attr.h"
#include "kit/command.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/exit_chain.h"
#include "platform/video/video.h"
#include "promptedit/command_line.h"
#include "promptedit/editor_program.h"
#include "tests/platform/screen_dump.h"
#include "tests/promptedit/prompt_fixture.h"

namespace ormb::promptedit::testing {
namespace {

// One screen of the dump: rows 1-25 as UTF-8 and their attributes in hex (index 0 unused).
struct Screen {
    std::vector<std::string> text;
    std::vector<std::string> attrs;
    const std::string& operator[](std::size_t row) const { return text[row]; }
    // The attribute of the cell at column x, row y.
    int Attr(int x, int y) const {
        return std::stoi(attrs[static_cast<std::size_t>(y)].substr(static_cast<std::size_t>(2 * (x - 1)), 2), nullptr, 16);
    }
};

// A run of MKQXTEXT, headless, with a key script; its screens as the dump recorded them.
class EditorSession : public PromptDrive {
protected:
    void SetUp() override {
        PromptDrive::SetUp();
        dump_ = Host("screens.txt");
        ::setenv("ORMB_SCREEN_DUMP", dump_.c_str(), 1);
        video::ResetForTests();
        kbd::ResetForTests();
        kit::ResetCommandProcessors();
        kit::SetColourMode(true);
    }

    void TearDown() override {
        ::unsetenv("ORMB_SCREEN_DUMP");
        kbd::ResetForTests();
        video::ResetForTests();
        PromptDrive::TearDown();
    }

    int Run(std::vector<std::string> arguments, const std::string& keys) {
        arguments.insert(arguments.begin(), "MKQXTEXT");
        kbd::UseKeyScript(keys);
        return rt::RunProgram(arguments, RunPromptEditor);
    }

    std::vector<Screen> Screens() const {
        std::ifstream in(dump_);
        std::vector<Screen> screens;
        for (video::testing::DumpedScreen& dumped :
             video::testing::ParseScreenDump({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()})) {
            // Rows counted from 1.
            Screen screen{{""}, {""}};
            screen.text.insert(screen.text.end(), dumped.text.begin(), dumped.text.end());
            screen.attrs.insert(screen.attrs.end(), dumped.attrs.begin(), dumped.attrs.end());
            screens.push_back(std::move(screen));
        }
        return screens;
    }

    // The first screen from `from` on whose `row` holds `text`; its index, or -1.
    static int Find(const std::vector<Screen>& screens, int row, const std::string& text, int from = 0) {
        for (int i = std::max(from, 0); i < static_cast<int>(screens.size()); ++i) {
            if (screens[static_cast<std::size_t>(i)][static_cast<std::size_t>(row)].find(text) != std::string::npos) {
                return i;
            }
        }
        return -1;
    }

    // What the session must show, in order: each step is the first screen after the previous
    // step's (`skip` screens further on) whose `row` holds `text`, and it holds `also` too.
    struct Shown {
        int row;
        std::string text;
        std::vector<std::pair<int, std::string>> also = {};
        int skip = 0;
    };
    static void ExpectScreens(const std::vector<Screen>& screens, const std::vector<Shown>& steps) {
        int at = 0;
        for (const Shown& step : steps) {
            at = Find(screens, step.row, step.text, at + step.skip);
            if (at < 0) {
                ADD_FAILURE() << "no screen shows \"" << step.text << "\" on row " << step.row;
                return;
            }
            for (const auto& [row, text] : step.also) {
                EXPECT_NE(screens[static_cast<std::size_t>(at)][static_cast<std::size_t>(row)].find(text), std::string::npos)
                    << "with \"" << step.text << "\": \"" << text << "\" on row " << row;
            }
        }
    }

    std::string dump_;
};

std::vector<std::string> SessionPrompts() {
    std::vector<std::string> prompts = NumberedPrompts(218);
    prompts[56] = "Main Menu  ";
    prompts[119] = "The MENU command";
    return prompts;
}

std::vector<std::string> SessionDefaults() {
    std::vector<std::string> defaults;
    for (int n = 1; n <= 218; ++n) defaults.push_back("Default " + std::to_string(n));
    return defaults;
}

// Open, page, edit, search, restore a default, jump, edit, save, exit.
TEST_F(EditorSession, EditsAndSavesThePromptFile) {
    MakeFile("ORIG.DAT", DatBytes(SessionPrompts()));
    MakeFile("ORIG.DEF", DatBytes(SessionDefaults()));
    const std::string keys =
        "<Enter>"                       // Edit Prompts, on prompt 1
        "<PgDn><PgDn><Up>"              // 11, 21, 20
        "<End> changed<Down>"           // prompt 20 changed, on to 21
        "<F3>menu<Enter><Enter>E"       // the second match: prompt 120
        "<F4>"                          // back to its default
        "<Ctrl-PgDn><F2><Ctrl-Y>5<Enter>"  // 218, then prompt 5
        "<Ctrl-Y>Five^Mline~~<Esc>"     // typed in the edit form, then leave the editor
        "<Down><Down><Down><Enter><Ctrl-Y>vrtext<Enter>"  // Save Prompts as VRTEXT.DAT
        "<Esc>";
    EXPECT_EQ(Run({"c:\\orig"}, keys), 0);

    std::vector<std::string> expected = SessionPrompts();
    expected[19] = "Prompt 20 changed";
    expected[119] = "Default 120";
    expected[4] = "Five\rline  ";
    EXPECT_EQ(HostContent("VRTEXT.DAT"), DatBytes(expected));
    EXPECT_EQ(HostContent("ORIG.DAT"), DatBytes(SessionPrompts()));

    ExpectScreens(Screens(), {
        {2, "MKQXTEXT Version 3.50", {{25, " Prompt file loaded: ORIG.DAT         "}, {25, "Modified: NO "}}},
        // the editor on prompt 20: its number, its default, its text and the keys
        {10, "Prompt #: 20 ", {{12, "Default 20"}, {14, "Prompt 20"}, {18, "F4  - Restore default"}, {25, "NO "}}},
        // Down kept the change and the flag shows it
        {10, "Prompt #: 21 ", {{25, "Modified: YES"}}},
        // the find dialog shows the first match with its trailing blanks
        {12, "Prompt #: 57   ",
         {{10, "Enter text to search for : MENU"},
          {13, "Prompt  : Main Menu  "},
          {15, "[ESC]-Abort    [E]-Edit   [ENTER]-Next"}}},
        // "E" on the second match edits it; F4 gives it its default
        {10, "Prompt #: 120", {{14, "The MENU command"}}},
        {14, "Default 120", {{10, "Prompt #: 120"}}},
        // the goto box starts on the current prompt
        {13, "Enter prompt ID to goto : 218"},
        {10, "Prompt #: 5  ", {{12, "Default 5"}}},
        {13, "Enter name of prompt file : VRTEXT", {{25, "Modified: YES"}}},
        // after the save the flag is off and the bottom line still names the loaded file
        {25, "Prompt file loaded: ORIG.DAT", {{25, "Modified: NO "}}, 1},
    });
}

// Saving under a name DOS cannot create keeps the flag on; a good save clears it; loads,
// good or failed, leave it as it was.
TEST_F(EditorSession, OnlyASuccessfulSaveClearsTheModifiedFlag) {
    MakeFile("ORIG.DAT", DatBytes({"one", "two\r\nlines"}));
    MakeFile("ORIG.DEF", DatBytes({"one", "two"}));
    MakeFile("NEXT.ASC", "next\r\n");
    MakeFile("NEXT.DEF", DatBytes({"next"}));
    const std::string keys =
        "<Enter><End>!<Esc>"                                        // prompt 1 becomes "one!"
        "<Down><Down><Down><Enter><Ctrl-Y>c:\\nodir\\x<Enter>"  // Save Prompts: cannot create
        "<Enter><Esc>"                                              // the box waits for Esc only
        "<Down><Enter><Ctrl-Y>out<Enter>"                           // Save Prompts (ascii) as OUT.ASC
        "<Up><Up><Up><Up><Enter><End>?<Esc>"                        // Edit again: "one!?"
        "<Down><Down><Enter>next<Enter>"                            // Load Prompts (ascii) NEXT.ASC
        "<Enter>missing<Enter><Esc>"                                // again, a file that is not there
        "<Esc>";
    EXPECT_EQ(Run({"c:\\orig.dat"}, keys), 0);
    EXPECT_EQ(HostContent("OUT.ASC"), "one!\r\ntwo^M^Jlines\r\n");
    EXPECT_EQ(HostContent("ORIG.DAT"), DatBytes({"one", "two\r\nlines"}));

    ExpectScreens(Screens(), {
        {13, "Unable to create X.DAT. Press ESC.", {{25, "Modified: YES"}}},
        {13, "Load Prompts (ascii)", {{25, "Modified: YES"}}, 1},  // the box is gone, the flag stays
        {13, "Enter name of prompt file : OUT"},
        {25, "Modified: NO ", {}, 1},
        {25, "Prompt file loaded: NEXT.ASC", {{25, "Modified: YES"}}},
        {13, "Error loading prompt file. Press ESC.", {{25, "Modified: YES"}}},
        {25, "Prompt file loaded: NONE        ", {{25, "Modified: YES"}}, 1},
    });
}

// Paging through prompts whose edit form does not read back as their text changes nothing:
// trailing blanks, a literal "^J", a trailing "~" and an edit form longer than the field.
TEST_F(EditorSession, ShowingAPromptNeverChangesIt) {
    const std::vector<std::string> prompts = {"Two blanks  ", std::string(100, '\r') + "x", "A~B", "^J literal",
                                              "Tilde~"};
    MakeFile("P.DAT", DatBytes(prompts));
    MakeFile("P.DEF", DatBytes(prompts));
    const std::string keys =
        "<Enter><Ctrl-PgDn><Ctrl-PgUp><Down><Down><Down><Down><Esc>"
        "<Down><Down><Down><Down><Enter><Ctrl-Y>out<Enter><Esc>";  // then save as OUT.ASC
    EXPECT_EQ(Run({"c:\\p"}, keys), 0);
    std::string text;
    for (const std::string& prompt : prompts) text += EncodeLineBreaks(prompt) + "\r\n";
    EXPECT_EQ(HostContent("OUT.ASC"), text);

    const std::vector<Screen> screens = Screens();
    ExpectScreens(screens, {
        {14, "Two blanks~~ ", {{12, "Two blanks~~ "}}},
        {14, "^M^M^M^M^M"},
        {14, "Tilde~ "},
    });
    const int saving = Find(screens, 13, "Enter name of prompt file");
    ASSERT_GT(saving, 0);
    for (int i = 0; i <= saving; ++i) EXPECT_NE(screens[i][25].find("Modified: NO "), std::string::npos) << i;
}

// Find goes through every match and starts over when they run out; goto takes a number or
// keeps the current one on Esc.
TEST_F(EditorSession, FindAndGotoDialogs) {
    const std::vector<std::string> prompts = {"alpha", "beta lines", "gamma", "delta lines"};
    MakeFile("P.DAT", DatBytes(prompts));
    MakeFile("P.DEF", DatBytes(prompts));
    const std::string keys =
        "<Enter>"
        "<F3>zzz<Enter>"                  // no match: asked again
        "lines<Enter>x<Enter><Esc>"       // prompts 2 and 4, "x" is no answer, Esc stays on 1
        "<F2><Ctrl-Y>3<Esc>"              // goto given up: still 1
        "<F2><Ctrl-Y>4<Enter>"            // goto 4
        "<F3>gamma<Enter>e"               // edit the match: 3
        "<Esc><Esc>";
    EXPECT_EQ(Run({"c:\\p"}, keys), 0);
    const std::string blank_row = "\u2502" + std::string(78, ' ') + "\u2502";
    ExpectScreens(Screens(), {
        {10, "Enter text to search for : ZZZ"},
        // no match: the rows below are cleared and the field is empty again
        {10, "Enter text to search for :    ", {{12, blank_row}, {13, blank_row}, {15, blank_row}}, 1},
        {12, "Prompt #: 2    ", {{13, "Prompt  : beta lines"}}},
        {12, "Prompt #: 2    ", {}, 1},  // "x" is no answer
        {12, "Prompt #: 4    ", {{13, "Prompt  : delta lines"}}},
        {10, "Prompt #: 1  ", {}, 1},  // Esc ended the search on the same prompt
        {13, "Enter prompt ID to goto : 1"},
        {10, "Prompt #: 1  ", {}, 1},
        {10, "Prompt #: 4  "},
        {12, "Prompt #: 3    ", {{13, "Prompt  : gamma"}}},
        {10, "Prompt #: 3  ", {{14, "gamma"}}},
    });
}

// A file of more than 999 prompts shows every number whole, goto takes them, and a shorter
// number after a longer one leaves no digit of it behind.
TEST_F(EditorSession, PromptNumbersOfFourDigitsShowWhole) {
    MakeFile("BIG.DAT", DatBytes(NumberedPrompts(1200)));
    MakeFile("BIG.DEF", DatBytes(NumberedPrompts(1200)));
    EXPECT_EQ(Run({"c:\\big"}, "<Enter><Ctrl-PgDn><F2><Enter><Down><Ctrl-PgUp><F2><Ctrl-Y>1100<Enter>"
                               "<F2><Ctrl-Y>999<Enter><Esc><Esc>"),
              0);
    ExpectScreens(Screens(), {
        {10, "Prompt #: 1200 ", {{14, "Prompt 1200"}}},
        {13, "Enter prompt ID to goto : 1200 "},  // the current number, whole
        {10, "Prompt #: 1200 ", {{14, "Prompt 1200"}}, 1},
        {10, "Prompt #: 1    "},
        {10, "Prompt #: 1100 ", {{14, "Prompt 1100"}}},
        {10, "Prompt #: 999  ", {{14, "Prompt 999"}}},
    });
}

// Without prompts only the two loads and Exit can be chosen.
TEST_F(EditorSession, WithoutPromptsOnlyLoadAndExitCanBeChosen) {
    EXPECT_EQ(Run({}, "<Down><Down><Enter>"), 0);  // Load, Load (ascii), Exit
    EXPECT_EQ(Run({}, "<Up><Enter>"), 0);          // from Load up to Exit
    const std::vector<Screen> screens = Screens();
    ASSERT_FALSE(screens.empty());
    const Screen& menu = screens.front();
    EXPECT_NE(menu[25].find("Prompt file loaded: NONE"), std::string::npos);
    const int enabled = menu.Attr(32, 12);  // Load Prompts, the current item
    const int body = menu.Attr(32, 13);     // Load Prompts (ascii)
    for (const int row : {11, 14, 15}) {
        EXPECT_NE(menu.Attr(32, row), enabled) << row;
        EXPECT_NE(menu.Attr(32, row), body) << row;
    }
    EXPECT_EQ(menu.Attr(32, 17), body);  // Exit
}

// /M draws in the monochrome attributes only (no hue in any cell), /C in colour; the last wins.
TEST_F(EditorSession, DisplaySwitchesChooseTheAttributes) {
    const auto hues = [](const Screen& screen) {
        int cells = 0;
        for (int y = 1; y <= video::kRows; ++y) {
            for (int x = 1; x <= video::kColumns; ++x) {
                const int attr = screen.Attr(x, y);
                for (const int nibble : {attr >> 4, attr & 0x0F}) cells += nibble % 8 != 0 && nibble % 8 != 7;
            }
        }
        return cells;
    };
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"/m"}, false}, {{"-C"}, true}, {{"/c", "/M"}, false}, {{"-m", "/c"}, true}};
    for (const auto& [arguments, colour] : cases) {
        std::filesystem::remove(dump_);
        video::ResetForTests();
        ASSERT_EQ(Run(arguments, "<Esc>"), 0);
        const std::vector<Screen> screens = Screens();
        ASSERT_EQ(screens.size(), 1u);
        EXPECT_EQ(hues(screens[0]) > 0, colour) << arguments.back();
    }
}

struct ConsoleCase {
    std::vector<std::string> arguments;
    std::string output;
};

TEST_F(EditorSession, UsageAndInvalidOptions) {
    const std::string usage = UsageText();
    const ConsoleCase cases[] = {
        {{"/?"}, usage},
        {{"-?", "/M"}, usage},
        {{"/x"}, "/X is an invalid option.\n" + usage},
        {{"/c", "-q", "/?"}, "-Q is an invalid option.\n" + usage},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(Run(c.arguments, ""), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output);
    }
    EXPECT_TRUE(Screens().empty()) << "no screen before the usage";
}

}  // namespace
}  // namespace ormb::promptedit::testing
