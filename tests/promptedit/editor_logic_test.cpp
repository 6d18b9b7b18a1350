/*
 * Table-driven checks of the editor logic that needs no screen. They cover how one argument is
 * classified and normalised, the usage text, the prompt a command leads to and how search compares
 * text. The functions are called with literal values, so no case depends on an earlier one.
 */
#include <gtest/gtest.h>

#include <string>

#include "promptedit/command_line.h"
#include "promptedit/editor_commands.h"

namespace ormb::promptedit {
namespace {

using Kind = Argument::Kind;

struct ArgumentCase {
    std::string argument;
    Kind kind;
    std::string text;
};

TEST(CommandLine, ReadsSwitchesAndNames) {
    // Switches keep their lead character and only the letter is raised, so "-m" becomes "-M". A
    // file name gains ".DAT" only when it has no extension: "vrtext" does, "vrtext.def" does not.
    const ArgumentCase cases[] = {
        {"/M", Kind::kMono, "/M"},
        {"-m", Kind::kMono, "-M"},
        {"/c", Kind::kColour, "/C"},
        {"-?", Kind::kHelp, "-?"},
        {"/x", Kind::kInvalid, "/X"},
        {"-1", Kind::kInvalid, "-1"},
        {"vrtext", Kind::kFileName, "VRTEXT.DAT"},
        {"c:\\qx30\\vrtext.def", Kind::kFileName, "C:\\QX30\\VRTEXT.DEF"},
        {"/mc", Kind::kFileName, "/MC.DAT"},  // only two characters make a switch
        {"m", Kind::kFileName, "M.DAT"},
    };
    for (const auto& c : cases) {
        const Argument argument = ReadArgument(c.argument);
        EXPECT_EQ(argument.kind, c.kind) << c.argument;
        EXPECT_EQ(argument.text, c.text) << c.argument;
    }
}

TEST(CommandLine, UsageText) {
    EXPECT_EQ(UsageText(),
              "MKQXTEXT Version 3.50\n"
              "\n"
              "Usage MKQXTEXT [options] [filename]\n"
              "\n"
              "  /M             Force mono display\n"
              "  /C             Force color display\n"
              "  /?             Display this help\n");
}

struct MoveCase {
    std::uint16_t command;
    int current;
    int expected;
};

TEST(EditorCommands, MovesWithinThePrompts) {
    constexpr int kCount = 218;
    // Steps of ten stop at the ends: 8 - 10 gives 1 and 210 + 10 gives 218. Commands that do not
    // move by themselves return the current prompt.
    const MoveCase cases[] = {
        {kPreviousPrompt, 5, 4},      {kPreviousPrompt, 1, 1},   {kNextPrompt, 5, 6},
        {kNextPrompt, 218, 218},      {kTenBack, 30, 20},        {kTenBack, 11, 1},
        {kTenBack, 8, 1},             {kTenForward, 30, 40},     {kTenForward, 208, 218},
        {kTenForward, 210, 218},      {kFirstPrompt, 100, 1},    {kLastPrompt, 100, 218},
        {kGotoPrompt, 100, 100},      {kFindPrompt, 100, 100},   {kRestoreDefault, 100, 100},
        {kLeaveEditor, 100, 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PromptAfter(c.command, c.current, kCount), c.expected) << c.command << " on " << c.current;
    }
    // With one prompt the first is also the last.
    EXPECT_EQ(PromptAfter(kNextPrompt, 1, 1), 1);
}

TEST(EditorCommands, SearchIgnoresTheCaseOfThePrompt) {
    // The search text is given in upper case throughout; only the prompt's case varies. An empty
    // search text matches.
    EXPECT_TRUE(PromptMatches("Main menu", "MENU"));
    EXPECT_TRUE(PromptMatches("MENU", "MENU"));
    EXPECT_TRUE(PromptMatches("the Menu command", "MENU"));
    EXPECT_TRUE(PromptMatches("anything", ""));
    EXPECT_FALSE(PromptMatches("Men u", "MENU"));
    EXPECT_FALSE(PromptMatches("M\xC9NU", "MENU"));  // only a-z change case
}

}  // namespace
}  // namespace ormb::promptedit
