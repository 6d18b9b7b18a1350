/*
 * Runs the maintenance program with scripted keys through its configuration screen, then checks
 * the screens it showed and the VARNOK.CFG it left. A script opens the screen with c, reaches a
 * field by counting tabs, edits it, and ends with F10 to accept or with Esc and Y to discard; a
 * last Esc follows for the program itself. The field numbers and the tab counts depend on the
 * order of the fields on the screen, so a field added or moved there shifts the constants below.
 * Accepted settings must appear in the file, and discarded or refused ones must not reach it.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "tests/maint/vrmaint_run.h"

namespace ormb::maint {
namespace {

class ConfigScreenTest : public testing::VrmaintRun {
protected:
    // Tabs from the first field (ID) to field n, the protected Save packets field skipped.
    static std::string TabsTo(int n) {
        std::string keys;
        // Field 33 takes 32 tabs, as Tab passes over field 12. That count fits only while Save
        // packets is protected, so the cases that go beyond it start without a prescan area.
        for (int i = 0; i < n - (n > 12 ? 1 : 0); ++i) keys += "<Tab>";
        return keys;
    }
    static std::string Line(std::string key, const std::string& value) {
        // The name is padded to 15 characters, as in the file written. The line end is part of the
        // text, so a search for the value 1 does not match 12.
        key.resize(15, ' ');
        return key + " = " + value + "\r\n";
    }
};

// Numbers count from 0, the ID field. A packer has five fields in a row, so packer 2 starts at 33
// + 5 = 38; the name follows the letter, and the unpacker command follows the packer command.
constexpr int kCity = 1, kPropeller = 10, kPrescan = 11, kPacker1Letter = 33, kPacker1Command = 36,
              kPacker2Letter = 38, kShortNames = 63, kNoBull1Conference = 64;

TEST_F(ConfigScreenTest, AcceptedSettingsAreWritten) {
    struct Case {
        std::string what;
        std::string start;  // VARNOK.CFG before, if any
        std::string keys;
        std::vector<std::string> lines;    // in the file written
        std::vector<std::string> missing;  // not in it
    };
    // The line a packer at its default gives. The case that clears the packer's letter expects it
    // gone while the line of packer A stays.
    const std::string z_packer = "Z , PKZIP , ZIP , PKZIP -es ! , PKUNZIP -o !";
    const std::string long_parameters(40, 'p');
    // Ctrl-Y empties a field before the new text is typed. In the short name case the first Enter
    // opens the list, Down goes to conference 1, and the two F10 accept the list and then the
    // screen; the unchanged name of conference 0 is not written.
    const std::vector<Case> cases = {
        {"a text", "", TabsTo(kCity) + "<Ctrl-Y>Lowtown<F10>", {Line("CITY", "Lowtown")}, {}},
        {"Esc and N go on editing",
         "",
         TabsTo(kCity) + "<Ctrl-Y>Lowtown<Esc>n<F10>",
         {Line("CITY", "Lowtown")},
         {}},
        {"a packer cleared",
         "",
         TabsTo(kPacker1Letter) + "<Ctrl-Y><F10>",
         {Line("PACKER", "A , PKPAK , ARC , PKPAK -a ! , PKUNPAK -r !")},
         {Line("PACKER", z_packer)}},
        {"a packer command",
         "",
         TabsTo(kPacker1Command) + "<Ctrl-Y>pkzip -ex -rp !<F10>",
         {Line("PACKER", "Z , PKZIP , ZIP , pkzip -ex -rp ! , PKUNZIP -o !")},
         {}},
        {"long packer parameters kept",
         "PACKER = x,X,XXX,xx " + long_parameters + ",yy " + long_parameters + "\n",
         "<F10>",
         {Line("PACKER", "X , X , XXX , XX " + long_parameters + " , YY " + long_parameters)},
         {}},
        {"prescan area and save packets",
         "",
         TabsTo(kPrescan) + "<Ctrl-Y>1<Tab>+<F10>",
         {Line("PRESCANAREA", "1"), Line("SAVEPACKET", "1")},
         {}},
        {"prescan area off turns save packets off",
         "PRESCANAREA = 1\nSAVEPACKET = 2\n",
         TabsTo(kPrescan) + "<Ctrl-Y>0<Tab><F10>",
         {Line("PRESCANAREA", "0"), Line("SAVEPACKET", "0")},
         {}},
        {"prescan area picked",
         "",
         TabsTo(kPrescan) + "<F2><Enter><F10>",
         {Line("PRESCANAREA", "1")},
         {}},
        {"propeller picked",
         "",
         TabsTo(kPropeller) + "<F2><Down><Enter><F10>",
         {Line("PROPELLER", "2")},
         {}},
        {"propeller stepped", "", TabsTo(kPropeller) + "--<F10>", {Line("PROPELLER", "4")}, {}},
        {"short name edited",
         "",
         TabsTo(kShortNames) + "<Enter><Down><Enter><Ctrl-Y>Mail<Enter><F10><F10>",
         {Line("SHORTNAME", "1,Mail")},
         {Line("SHORTNAME", "0,MainBoard")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty start makes no file, so that case begins from the built-in settings.
        if (!c.start.empty()) MakeFile("BBS/VARNOK.CFG", c.start);
        EXPECT_EQ(Run("c" + c.keys + "<Esc>"), 0);
        EXPECT_TRUE(Shown(" Varnok Configuration "));
        const std::string file = HostContent("BBS/VARNOK.CFG");
        for (const std::string& line : c.lines)
            EXPECT_NE(file.find(line), std::string::npos) << line << file;
        for (const std::string& line : c.missing)
            EXPECT_EQ(file.find(line), std::string::npos) << line;
        // The file this case wrote must not become the start of the next one.
        Reinstall();
    }
}

TEST_F(ConfigScreenTest, DefaultsAcceptedAsTheyStand) {
    // F10 writes the whole file even when no field was touched.
    EXPECT_EQ(Run("c<F10><Esc>"), 0);
    EXPECT_EQ(HostContent("BBS/VARNOK.CFG"), testing::kDefaultConfigFile);
    for (const char* text : {" BBS Information ", "ID: VARNOK", "City: Unknown", "Bulletins: Y",
                             "Phone: Unknown", "F2-Pick F10-Ok ESC-Abort"}) {
        EXPECT_TRUE(Shown(text)) << text;
    }
}

TEST_F(ConfigScreenTest, ANumberOutOfRangeIsShownUntilAnyKey) {
    // Tab out of the field with 9 brings up the message, and the space is the key that closes it.
    // The field is then emptied again for 1, and 5 goes into the next field, where the range from
    // 0 to 3 does not apply.
    EXPECT_EQ(Run("c" + TabsTo(kNoBull1Conference) +
                  "<Ctrl-Y>9<Tab> <Ctrl-Y>1<Tab><Ctrl-Y>5<F10><Esc>"),
              0);
    EXPECT_TRUE(Shown("Enter a number from 0 to 3"));
    EXPECT_TRUE(Shown("Press any key to continue..."));
    const std::string file = HostContent("BBS/VARNOK.CFG");
    EXPECT_NE(file.find(Line("NOBULL", "1,5")), std::string::npos) << file;
}

TEST_F(ConfigScreenTest, ShortNamesOpenedLowOnTheScreenStayAboveTheStatusLine) {
    // Enter opens the list, the first Esc closes it, and the second leaves the configuration
    // screen, with y to discard.
    EXPECT_EQ(Run("c" + TabsTo(kShortNames) + "<Enter><Esc><Esc>y<Esc>"), 0);
    const std::string title = "┌────────── Short Conference Names";
    const auto screens = Screens();
    const auto list = std::find_if(screens.begin(), screens.end(), [&](const auto& screen) {
        return Joined(screen).find(title) != std::string::npos;
    });
    // The list is read through this iterator below, so the test must stop here when no screen
    // showed it.
    ASSERT_NE(list, screens.end());
    const std::vector<std::string>& rows = *list;
    SCOPED_TRACE(Joined(rows));
    // The frame from row 7 to row 24, the status line under it.
    const auto top = std::find_if(rows.begin(), rows.end(), [&](const std::string& row) {
        return row.find(title) != std::string::npos;
    });
    // Index 6 is screen row 7, as the rows count from 0 here. A title not found gives the number
    // of rows instead, which fails without reading past the end.
    EXPECT_EQ(top - rows.begin(), 6);
    EXPECT_NE(rows[23].find("└───"), std::string::npos);
    EXPECT_EQ(rows[24].rfind("Enter-Edit ESC-Abort", 0), 0u) << rows[24];
}

TEST_F(ConfigScreenTest, DiscardedEditsLeaveTheFileAndTheSettings) {
    MakeFile("BBS/VARNOK.CFG", "CITY = Hightown\n");
    // The second c and F10 write the settings as the program holds them after the discard. Lowtown
    // left in memory would therefore show up in the file, although the first visit wrote nothing.
    EXPECT_EQ(Run("c" + TabsTo(kCity) + "<Ctrl-Y>Lowtown<Esc>yc<F10><Esc>"), 0);
    EXPECT_TRUE(Shown("Do you want to discard your changes?"));
    const std::string file = HostContent("BBS/VARNOK.CFG");
    EXPECT_NE(file.find(Line("CITY", "Hightown")), std::string::npos) << file;
}

TEST_F(ConfigScreenTest, EscAsksOverANumberOutOfRangeAndNKeepsItInItsField) {
    // N goes on editing with the 9 still typed, so F10 refuses it; Y then leaves unwritten.
    EXPECT_EQ(Run("c" + TabsTo(kNoBull1Conference) + "<Ctrl-Y>9<Esc>n<F10><Enter><Esc>y<Esc>"), 0);
    // Makes a predicate for one text. The text is captured by value because the predicate outlives
    // the call that made it.
    const auto showing = [](std::string text) {
        return [text](const std::vector<std::string>& screen) {
            return Joined(screen).find(text) != std::string::npos;
        };
    };
    const auto screens = Screens();
    const auto asked = std::find_if(screens.begin(), screens.end(), showing("Do you want to discard your changes?"));
    ASSERT_NE(asked, screens.end());
    const auto refusal = showing("Enter a number from 0 to 3");
    // The search stops before the question's screen and returns that end when it finds nothing, so
    // equality means the message had not been shown yet.
    EXPECT_EQ(std::find_if(screens.begin(), asked, refusal), asked);  // not before the question
    EXPECT_NE(std::find_if(asked, screens.end(), refusal), screens.end());
    EXPECT_FALSE(std::filesystem::exists(Host("BBS/VARNOK.CFG")));
}

TEST_F(ConfigScreenTest, SettingsTheNextStartWouldRefuseAreNotWritten) {
    // Some refusals depend on other settings: Z is a duplicate because packer 1 has that letter by
    // default, and area 2 is refused where the accepted cases above use area 1.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {TabsTo(kPacker1Letter) + "<Ctrl-Y>Q", "Invalid packer letter for packer 1"},
        {TabsTo(kPacker2Letter) + "<Ctrl-Y>Z", "Duplicate packer letter for packer 2"},
        {TabsTo(kPacker1Command) + "<Ctrl-Y>pkzip", "Invalid packer command for packer 1"},
        {TabsTo(kPacker1Command + 1) + "<Ctrl-Y>", "Invalid unpacker command for packer 1"},
        {TabsTo(kPacker1Letter + 1) + "<Ctrl-Y>Zip, fast", "No commas allowed in packer 1"},
        {TabsTo(kPrescan) + "<Ctrl-Y>2", "Prescan Area must be a file area with a name and a path"},
    };
    for (const auto& [keys, box] : cases) {
        SCOPED_TRACE(box);
        // Enter closes the refusal box, which leaves the screen open, so Esc and y are still
        // needed to get out.
        EXPECT_EQ(Run("c" + keys + "<F10><Enter><Esc>y<Esc>"), 0);
        EXPECT_TRUE(Shown(box));
        EXPECT_FALSE(std::filesystem::exists(Host("BBS/VARNOK.CFG")));
        // A file written by mistake fails its own case and is removed, so it does not change the
        // start of the next.
        std::filesystem::remove(Host("BBS/VARNOK.CFG"));
    }
}

}  // namespace
}  // namespace ormb::maint
