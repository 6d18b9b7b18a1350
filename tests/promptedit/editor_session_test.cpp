#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kit/attr.h"
#include "kit/command.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/exit_chain.h"
#include "platform/video/video.h"
#include "promptedit/command_line.h"
#include "promptedit/editor_program.h"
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
        for (std::string line; std::getline(in, line);) {
            if (!line.starts_with("#screen")) continue;
            Screen screen{{""}, {""}};
            for (int row = 1; row <= video::kRows && std::getline(in, line); ++row) screen.text.push_back(line);
            for (int row = 1; row <= video::kRows && std::getline(in, line); ++row) screen.attrs.push_back(line);
            screens.push_back(screen);
        }
        return screens;
    }

    // The first screen from `from` on whose `row` holds `text`; its index, or -1.
    int Find(const std::vector<Screen>& screens, int row, const std::string& text, int from = 0) const {
        for (int i = from; i < static_cast<int>(screens.size()); ++i) {
            if (screens[static_cast<std::size_t>(i)][static_cast<std::size_t>(row)].find(text) != std::string::npos) {
                return i;
            }
        }
        return -1;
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

    const std::vector<Screen> screens = Screens();
    ASSERT_FALSE(screens.empty());
    EXPECT_NE(screens[0][2].find("MKQXTEXT Version 3.50"), std::string::npos);
    EXPECT_EQ(screens[0][25].substr(0, 37), " Prompt file loaded: ORIG.DAT        ");
    EXPECT_EQ(screens[0][25].substr(66, 13), "Modified: NO ");

    // The editor on prompt 20: its number, its default and its text.
    const int on_20 = Find(screens, 10, "Prompt #: 20 ");
    ASSERT_GE(on_20, 0);
    EXPECT_NE(screens[on_20][12].find("Default 20"), std::string::npos);
    EXPECT_NE(screens[on_20][14].find("Prompt 20"), std::string::npos);
    EXPECT_NE(screens[on_20][18].find("F4  - Restore default"), std::string::npos);
    EXPECT_NE(screens[on_20][25].find("Modified: NO "), std::string::npos);
    // Down kept the change and the flag shows it.
    const int on_21 = Find(screens, 10, "Prompt #: 21 ", on_20);
    ASSERT_GE(on_21, 0);
    EXPECT_NE(screens[on_21][25].find("Modified: YES"), std::string::npos);
    // The find dialog shows the first match with its trailing blanks.
    const int match = Find(screens, 12, "Prompt #: 57   ", on_21);
    ASSERT_GE(match, 0);
    EXPECT_NE(screens[match][13].find("Prompt  : Main Menu  "), std::string::npos);
    EXPECT_NE(screens[match][15].find("[ESC]-Abort    [E]-Edit   [ENTER]-Next"), std::string::npos);
    EXPECT_NE(screens[match][10].find("Enter text to search for : MENU"), std::string::npos);
    // "E" on the second match edits it; F4 gives it its default.
    const int on_120 = Find(screens, 10, "Prompt #: 120", match);
    ASSERT_GE(on_120, 0);
    EXPECT_NE(screens[on_120][14].find("The MENU command"), std::string::npos);
    const int restored = Find(screens, 14, "Default 120", on_120);
    ASSERT_GE(restored, 0);
    EXPECT_NE(screens[restored][10].find("Prompt #: 120"), std::string::npos);
    // The goto box starts on the current prompt.
    const int goto_box = Find(screens, 13, "Enter prompt ID to goto : 218", restored);
    ASSERT_GE(goto_box, 0);
    // After the save: the flag is off and the bottom line still names the loaded file.
    const int saved = Find(screens, 13, "Enter name of prompt file : ", goto_box);
    ASSERT_GE(saved, 0);
    const Screen& last = screens.back();
    EXPECT_NE(last[25].find("Prompt file loaded: ORIG.DAT"), std::string::npos);
    EXPECT_NE(last[25].find("Modified: NO "), std::string::npos);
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

    const std::vector<Screen> screens = Screens();
    const int refused = Find(screens, 13, "Unable to create X.DAT. Press ESC.");
    ASSERT_GE(refused, 0);
    const int menu_after_refusal = Find(screens, 13, "Load Prompts (ascii)", refused + 1);  // the box is gone
    ASSERT_GE(menu_after_refusal, 0);
    EXPECT_NE(screens[menu_after_refusal][25].find("Modified: YES"), std::string::npos);
    const int saved = Find(screens, 13, "Enter name of prompt file : OUT", menu_after_refusal);
    ASSERT_GE(saved, 0);
    EXPECT_NE(screens[saved + 1][25].find("Modified: NO "), std::string::npos);
    const int next_loaded = Find(screens, 25, "Prompt file loaded: NEXT.ASC", saved);
    ASSERT_GE(next_loaded, 0);
    EXPECT_NE(screens[next_loaded][25].find("Modified: YES"), std::string::npos);
    const int load_failed = Find(screens, 13, "Error loading prompt file. Press ESC.", next_loaded);
    ASSERT_GE(load_failed, 0);
    EXPECT_NE(screens.back()[25].find("Prompt file loaded: NONE        "), std::string::npos);
    EXPECT_NE(screens.back()[25].find("Modified: YES"), std::string::npos);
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
    const int first = Find(screens, 14, "Two blanks~~ ");
    ASSERT_GE(first, 0);
    EXPECT_NE(screens[first][12].find("Two blanks~~ "), std::string::npos);
    const int breaks = Find(screens, 14, "^M^M^M^M", first);
    ASSERT_GE(breaks, 0);
    const int saving = Find(screens, 13, "Enter name of prompt file", breaks);
    ASSERT_GE(saving, 0);
    for (int i = 0; i <= saving; ++i) EXPECT_NE(screens[i][25].find("Modified: NO "), std::string::npos) << i;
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
