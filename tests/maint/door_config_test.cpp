/*
 * Checks how VARNOK.CFG is read into the global DoorConfig record and written back from it. The
 * tests put a configuration text into the installation, call ReadDoorConfig inside RunDoor, and
 * then look at DoorConfig, ExcludedBulletins, the written file or the error log. RunDoor returns
 * the exit code: 0 for a normal end, 1 when a fatal error ended the run. DoorConfig outlives a
 * run, so a loop over several cases has to set it back to the defaults between them.
 */
#include "doorlib/door_config.h"

#include <functional>
#include <string>
#include <vector>

#include "tests/maint/maint_fixture.h"

namespace ormb::doorlib {
namespace {

class DoorConfigTest : public maint::testing::MaintInstallation {
protected:
    // Reads the configuration as VRMAINT does, from C:\BBS with `file` as its VARNOK.CFG.
    int Read(const std::string& file, bool node_file = false) {
        // Replaces the text of an earlier call, so one test can read several files in turn.
        MakeFile("BBS/VARNOK.CFG", file);
        return RunDoor("C:\\BBS", false, false, [&] { ReadDoorConfig(false, node_file); });
    }

    // The configuration a run of `body` after reading writes.
    std::string Written(const std::function<void()>& body) {
        // Reading first gives body a record that already holds the conferences' short names;
        // without them the writer would compare and write against an unfilled record.
        EXPECT_EQ(RunDoor("C:\\BBS", false, false,
                          [&] {
                              ReadDoorConfig(false, false);
                              body();
                              WriteDoorConfig();
                          }),
                  0);
        return HostContent("BBS/VARNOK.CFG");
    }

