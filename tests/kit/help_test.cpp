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
    auto first_line = [&](int dump) { return row(dump, 9).substr(0, row(dump, 9).find("  ", 12)); };
    EXPECT_NE(row(0, 8).find("═ Help Index ═"), std::string::npos);
    EXPECT_EQ(first_line(0), "        ║ Line 1");
    EXPECT_NE(row(0, 18).find("╚═ ↑↓ for more ═"), std::string::npos);
    EXPECT_NE(row(0, 18).find(" PgUp/PgDn ═╝"), std::string::npos);
    EXPECT_EQ(first_line(1), "        ║ Line 10");  // a page of nine lines on
    EXPECT_EQ(first_line(2), "        ║ Line 11");
    EXPECT_EQ(first_line(3), "        ║ Line 12");  // the last page
    EXPECT_EQ(Text(9, 8, 1), " ");                             // closed
}

}  // namespace
}  // namespace ormb::kit
