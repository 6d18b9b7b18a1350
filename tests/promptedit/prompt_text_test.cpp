#include <gtest/gtest.h>

#include <string>

#include "promptedit/file_names.h"
#include "promptedit/prompt_file.h"

namespace ormb::promptedit {
namespace {

struct EditFormCase {
    std::string stored;
    std::string shown;
};

// Each stored text and its edit form convert into each other.
TEST(EditForm, ConvertsBothWays) {
    const EditFormCase cases[] = {
        {"", ""},
        {"Plain text", "Plain text"},
        {"Two blanks  ", "Two blanks~~"},
        {"   ", "~~~"},
        {"A~B", "A~B"},
        {"Line one\r\nLine two", "Line one^M^JLine two"},
        {"Ends in a break\n", "Ends in a break^J"},
        {"Break then blanks\r  ", "Break then blanks^M~~"},
        {"Caret ^ alone", "Caret ^ alone"},
        {"Caret at end ^", "Caret at end ^"},
        {"Other ^X code", "Other ^X code"},
        {"@SUB@ code", "@SUB@ code"},
        {"\x80\xB0\xFF high", "\x80\xB0\xFF high"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToEditForm(c.stored), c.shown) << c.stored;
        EXPECT_EQ(FromEditForm(c.shown), c.stored) << c.shown;
    }
}

// What the field hands back is not always an edit form the program made.
TEST(EditForm, ReadsTypedText) {
    const EditFormCase cases[] = {
        {"Typed", "Typed   "},          // trailing blanks are dropped
        {"Tilde  ", "Tilde~~ "},        // before the tildes are made blanks
        {"Mid~dle", "Mid~dle"},         // a tilde inside stays
        {"~ lead", "~ lead"},
        {"Lower ^j ^m", "Lower ^j ^m"},  // only upper-case J and M are codes
        {"\r\r", "^M^M"},
        {"^\n", "^^J"},
    };
    for (const auto& c : cases) EXPECT_EQ(FromEditForm(c.shown), c.stored) << c.shown;
}

TEST(LineBreaks, EncodeAndDecode) {
    EXPECT_EQ(EncodeLineBreaks("a\rb\nc\r\n"), "a^Mb^Jc^M^J");
    EXPECT_EQ(EncodeLineBreaks("no ~ change  "), "no ~ change  ");
    EXPECT_EQ(DecodeLineBreaks("a^Mb^Jc^M^J"), "a\rb\nc\r\n");
    EXPECT_EQ(DecodeLineBreaks("^^JJ^"), "^\nJ^");
    // The text form has no escape: a literal "^J" reads back as a line feed.
    EXPECT_EQ(DecodeLineBreaks(EncodeLineBreaks("^J")), "\n");
    EXPECT_EQ(TrailingTildesToBlanks("a~b~~"), "a~b  ");
    EXPECT_EQ(TrailingTildesToBlanks("~~"), "  ");
}

struct NameCase {
    std::string name;
    std::string without_directory;
    std::string forced_dat;
    std::string default_dat;
};

TEST(FileNames, TakesNamesApart) {
    const NameCase cases[] = {
        {"VRTEXT", "VRTEXT", "VRTEXT.DAT", "VRTEXT.DAT"},
        {"VRTEXT.ASC", "VRTEXT.ASC", "VRTEXT.DAT", "VRTEXT.ASC"},
        {"C:\\QX30\\VRTEXT.DAT", "VRTEXT.DAT", "C:\\QX30\\VRTEXT.DAT", "C:\\QX30\\VRTEXT.DAT"},
        {"C:\\QX.30\\VRTEXT", "VRTEXT", "C:\\QX.30\\VRTEXT.DAT", "C:\\QX.30\\VRTEXT.DAT"},
        {"D:TEXT.X", "TEXT.X", "D:TEXT.DAT", "D:TEXT.X"},
        {"../dir/a.b", "a.b", "../dir/a.DAT", "../dir/a.b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NameWithoutDirectory(c.name), c.without_directory) << c.name;
        EXPECT_EQ(ForceExtension(c.name, "DAT"), c.forced_dat) << c.name;
        EXPECT_EQ(DefaultExtension(c.name, "DAT"), c.default_dat) << c.name;
        EXPECT_EQ(std::string(DirectoryOf(c.name)) + c.without_directory, c.name);
    }
}

}  // namespace
}  // namespace ormb::promptedit