    // The defaults with the short names of the installation's conferences.
    static DoorConfigRecord Defaults() {
        // The short names come from the conference names without blanks and dots, while an
        // apostrophe stays: "Net.Mail" gives "NetMail" and "Sysop's Den" gives "Sysop'sDen". The
        // list must follow the conference order set up by MaintInstallation, with an empty name
        // for the unused conference 3.
        DoorConfigRecord c = DefaultDoorConfig();
        for (std::string_view name : {"MainBoard", "NetMail", "Sysop'sDen", ""}) {
            c.short_names.emplace_back(name);
        }
        return c;
    }
};

TEST_F(DoorConfigTest, NoFileOrOnlyCommentsLeaveTheDefaults) {
    // The pass without a file has to come first, because Read leaves its VARNOK.CFG behind.
    for (const bool with_file : {false, true}) {
        SCOPED_TRACE(with_file);
        if (with_file) {
            ASSERT_EQ(Read("; comments only\r\n\r\n   ;indented\r\n"), 0);
        } else {
            ASSERT_EQ(RunDoor("C:\\BBS", false, false, [] { ReadDoorConfig(false, false); }), 0);
        }
        EXPECT_EQ(DoorConfig, Defaults());
        DoorConfig = DefaultDoorConfig();
    }
}

TEST_F(DoorConfigTest, DefaultsAreWrittenKeyByKey) {
    EXPECT_EQ(Written([] {}), maint::testing::kDefaultConfigFile);
}

struct SettingCase {
    std::string what;
    std::string lines;
    std::function<void(DoorConfigRecord&)> expect;
};

// Each case names only the fields that should differ from the defaults. An ID is put in capitals,
// loses its dot and is cut to eight characters. A toggle is switched off by "no", "N" and also by
// "x", while FILES, not named in that case, keeps its default. A short name loses "*" and "." and
// is cut to eight, so "Net*Mail.Board" gives "NetMailB"; the conference numbers 4, -1 and "x" are
// passed over without an error.
TEST_F(DoorConfigTest, SettingsChangeTheirFields) {
    const std::vector<SettingCase> cases = {
        {"ID without file-name characters", "ID = my-bbs.1",
         [](DoorConfigRecord& c) { c.id = "MY-BBS1"; }},
        {"ID of ten letters", "ID=abcdefghij", [](DoorConfigRecord& c) { c.id = "ABCDEFGH"; }},
        {"texts cut to their fields", "CITY =\t" + std::string(30, 'c') + "\nLOCAL = C:\\X\\ ",
         [](DoorConfigRecord& c) {
             // Thirty characters are cut to the 25 that the field holds. The tab after "=" and the
             // blank at the end of the line belong to neither value.
             c.city = std::string(25, 'c');
             c.local_directory = "C:\\X\\";
         }},
        {"one packer replaces the defaults",
         "PACKER = r, RAR archiver , rar , rar a -y ! , unrar x !",
         [](DoorConfigRecord& c) {
             // The command is split at its first blank: "rar a -y !" gives the program "RAR" in
             // capitals and the arguments "a -y !" as typed.
             c.packers[0] = MakePacker('R', "RAR archiver", "RAR", "RAR", "a -y !", "UNRAR", "x !");
             // The first PACKER line drops the whole built-in list, and a letter of 0 marks a slot
             // as empty.
             for (std::size_t i = 1; i < kPackerCount; ++i) c.packers[i].letter = 0;
         }},
        {"a second packer adds one",
         "PACKER = r,R,RAR,rar a !,unrar x !\nPACKER = z,Z,ZIP,zip -r !,unzip -o !",
         [](DoorConfigRecord& c) {
             // Only the first PACKER line clears the list; the second one takes the next slot, so
             // the empty slots start at 2.
             c.packers[0] = MakePacker('R', "R", "RAR", "RAR", "a !", "UNRAR", "x !");
             c.packers[1] = MakePacker('Z', "Z", "ZIP", "ZIP", "-r !", "UNZIP", "-o !");
             for (std::size_t i = 2; i < kPackerCount; ++i) c.packers[i].letter = 0;
         }},
        {"toggles", "BULLETINS = no\nDETAILDL = yes\nNEWS = N\nCHECKDUPES=x",
         [](DoorConfigRecord& c) { c.flags = door_flag::kFiles | door_flag::kDetailDl; }},
        {"numbers", "PROPELLER = 260\nPRESCANAREA = 1\nSAVEPACKET = 2",
         [](DoorConfigRecord& c) {
             // Only the low byte is kept: 260 - 256 = 4. PRESCANAREA stands in the same text
             // because SAVEPACKET is refused without an area.
             c.propeller = 4;
             c.prescan_area = 1;
             c.save_packets = 2;
         }},
        {"prescan area beyond the file areas", "PRESCANAREA = 3", [](DoorConfigRecord&) {}},
        {"speed between two slots", "MAXBAUD = 2000,500,150",
         [](DoorConfigRecord& c) {
             // A speed belongs to the highest slot that does not exceed it. The slots start 0,
             // 300, 1200, 2400, so 2000 changes slot 2.
             c.max_baud[2] = {500, 150};
         }},
        {"speed below every slot", "MAXBAUD = 100 1 1",
         [](DoorConfigRecord& c) {
             // 100 lies below the 300 of slot 1 and so falls to slot 0. The values may be parted
             // by blanks as well as by commas.
             c.max_baud[0] = {1, 1};
         }},
        {"highest speed", "MAXBAUD = 57600, 9, 8",
         [](DoorConfigRecord& c) {
             c.max_baud[9] = {9, 8};
         }},
        {"short names",
         "SHORTNAME = 1 ,Net*Mail.Board\nSHORTNAME = 4,Beyond\nSHORTNAME = -1,Before\nSHORTNAME = "
         "x,Nothing",
         [](DoorConfigRecord& c) { c.short_names[1] = "NetMailB"; }},
        {"bulletins left out", "NOBULL = 1,3\nNOBULL = 2 12",
         [](DoorConfigRecord& c) {
             // Entries fill the table in file order, as conference and bulletin number.
             c.no_bull[0] = {1, 3};
             c.no_bull[1] = {2, 12};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Read(c.lines + "\n"), 0);
        // Starting from the full defaults makes the comparison also catch a setting that changes a
        // field it should leave alone.
        DoorConfigRecord expected = Defaults();
        c.expect(expected);
        EXPECT_EQ(DoorConfig, expected);
        DoorConfig = DefaultDoorConfig();
    }
}

TEST_F(DoorConfigTest, ExcludedBulletinsNameBothFilesOfEachLine) {
    ASSERT_EQ(Read("NOBULL = 1,3\nNOBULL = 2 12\n"), 0);
    EXPECT_EQ(ExcludedBulletins, (std::vector<std::string>{
                                     "C:\\BBS\\BULL1\\BULL3.BBS", "C:\\BBS\\BULL1\\BULL3.SCR",
                                     "C:\\BBS\\BULL2\\BULL12.BBS", "C:\\BBS\\BULL2\\BULL12.SCR"}));
}

TEST_F(DoorConfigTest, TwentyExcludedBulletinsAtMost) {
    std::string lines;
    // One line more than the table has room for; the 21st is dropped without an error.
    for (int n = 1; n <= 21; ++n) lines += "NOBULL = 0," + std::to_string(n) + "\n";
    ASSERT_EQ(Read(lines), 0);
    EXPECT_EQ(DoorConfig.no_bull.back(), (NoBullEntry{0, 20}));
    // Two file names for each of the 20 entries kept.
    EXPECT_EQ(ExcludedBulletins.size(), 40u);
}

TEST_F(DoorConfigTest, NodeFileAddsToTheHomeFile) {
    MakeFile("BBS/QXWORK/NODE2/VRNODE.CFG",
             "PACKER = j,ARJ,ARJ,arj a !,arj e !\nCITY = Node Town\n");
    // The node file is read after the home file, so its CITY wins. Its PACKER line does not clear
    // the list again: J lands in slot 1, behind the R of the home file.
    ASSERT_EQ(Read("PACKER = r,R,RAR,rar a !,unrar x !\n", true), 0);
    EXPECT_EQ(DoorConfig.city.view(), "Node Town");
    EXPECT_EQ(DoorConfig.packers[0].letter, 'R');
    EXPECT_EQ(DoorConfig.packers[1].letter, 'J');
    EXPECT_EQ(DoorConfig.packers[2].letter, 0);
}

// Keys are matched with their case, so "city" is as unknown as "cityx" and only "CITY" sets the
// field. The line numbers count comment lines too.
TEST_F(DoorConfigTest, UnknownKeysOnlyWarn) {
    ::testing::internal::CaptureStdout();
    const int code = Read("; start\ncityx = Nowhere\ncity = Lowtown\nCITY = Hightown\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "WARNING!  Unknown config option \"cityx\" in VARNOK.CFG line 2\n"
              "WARNING!  Unknown config option \"city\" in VARNOK.CFG line 3\n");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(DoorConfig.city.view(), "Hightown");
}

TEST_F(DoorConfigTest, ContentErrorsEndTheProgram) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ID = X\nCITY Nowhere\n", "Missing \"=\" in VARNOK.CFG line 2"},
        {"PACKER = q,Q,QQQ,qq a,qq x\n", "Invalid packer letter in line 1 of VARNOK.CFG"},
        {"PACKER = r,R,RAR,rar a !,unrar x !\n\nPACKER = R,R,RAR,rar a !,unrar x !\n",
         "Duplicate packer letter in line 3 of VARNOK.CFG"},
        {"PACKER = r,R,RAR,rar,unrar x !\n", "Invalid packer record in line 1 of VARNOK.CFG"},
        {"PACKER = r,R,RAR,rar a\n", "Invalid unpacker record in line 1 of VARNOK.CFG"},
        {"PACKER =\n", "Invalid packer record in line 1 of VARNOK.CFG"},
        {"MAXBAUD = 0,100,0\n", "Invalid MAXBAUD setting in line 1 of VARNOK.CFG"},
        {"MAXBAUD = 2400,x,10\n", "Invalid MAXBAUD setting in line 1 of VARNOK.CFG"},
        {"SHORTNAME = 1 MAIL\n", "Invalid short name setting in line 1 of VARNOK.CFG"},
        {"PRESCANAREA = one\n", "PRESCANAREA must define a Ormbrin file area number"},
        {"PRESCANAREA = 2\n", "Must specify valid file area in PRESCANAREA option in VARNOK.CFG"},
        {"SAVEPACKET = 1\nPRESCANAREA = 0\n",
         "Must specify PRESCANAREA if SAVEPACKET enabled in VARNOK.CFG"},
        {"PRESCANAREA = 0\nSAVEPACKET = 1\n",
         "Must specify PRESCANAREA if SAVEPACKET enabled in VARNOK.CFG"},
        {"SAVEPACKET = 1\nPRESCANAREA = 9\n",
         "Must specify PRESCANAREA if SAVEPACKET enabled in VARNOK.CFG"},
    };
    for (const auto& [file, message] : cases) {
        SCOPED_TRACE(file);
        EXPECT_EQ(Read(file), 1);
        EXPECT_EQ(LastLoggedError("BBS"), message);
        // The next case needs both the installation on disk and the record in memory as they were
        // at the start.
        Reinstall();
        DoorConfig = DefaultDoorConfig();
    }
}

