/*
 * Builds a small directory tree on drive C, then checks the listing by value and the file picker
 * by scripted keys. Both take a directory and a pattern, and directories show up whatever the
 * pattern is. The key counts in the picker cases rest on the order that the listing test fixes.
 */
#include "kit/dir_list.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kit_fixture.h"
#include "platform/dos/dos.h"
#include "tests/platform/dos_fixture.h"

namespace ormb::kit {
namespace {

class DirListTest : public dos::testing::DosDriveOn<KitTest> {
protected:
    void SetUp() override {
        DosDriveOn::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // tested here before files are made.
        ASSERT_FALSE(HasFatalFailure());
        std::filesystem::create_directories(Host("MODEMS/OLD"));
        for (const char* name : {"HAYES.MDM", "USR.MDM", "README.TXT", "MODEMS/ZOOM.MDM"}) MakeFile(name, "x");
        dos::ChDir("C:\\");
    }
    Window window{{20, 7, 64, 15}, FrameStyle::Single, kColours, " LOAD "};
};

TEST_F(DirListTest, ListsDirectoriesFirstThenMatchingFiles) {
    EXPECT_EQ(FullDirectory(""), "C:\\");
    EXPECT_EQ(ListDirectory("C:\\", "*.MDM"),
              (std::vector<DirEntry>{{"MODEMS", true}, {"HAYES.MDM", false}, {"USR.MDM", false}}));
    EXPECT_EQ(ListDirectory("C:\\MODEMS\\", "*.MDM"),
              (std::vector<DirEntry>{{"..", true}, {"OLD", true}, {"ZOOM.MDM", false}}));
}

TEST_F(DirListTest, EnterWalksIntoDirectoriesAndChoosesAFile) {
    struct Case {
        const char* keys;
        std::optional<std::string> chosen;
    };
    // In the second case Enter opens MODEMS, whose list is "..", OLD, ZOOM.MDM, so two Downs reach
    // the file.
    const Case cases[] = {
        {"<Down><Enter>", "C:\\HAYES.MDM"},
        {"<Enter><Down><Down><Enter>", "C:\\MODEMS\\ZOOM.MDM"},
        {"<Enter><Enter><Down><Down><Enter>", "C:\\USR.MDM"},  // in and back out through ".."
        {"<Down><Esc>", std::nullopt},
    };
    for (const Case& c : cases) {
        Keys(c.keys);
        EXPECT_EQ(PickFile(window, "", "*.MDM"), c.chosen) << c.keys;
        window.Close();
    }
    Keys("<Esc>");
    PickFile(window, "C:\\MODEMS", "*.MDM");
    EXPECT_EQ(Text(21, 8, 5), " ..\\ ");
    EXPECT_EQ(Text(21, 9, 5), " OLD\\");
    EXPECT_EQ(Text(39, 7, 6), " LOAD ");  // the caller's title stays
}

}  // namespace
}  // namespace ormb::kit
