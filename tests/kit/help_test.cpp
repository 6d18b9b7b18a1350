/*
 * Checks the help file parser on texts held in memory and the help window through its screen
 * dumps. A text is parsed into topics found by number, and a topic's lines are wrapped to the
 * window before they are scrolled. Each key read writes one dump beforehand, so dump n shows the
 * window after n keys.
 */
#include "kit/help.h"

#include "kit_fixture.h"

namespace ormb::kit {
namespace {

using HelpTest = KitTest;

TEST_F(HelpTest, ParsesTopicsAndRefusesMalformedFiles) {
    struct Case {
        const char* text;
        int status;
    };
    // The first line must be the heading, and a heading with no topics is still a valid file.
    // Words after a topic number are not part of its lines, and a carriage return at a line's end
    // is dropped. A repeated number is refused.
    const Case cases[] = {
        {"ORMB HELP 1\n@@ 2 main menu\nline one\r\nline two\n@@ 20\n", 0},
        {"ORMB HELP 1\n", 0},
        {"", HelpFile::kInvalid},
        {"SOME OTHER FILE\n@@ 2\n", HelpFile::kInvalid},
        {"ORMB HELP 1\ntext before a topic\n@@ 2\n", HelpFile::kInvalid},
        {"ORMB HELP 1\n@@ x\n", HelpFile::kInvalid},
        {"ORMB HELP 1\n@@ 2\n@@ 2\n", HelpFile::kInvalid},
    };
    for (const Case& c : cases) {
        HelpFile file;
        EXPECT_EQ(file.Parse(c.text), c.status) << c.text;
    }
    HelpFile file;
    ASSERT_EQ(file.Parse(cases[0].text), 0);
    ASSERT_NE(file.Find(2), nullptr);
    EXPECT_EQ(file.Find(2)->lines, (std::vector<std::string>{"line one", "line two"}));
    ASSERT_NE(file.Find(20), nullptr);
    EXPECT_TRUE(file.Find(20)->lines.empty());
    EXPECT_EQ(file.Find(21), nullptr);
    EXPECT_EQ(file.Open(::testing::TempDir() + "/no-such-help-file.hlp"), HelpFile::kNotFound);
}

TEST_F(HelpTest, TheWindowScrollsAndShowsItsHints) {
    HelpTopic topic{7, {}};
    for (int i = 1; i <= 20; ++i) topic.lines.push_back("Line " + std::to_string(i));
    Keys("<PgDn><Down><End><Esc>");
    const std::vector<std::string> lines =
        DumpsOf([&] { ShowHelpTopic(topic, {9, 8, 72, 18}, kColours, " Help Index "); });
    ASSERT_EQ(lines.size(), 4u * 51);
    auto row = [&](int dump, int y) { return lines[static_cast<std::size_t>(dump * 51 + y)]; };
    // The search starts at byte 12, past the margin, the three bytes of the border and one blank,
    // so it finds the blanks after the text and not those before it.
    auto first_line = [&](int dump) { return row(dump, 9).substr(0, row(dump, 9).find("  ", 12)); };
    EXPECT_NE(row(0, 8).find("═ Help Index ═"), std::string::npos);
    EXPECT_EQ(first_line(0), "        ║ Line 1");
    EXPECT_NE(row(0, 18).find("╚═ ↑↓ for more ═"), std::string::npos);
    EXPECT_NE(row(0, 18).find(" PgUp/PgDn ═╝"), std::string::npos);
    EXPECT_EQ(first_line(1), "        ║ Line 10");  // a page of nine lines on
    EXPECT_EQ(first_line(2), "        ║ Line 11");
    // With 20 lines and nine rows the last page starts at 20 - 9 + 1 = 12.
    EXPECT_EQ(first_line(3), "        ║ Line 12");  // the last page
    EXPECT_EQ(Text(9, 8, 1), " ");                             // closed
}

TEST_F(HelpTest, EveryLineShowsWholeBetweenBlankMargins) {
    // The window's 62 inside columns hold 60 of text with a blank on each side.
    const std::string fits(60, 'f');
    const std::string wide = "The node number may change the screen for every caller so changing";  // 67
    const std::string word(130, 'w');
    const HelpTopic topic{7, {fits, wide, word, "last"}};
    Keys("<End><Esc>");
    const std::vector<std::string> lines =
        DumpsOf([&] { ShowHelpTopic(topic, {9, 8, 72, 18}, kColours, " Help Index "); });
    ASSERT_EQ(lines.size(), 2u * 51);
    auto inside = [&](int dump, int y) {  // columns 10-71 of screen row y
        std::string row = lines[static_cast<std::size_t>(dump * 51 + y)];
        // The border is three bytes in UTF-8. What follows is plain ASCII in this topic, so 62
        // bytes are 62 columns.
        return row.substr(row.find("║") + 3, 62);
    };
    const auto text = [](const std::string& t) {
        std::string row = " " + t;
        row.resize(62, ' ');
        return row;
    };
    EXPECT_EQ(inside(0, 9), text(fits));
    // The words up to "so" take 57 columns and the next one would pass 60, so it moves down whole.
    // The 130 letter word has no blank to break at and is cut into 60, 60 and 10.
    EXPECT_EQ(inside(0, 10), text("The node number may change the screen for every caller so"));
    EXPECT_EQ(inside(0, 11), text("changing"));
    EXPECT_EQ(inside(0, 12), text(std::string(60, 'w')));
    EXPECT_EQ(inside(0, 13), text(std::string(60, 'w')));
    EXPECT_EQ(inside(0, 14), text(std::string(10, 'w')));
    EXPECT_EQ(inside(0, 15), text("last"));
    EXPECT_EQ(inside(0, 16), text(""));
    EXPECT_EQ(inside(1, 9), text(fits));  // seven rows fit the nine: nothing to scroll
}

}  // namespace
}  // namespace ormb::kit
