/*
 * Tests the compiler that turns help source into the help file, and then the help file that the
 * build made. The compiler tests feed small sources to CompileHelpSource and compare the whole
 * output, or the error with its line number. The last test reads the built file line by line,
 * collects its topics and their text lines, and checks them against a list of topics kept here by
 * hand.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/help_file.h"
#include "tests/config/makeormb_run.h"
#include "tests/platform/built_program.h"

namespace ormb::config {
namespace {

std::string Compiled(const std::string& source) {
    std::string file, error;
    EXPECT_TRUE(CompileHelpSource(source, file, error)) << error;
    return file;
}

TEST(HelpSource, TopicsBecomeKitTopicsInAscendingOrder) {
    // Topic 2 comes out first although the source begins with 7. The comment, the text before any
    // topic and the trailing blank lines leave no trace.
    EXPECT_EQ(Compiled("# comment\nignored before the first topic\n@7 Seven\nText.\n@2 Two\nMore text.\n\n\n"),
              "ORMB HELP 1\r\n@@ 2 Two\r\nMore text.\r\n@@ 7 Seven\r\nText.\r\n");
}

TEST(HelpSource, ParagraphsWrapAtTheWindowWidth) {
    const std::string word9 = "abcdefgh ";  // 9 columns with its blank
    std::string paragraph;
    for (int i = 0; i < 6; ++i) paragraph += word9;
    paragraph += "abcdef abcdefgh";
    const std::string file = Compiled("@1 T\n" + paragraph + "\n\nSecond\nparagraph joined.\n");
    // Seven words fill the 60 columns: 6 x 9 + 6.
    const std::string line1 = "abcdefgh abcdefgh abcdefgh abcdefgh abcdefgh abcdefgh abcdef";
    ASSERT_EQ(line1.size(), kHelpTextWidth);
    EXPECT_EQ(file, "ORMB HELP 1\r\n@@ 1 T\r\n" + line1 + "\r\nabcdefgh\r\n\r\nSecond paragraph joined.\r\n");
}

TEST(HelpSource, IndentedLinesStandAsTheyAre) {
    // Indented lines are neither joined to their neighbours nor squeezed, and they end the
    // paragraph before them.
    EXPECT_EQ(Compiled("@1 T\nIntro\n  a    b\n  c\nOutro\n"),
              "ORMB HELP 1\r\n@@ 1 T\r\nIntro\r\n  a    b\r\n  c\r\nOutro\r\n");
}

TEST(HelpSource, AWordLongerThanTheWindowIsSplit) {
    const std::string word(70, 'x');
    EXPECT_EQ(Compiled("@1 T\n" + word + "\n"),
              "ORMB HELP 1\r\n@@ 1 T\r\n" + std::string(60, 'x') + "\r\n" + std::string(10, 'x') + "\r\n");
}

TEST(HelpSource, FaultsNameTheSourceLine) {
    struct Case {
        std::string source;
        std::string error;
    };
    // 65536 is one past the largest 16-bit number. The indented line has 2 + 59 = 61 columns, one
    // too many, and is refused because indented lines are not wrapped.
    const std::vector<Case> cases = {
        {"@1 A\ntext\n@1 B\n", "line 3: topic 1 given twice"},
        {"@x A\n", "line 1: bad topic number"},
        {"@0 A\n", "line 1: bad topic number"},
        {"@65536 A\n", "line 1: bad topic number"},
        {"@1 A\n  " + std::string(59, 'y') + "\n", "line 2: line wider than the help window"},
        {"only comments\n", "line 1: no topics"},
        {"@1 A\n@@word at the start\n", "line 2: bad topic number"},
    };
    for (const auto& c : cases) {
        std::string file, error;
        EXPECT_FALSE(CompileHelpSource(c.source, file, error)) << c.source;
        EXPECT_EQ(error, c.error) << c.source;
    }
}

// Every help topic the configuration program's screens ask for.
std::vector<int> TopicsOfTheScreens() {
    std::vector<int> topics = {2};
    auto range = [&topics](int from, int to) {
        for (int t = from; t <= to; ++t) topics.push_back(t);
    };
    range(20, 23);
    range(25, 53);
    range(55, 89);
    range(91, 118);
    range(120, 123);
    for (int t = 125; t <= 139; t += 2) topics.push_back(t);
    range(141, 177);
    range(179, 191);
    topics.push_back(205);
    range(207, 209);
    range(211, 219);
    return topics;
}

TEST(HelpFileShipped, HoldsEveryTopicOfTheScreensInTheWindowWidth) {
    std::ifstream in(ormb::testing::BuiltProgram("MAKEORMB.HLP"), std::ios::binary);
    ASSERT_TRUE(in) << "MAKEORMB.HLP is built beside the programs";
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<int> found;
    std::size_t pos = 0;
    // 0 means that no topic has begun, which keeps the ORMB HELP 1 line out of the width check and
    // the count.
    int current = 0;
    std::map<int, int> lines_of;
    while (pos < file.size()) {
        const std::size_t end = file.find("\r\n", pos);
        // Must stop the test: with npos, end + 2 wraps round to 1 and the loop would start over.
        ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
        const std::string line = file.substr(pos, end - pos);
        pos = end + 2;
        if (line.rfind("@@ ", 0) == 0) {
            // stoi stops at the blank after the number, so the title does not matter.
            current = std::stoi(line.substr(3));
            found.insert(current);
        } else if (current != 0) {
            EXPECT_LE(line.size(), kHelpTextWidth) << "topic " << current;
            ++lines_of[current];
        }
    }
    for (int topic : TopicsOfTheScreens()) {
        EXPECT_TRUE(found.count(topic)) << "topic " << topic;
        // A missing topic gets a zero entry from the map, so it fails this check too.
        EXPECT_GT(lines_of[topic], 0) << "topic " << topic << " has text";
    }
}

}  // namespace
}  // namespace ormb::config
