/*
 * Drives VRMAINT's network user screen with scripted keys and mouse clicks, then checks the stored
 * database, the screens drawn and the text files written. SetUp stores the five entries of kUsers,
 * and a test adds more where it needs a longer index. In a script, "u" opens the browser from the
 * main menu; at the end one Esc leaves the browser and another the menu. Run plays the script to
 * its end, so StoredNetUsers, Screens, Shown and Lines are asked afterwards.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "platform/clock/clock.h"
#include "tests/maint/vrmaint_run.h"

namespace ormb::maint {
namespace {

class NetUserScreenTest : public testing::VrmaintRun {
protected:
    void SetUp() override {
        VrmaintRun::SetUp();
        AddNetUsers(kUsers);
    }

    // The text file's lines without their trailing blanks.
    std::vector<std::string> Lines(const std::string& relative) const {
        std::vector<std::string> lines;
        std::string text = HostContent(relative);
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find("\r\n", start);
            // A last line without a line end runs to the end of the text; start then passes the
            // size and ends the loop.
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            // For a line of blanks only, the search gives npos, and npos + 1 is 0, so the whole
            // line is erased and an empty one is kept.
            line.erase(line.find_last_not_of(' ') + 1);
            lines.push_back(line);
            start = end + 2;
        }
        return lines;
    }

    // "User 100", "User 101" ... under node 1.
    static NetUsers NumberedUsers(int count) {
        NetUsers users;
        // Starting at 100 keeps three digits in each name for up to 900 users, so the order of the
        // keys is also the order of the numbers. Thirty users end with "User 129".
        for (int n = 0; n < count; ++n) users.emplace_back("User " + std::to_string(100 + n), 1);
        return users;
    }

    // The list and the report look for a waiting Esc once per record they read: polls that
    // find no key, so that the keys after them are left for the screen.
    static std::string Polls(int records) {
        std::string keys;
        for (int i = 0; i < records; ++i) keys += "<Idle>";
        return keys;
    }

    static std::string Row(const std::string& first, const std::string& node) {
        std::string row = first;
        // The node name starts after 30 columns; a longer first text would be cut here.
        row.resize(30, ' ');
        return row + node;
    }

    // A name with "*" in front is the entry of a node, and its number is what the users' entries
    // refer to: Alice with 1 belongs to NODEA. The entries stand in key order, by name and then by
    // number, with "*" before the letters. Tests compare against this order, so a new entry has to
    // go in its sorted place.
    const NetUsers kUsers = {{"*NODEA", 1}, {"*NODEB", 2}, {"Alice", 1}, {"Bob", 2}, {"Carol", 1}};
};

TEST_F(NetUserScreenTest, BrowserShowsEntriesInKeyOrder) {
    EXPECT_EQ(Run("u<Esc><Esc>"), 0);
    const auto screens = Screens();
    ASSERT_FALSE(screens.empty());
    // Picks the first screen that has the browser's heading, as the menu is among the screens too.
    const std::vector<std::string> rows = [&] {
        for (const auto& screen : screens) {
            if (Joined(screen).find("Name                      Node") != std::string::npos)
                return screen;
        }
        return std::vector<std::string>{};
    }();
    ASSERT_FALSE(rows.empty());
    SCOPED_TRACE(Joined(rows));
    // The rows count from 0. The entries start at row 6, and a node's own entry shows "(node
    // entry)" in place of its name.
    EXPECT_NE(rows[4].find("Name                      Node"), std::string::npos);
    EXPECT_NE(rows[6].find("(node entry)              NODEA"), std::string::npos);
    EXPECT_NE(rows[7].find("(node entry)              NODEB"), std::string::npos);
    EXPECT_NE(rows[8].find("Alice                     NODEA"), std::string::npos);
    EXPECT_NE(rows[10].find("Carol                     NODEA"), std::string::npos);
    EXPECT_EQ(rows[24].substr(0, 14), "Alt-A-Add Alt-");
}

TEST_F(NetUserScreenTest, AddAndDeleteChangeTheDatabase) {
    struct Case {
        std::string what;
        std::string keys;
        NetUsers stored;
        // A text that must have appeared on some screen during the run; empty if nothing is
        // checked.
        std::string box;
    };
    // The browser starts on the first entry, so two Downs pass both nodes and reach Alice. An
    // Enter after a refused name closes the message box, and the name is asked for again. "ALICE"
    // counts as the existing "Alice", but the same name under another node is accepted. Deleting
    // NODEA takes two confirmations and removes Alice and Carol with it. A search that finds no
    // such name goes to the next key: "Bz" lies after Bob, so Carol is deleted.
    const std::vector<Case> cases = {
        {"add under the second node",
         "<Alt-A>Dave<Enter><Down><Enter>",
         {{"*NODEA", 1}, {"*NODEB", 2}, {"Alice", 1}, {"Bob", 2}, {"Carol", 1}, {"Dave", 2}},
         ""},
        {"Ins adds too",
         "<Ins>Dave<Enter><Enter>",
         {{"*NODEA", 1}, {"*NODEB", 2}, {"Alice", 1}, {"Bob", 2}, {"Carol", 1}, {"Dave", 1}},
         ""},
        {"same name under another node",
         "<Alt-A>Alice<Enter><Down><Enter>",
         {{"*NODEA", 1}, {"*NODEB", 2}, {"Alice", 1}, {"Alice", 2}, {"Bob", 2}, {"Carol", 1}},
         ""},
        {"pair exists", "<Alt-A>ALICE<Enter><Enter><Enter>", kUsers,
         "Name/Node combination already exists"},
        {"node names refused",
         "<Alt-A>*X<Enter><Enter>Eve<Enter><Enter>",
         {{"*NODEA", 1}, {"*NODEB", 2}, {"Alice", 1}, {"Bob", 2}, {"Carol", 1}, {"Eve", 1}},
         "Invalid user name"},
        {"empty names refused", "<Alt-A><Enter><Enter><Esc>", kUsers, "Invalid user name"},
        {"Esc in the node list keeps the first node",
         "<Alt-A>Fred<Enter><Down><Esc>",
         {{"*NODEA", 1}, {"*NODEB", 2}, {"Alice", 1}, {"Bob", 2}, {"Carol", 1}, {"Fred", 1}},
         ""},
        {"delete a user",
         "<Down><Down><Del>y",
         {{"*NODEA", 1}, {"*NODEB", 2}, {"Bob", 2}, {"Carol", 1}},
         "Do you want to delete this user?"},
        {"delete answered no", "<Down><Down><Alt-D>n", kUsers, "Do you want to delete this user?"},
        {"delete a node with its users",
         "<Del>yy",
         {{"*NODEB", 2}, {"Bob", 2}},
         "WARNING!  All user entries under this node will be removed too!  Proceed?"},
        {"node delete not confirmed", "<Del>yn", kUsers, ""},
        {"find, then delete",
         "<Alt-F>b<Enter><Del>y",
         {{"*NODEA", 1}, {"*NODEB", 2}, {"Alice", 1}, {"Carol", 1}},
         "Enter user name: "},
        {"find between names",
         "<Alt-F>Bz<Enter><Del>y",
         {{"*NODEA", 1}, {"*NODEB", 2}, {"Alice", 1}, {"Bob", 2}},
         ""},
        {"typed letter, then delete",
         "c<Del>y",
         {{"*NODEA", 1}, {"*NODEB", 2}, {"Alice", 1}, {"Bob", 2}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run("u" + c.keys + "<Esc><Esc>"), 0);
        EXPECT_EQ(StoredNetUsers(), c.stored);
        if (!c.box.empty()) {
            EXPECT_TRUE(Shown(c.box));
        }
        // Puts the five entries back, since each case expects to start from kUsers.
        Reinstall();
    }
}

TEST_F(NetUserScreenTest, TheMouseChoosesRowsScrollsAndLeaves) {
    // With 35 entries the list no longer fits on the screen and has something to scroll.
    AddNetUsers(NumberedUsers(30));
    const auto click = [](int x, int y) {
        return "<Mouse-Left " + std::to_string(x) + "," + std::to_string(y) + ">";
    };
    // A click low in the scroll bar's track goes near the end.
    EXPECT_EQ(Run("u" + click(70, 21) + "<Esc><Esc>"), 0);
    const auto screens = Screens();
    // The screens are the menu, the browser as opened and the browser after the click.
    ASSERT_GE(screens.size(), 3u);
    EXPECT_EQ(Joined(screens[1]).find("User 129"), std::string::npos);
    EXPECT_NE(Joined(screens[2]).find("User 129"), std::string::npos) << Joined(screens[2]);
    // Bob's row made current and deleted; the right button leaves the browser, Esc the menu.
    EXPECT_EQ(Run("u" + click(20, 10) + "<Del>y<Mouse-Right 1,1><Esc>"), 0);
    NetUsers left = kUsers;
    left.erase(left.begin() + 3);
    const NetUsers numbered = NumberedUsers(30);
    // "User ..." sorts after Carol, so the numbered users follow the others in the stored order.
    left.insert(left.end(), numbered.begin(), numbered.end());
    EXPECT_EQ(StoredNetUsers(), left);
}

TEST_F(NetUserScreenTest, NoNodesNoScreen) {
    // SetUp has already stored two nodes, so the database files are removed to start again with a
    // user but no node entry.
    for (const char* file : {"VRNETUSR.DAT", "VRNETUSR.IX", "VRNETUSR.DIA"}) {
        std::filesystem::remove(Host(std::string("BBS/DATA/") + file));
    }
    AddNetUsers({{"Alice", 1}});
    // Enter closes the message box. The browser does not open, so a single Esc is enough to leave
    // the program.
    EXPECT_EQ(Run("u<Enter><Esc>"), 0);
    EXPECT_TRUE(Shown("No network nodes in database"));
    EXPECT_FALSE(Shown("Name                      Node"));
}

TEST_F(NetUserScreenTest, BrowserPagesThroughALongIndex) {
    AddNetUsers(NumberedUsers(40));
    // 45 entries; the second PgDn brings the last one, "User 139", into view.
    EXPECT_EQ(Run("u<PgDn><PgDn><Esc><Esc>"), 0);
    EXPECT_TRUE(Shown("User 139"));
    EXPECT_EQ(Run("u<Ctrl-PgDn><Esc><Esc>"), 0);
    EXPECT_TRUE(Shown("User 139"));
    // Ctrl-PgUp must return to the very first entry: the Del then hits NODEA, whose removal needs
    // both answers and leaves NODEB in front.
    EXPECT_EQ(Run("u<Ctrl-PgDn><Ctrl-PgUp><Del>yy<Esc><Esc>"), 0);
    EXPECT_EQ(StoredNetUsers().front(), (std::pair<std::string, std::int32_t>{"*NODEB", 2}));
}

TEST_F(NetUserScreenTest, ListHoldsEveryEntry) {
    // One poll for each of the five entries; with fewer, the Esc meant for the browser would be
    // taken as a wish to abort the list.
    EXPECT_EQ(Run("u<Alt-L>LIST.TXT<Enter>" + Polls(5) + "<Esc><Esc>"), 0);
    EXPECT_EQ(Lines("BBS/LIST.TXT"),
              (std::vector<std::string>{Row("(node entry)", "NODEA"), Row("(node entry)", "NODEB"),
                                        Row("Alice", "NODEA"), Row("Bob", "NODEB"),
                                        Row("Carol", "NODEA")}));
}

TEST_F(NetUserScreenTest, ReportListsDuplicatesAndUsersByNode) {
    // Gives Alice a second node and puts Bob under a number that no node entry has.
    AddNetUsers({{"Alice", 2}, {"Bob", 7}});
    // The report goes through the seven records three times, which makes 21 polls.
    EXPECT_EQ(Run("u<Alt-R>REPORT.TXT<Enter>" + Polls(3 * 7) + "<Esc><Esc>"), 0);
    const std::string pad(29, ' ');
    // Both headings are centred on 80 columns: 21 characters leave 29 blanks in front, 17 leave
    // 31. Bob's entry with number 7 shows "<unknown>" among the duplicates and is absent from the
    // list by node, which has only nodes with an entry of their own.
    EXPECT_EQ(Lines("BBS/REPORT.TXT"),
              (std::vector<std::string>{pad + "Duplicate name report",
                                        pad + "=====================",
                                        "",
                                        Row("Alice", "NODEA"),
                                        Row("Alice", "NODEB"),
                                        "",
                                        Row("Bob", "NODEB"),
                                        Row("Bob", "<unknown>"),
                                        "",
                                        "2 sets of duplicate names found",
                                        "",
                                        std::string(31, ' ') + "User list by node",
                                        std::string(31, ' ') + "=================",
                                        "",
                                        "NODEA",
                                        "-----",
                                        "  Alice",
                                        "  Carol",
                                        "",
                                        "NODEB",
                                        "-----",
                                        "  Alice",
                                        "  Bob"}));
}

// A look for Esc between records does not wait when no key is there, so that a long database
// is listed and reported at the speed of its reads.
TEST_F(NetUserScreenTest, TheListAndTheReportDoNotWaitBetweenRecords) {
    constexpr int kRecords = 100;
    AddNetUsers(NumberedUsers(kRecords));
    // Virtual time makes the measurement independent of the speed of the machine.
    ASSERT_TRUE(clock::UseVirtualClock("2026-12-24 12:00:00.00"));
    const std::uint64_t start = clock::Milliseconds();
    EXPECT_EQ(Run("u<Alt-L>LIST.TXT<Enter>" + Polls(kRecords + 5) + "<Alt-R>REPORT.TXT<Enter>" +
                  Polls(3 * (kRecords + 5)) + "<Esc><Esc>"),
              0);
    // Taken before the real clock returns, as the difference needs both readings from the same
    // clock.
    const std::uint64_t waited = clock::Milliseconds() - start;
    clock::UseRealClock();
    EXPECT_EQ(Lines("BBS/LIST.TXT").size(), kRecords + 5u);
    EXPECT_THAT(Lines("BBS/REPORT.TXT"), ::testing::Contains("  User 139"));
    // The list polls 105 times and the report 315 times, so a wait of one millisecond for each
    // poll would already come to 420.
    EXPECT_LT(waited, kRecords) << "virtual milliseconds";
}

TEST_F(NetUserScreenTest, AbortedListKeepsWhatWasWritten) {
    AddNetUsers(NumberedUsers(10));
    // No polls stand before the Esc, so the first look for a key finds it, when one record has
    // been written.
    EXPECT_EQ(Run("u<Alt-L>LIST.TXT<Enter><Esc>y<Esc><Esc>"), 0);
    EXPECT_TRUE(Shown("Do you want to abort the list?"));
    EXPECT_EQ(Lines("BBS/LIST.TXT"), (std::vector<std::string>{Row("(node entry)", "NODEA")}));
}

// The lines of a short list or report reach the disk only when the file is closed.
TEST_F(NetUserScreenTest, AFullDiskIsReportedAlsoWhenTheFileIsClosed) {
    // On Linux /dev/full can be opened, but each write to it fails for lack of space, so the error
    // comes after the file was created.
    std::filesystem::create_symlink("/dev/full", Host("BBS/FULL.TXT"));
    for (const std::string command : {"<Alt-L>", "<Alt-R>"}) {
        SCOPED_TRACE(command);
        // Fifteen polls are enough for the report's three passes over five records; the list needs
        // only five of them, and the rest find no key and do nothing.
        EXPECT_EQ(Run("u" + command + "FULL.TXT<Enter>" + Polls(3 * 5) + "<Enter><Esc><Esc>"), 0);
        EXPECT_TRUE(Shown("Error writing output file: FULL.TXT"));
    }
}

TEST_F(NetUserScreenTest, UncreatableListIsReported) {
    // A directory of that name lets the creation of the file fail.
    std::filesystem::create_directories(Host("BBS/LIST.TXT"));
    EXPECT_EQ(Run("u<Alt-L>LIST.TXT<Enter><Enter><Esc><Esc>"), 0);
    EXPECT_TRUE(Shown("Could not create output file: LIST.TXT"));
}

}  // namespace
}  // namespace ormb::maint