TEST_F(DoorConfigTest, RequiredFileMustExist) {
    // The first argument makes the file a must; the new installation has none.
    EXPECT_EQ(RunDoor("C:\\BBS", false, false, [] { ReadDoorConfig(true, false); }), 1);
    EXPECT_NE(LastLoggedError("BBS").find(": Error opening VARNOK.CFG"), std::string::npos)
        << LastLoggedError("BBS");
}

TEST_F(DoorConfigTest, WrittenSettingsReadBackTheSame) {
    const std::string file = Written([] {
        DoorConfig.city = "Lowtown";
        // An empty slot gets no PACKER line, which is why the LHA line is expected directly before
        // BULLETINS below.
        DoorConfig.packers[3].letter = 0;
        DoorConfig.flags = door_flag::kNews;
        // Needed for save_packets: without an area, reading the file back would end with an error.
        DoorConfig.prescan_area = 1;
        DoorConfig.save_packets = 1;
        DoorConfig.max_baud[3] = {7, 9};
        // Differs from the derived "MainBoard" and is therefore written. The name of conference 2
        // equals its derived one and gets no SHORTNAME line.
        DoorConfig.short_names[0] = "MAIN";
        DoorConfig.short_names[2] = "Sysop'sDen";
        DoorConfig.no_bull[0] = {2, 5};
    });
    EXPECT_NE(file.find("PACKER          = L , LHA , LZH , LHA a -m ! , LHA e -m !\r\n"
                        "BULLETINS       = N\r\n"),
              std::string::npos);
    EXPECT_NE(file.find("MAXBAUD         = 57600,1000,200\r\n"
                        "SHORTNAME       = 0,MAIN\r\n"
                        "NOBULL          = 2,5\r\n"),
              std::string::npos);
    EXPECT_EQ(file.find("SHORTNAME       = 2"), std::string::npos);
    const DoorConfigRecord written = DoorConfig;
    // Clears the record, so that equality below can only come from what the file holds.
    DoorConfig = DefaultDoorConfig();
    ASSERT_EQ(Read(file), 0);
    EXPECT_EQ(DoorConfig, written);
}

TEST_F(DoorConfigTest, FailedWriteKeepsTheOldFile) {
    MakeFile("BBS/VARNOK.CFG", "CITY = Kept\n");
    // Creating BLOCKER makes VARNOK.$$$ a directory, so the new file cannot be opened under that
    // name.
    MakeFile("BBS/VARNOK.$$$/BLOCKER", "");  // a directory where the new file would go
    EXPECT_EQ(RunDoor("C:\\BBS", false, false,
                      [] {
                          ReadDoorConfig(false, false);
                          WriteDoorConfig();
                      }),
              1);
    // The old file is replaced only after the new one has been written, so a failure before that
    // leaves its text as it was.
    EXPECT_EQ(HostContent("BBS/VARNOK.CFG"), "CITY = Kept\n");
    EXPECT_NE(LastLoggedError("BBS").find("writing VARNOK.CFG"), std::string::npos)
        << HostContent("BBS/ERROR.LOG");
}

}  // namespace
}  // namespace ormb::doorlib
