/*
 * Starts and stops a door program in a test installation and checks what it settles, what it
 * leaves on disk and what it logs when it fails. RunDoor takes the start directory, whether modem
 * settings are read and whether an automatic slot is always wanted; its body runs between start
 * and shutdown, and the result is the exit code. Results are copied out inside the body, because
 * shutdown clears the globals. AUTONODE.DAT has one byte per node, bit 0 for allowed and bit 1 for
 * in use; a slot is taken at the start and given back at the end.
 */
#include "doorlib/startup.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "doorlib/config_readers.h"
#include "doorlib/door_data.h"
#include "doorlib/node_info.h"
#include "platform/clock/clock.h"
#include "platform/runtime/heap.h"
#include "tests/doorlib/door_processes.h"
#include "tests/doorlib/installation_fixture.h"

namespace ormb::doorlib {
namespace {

using Startup = testing::Installation;

// What a started door program saw.
struct Started {
    std::string home, current, activity, work, debug, own_caller, release;
    int node = 0;
    bool auto_slot = false;
    std::uint16_t nodes = 0, profiles = 0;
};

// To be called only while the program runs: ConfigRecord is null before the start and after the
// end. Everything is returned by value, so the result can be compared after shutdown.
Started Observe() {
    return {HomeDirectory,
            CurrentDirectory(),
            ActivityLogName,
            WorkDirectory,
            DebugLogName,
            OwnNodeRecord.node.caller_name.str(),
            NodeRecord0.system.release.str(),
            ConfigRecord->node_id,
            AutoSlotTaken,
            NodeCount,
            ProfileCount};
}

TEST_F(Startup, SettlesHomeNodeAndNames) {
    struct Case {
        std::string what, start;
        bool autonode, always_auto_slot;
        std::vector<std::pair<const char*, const char*>> environment;
        std::string home, current, activity;
        int node;
        bool auto_slot;
    };
    // Starting here makes the program move to the home directory two levels up in every case.
    // Whether the 3 also becomes the node number depends on autonode, on QXNODEID and on
    // always_auto_slot.
    const std::string node3 = "C:\\BBS\\QXWORK\\NODE3";
    // clang-format off
    const std::vector<Case> cases = {
        {"from home, configured node", "C:\\BBS", false, false, {},
         "C:\\BBS\\", "C:\\BBS", "C:\\BBS\\ACTIVITY.002", 2, false},
        {"node work directory, autonode", node3, true, false, {},
         "C:\\BBS\\", "C:\\BBS", "C:\\BBS\\ACTIVITY.003", 3, false},
        {"node work directory without autonode", node3, false, false, {},
         "C:\\BBS\\", "C:\\BBS", "C:\\BBS\\ACTIVITY.002", 2, false},
        {"QXHOME and QXNODEID from elsewhere", "C:\\OTHER", true, false,
         {{"QXHOME", "C:\\BBS"}, {"QXNODEID", "5"}},
         "C:\\BBS\\", "C:\\OTHER", "C:\\OTHER\\ACTIVITY.005", 5, false},
        {"QXNODEID wins over the node work directory", node3, true, true, {{"QXNODEID", " 7"}},
         "C:\\BBS\\", "C:\\BBS", "C:\\BBS\\ACTIVITY.007", 7, false},
        {"QXHOME after leaving a node work directory", node3, false, false,
         {{"QXHOME", "C:\\OTHER\\..\\BBS"}},
         "C:\\BBS\\", "C:\\BBS", "C:\\BBS\\ACTIVITY.002", 2, false},
        {"not a number in QXNODEID", "C:\\BBS", false, false, {{"QXNODEID", "4X"}},
         "C:\\BBS\\", "C:\\BBS", "C:\\BBS\\ACTIVITY.002", 2, false},
        {"automatic slot from home", "C:\\BBS", true, false, {},
         "C:\\BBS\\", "C:\\BBS", "C:\\BBS\\ACTIVITY.004", 4, true},
        {"automatic slot asked for in a node work directory", node3, true, true, {},
         "C:\\BBS\\", "C:\\BBS", "C:\\BBS\\ACTIVITY.004", 4, true},
    };
    // clang-format on
    // Slot 1 in use, 2 and 3 not allowed, 4 free; bits 2-7 carried.
    std::vector<std::uint8_t> slots(250, 0);
    // Of the first four bytes only 81h has bit 0 set and bit 1 clear. Index 3 is node 4, so that
    // is the node an automatic slot gives. The 02h has the in-use bit but not the allowed one, and
    // F0h has neither.
    slots[0] = 0x03;
    slots[1] = 0xF0;
    slots[2] = 0x02;
    slots[3] = 0x81;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetAutonode(c.autonode);
        // Written anew and read back for each case, to have the exact bytes to compare with during
        // and after the run.
        WriteAutoNodes(slots);
        const std::string table = AutoNodes();
        for (const auto& [name, value] : c.environment) ::setenv(name, value, 1);
        Started seen;
        std::string table_while_running;
        EXPECT_EQ(RunDoor(c.start, false, c.always_auto_slot,
                          [&] {
                              seen = Observe();
                              table_while_running = AutoNodes();
                          }),
                  0);
        // Comes before the checks, so that no variable reaches the next case.
        ClearEnvironment();
        EXPECT_EQ(seen.home, c.home);
        EXPECT_EQ(seen.current, c.current);
        EXPECT_EQ(seen.activity, c.activity);
        EXPECT_EQ(seen.node, c.node);
        // The work directory hangs on the home directory, while the activity log lies in the
        // current one. The two differ in the case started from C:\OTHER.
        EXPECT_EQ(seen.work, c.home + "QXWORK\\NODE" + std::to_string(c.node) + "\\");
        EXPECT_EQ(seen.debug, seen.work + "VRDEBUG.LOG");
        EXPECT_EQ(seen.own_caller, "CALLER " + std::to_string(c.node));
        EXPECT_EQ(seen.release, "3.00");
        EXPECT_EQ(seen.nodes, kNodes);
        EXPECT_EQ(seen.profiles, 3);
        EXPECT_EQ(seen.auto_slot, c.auto_slot);
        std::string taken = table;
        // Taking the slot sets bit 1 only: 81h becomes 83h, with bit 7 kept. In the cases without
        // an automatic slot the table must not change at all.
        if (c.auto_slot) taken[3] = '\x83';
        EXPECT_EQ(table_while_running, taken);
        EXPECT_EQ(AutoNodes(), table);  // given back at exit
        EXPECT_EQ(ConfigRecord, nullptr);
    }
}

TEST_F(Startup, ProtocolNamesAndProfileNames) {
    // The configuration's ten protocols follow the eleven fixed names, so its entry 0 lands at
    // index 11 and its entry 9 at index 20, the last one.
    config_.protocols.letter[0] = 'G';
    config_.protocols.name[0] = "GZmodem";
    config_.protocols.letter[9] = 'L';
    config_.protocols.name[9] = "LastOne";
    WriteConfig();
    std::array<std::string, kProtocolNameCount> names;
    std::vector<std::string> profiles;
    EXPECT_EQ(RunDoor("C:\\BBS", false, false,
                      [&] {
                          names = ProtocolNames;
                          profiles = ProfileNames;
                      }),
              0);
    const std::array<std::string, kProtocolNameCount> expected = {
        "NONE",       "No default", "Xmodem", "Xmodem/CRC", "Ymodem",  "Ymodem/G", "Xmodem/1K",
        "Xmodem/1KG", "Kermit",     "Zmodem", "Ascii",      "GZmodem", "Ext2",     "Ext3",
        "Ext4",       "Ext5",       "Ext6",   "Ext7",       "Ext8",    "Ext9",     "LastOne"};
    EXPECT_EQ(names, expected);
    // "<unknown>" follows the defined profiles, so the list is one longer than ProfileCount.
    EXPECT_EQ(profiles, (std::vector<std::string>{"NEWUSER", "SYSOP", "Guest", "<unknown>"}));
}

TEST_F(Startup, ModemSettingsOfTheEnvironment) {
    config::MdmRecord file_modem = config::DefaultMdmRecord();
    file_modem.init_command = "ATZ FROM FILE";
    file_modem.port = 4;
    WriteRecords("BBS/USR.MDM", std::vector{file_modem});
    // The same record under a name with its own extension. QXMDM=USR has .MDM added, whereas
    // MODEM.TXT is taken as it stands.
    MakeFile("BBS/MODEM.TXT",
             std::string(reinterpret_cast<const char*>(&file_modem), sizeof file_modem));
    struct Case {
        std::vector<std::pair<const char*, const char*>> environment;
        bool read_modem;
        std::string init;
        int port, irq, base;
    };
    const config::MdmRecord standard = config_.modem;
    const std::string plain = standard.init_command.str();
    const int port = standard.port, irq = standard.irq, base = standard.base_address;
    // QXPORTID, QXBASEID and QXIRQID are applied after the modem file: with USR and port 2 the
    // init command comes from the file but the port is 2, not 4. A port that is no number or does
    // not fit is passed over, so 258 does not turn into 2. The base is hexadecimal with or without
    // the dollar sign, and leading zeros do no harm. In the last case the modem settings are not
    // read, and none of the four variables has an effect.
    const std::vector<Case> cases = {
        {{}, true, plain, port, irq, base},
        {{{"QXMDM", "USR"}}, true, "ATZ FROM FILE", 4, irq, base},
        {{{"QXMDM", "MODEM.TXT"}}, true, "ATZ FROM FILE", 4, irq, base},
        {{{"QXMDM", "NONE"}}, true, plain, port, irq, base},
        {{{"QXMDM", "USR"}, {"QXPORTID", "2"}}, true, "ATZ FROM FILE", 2, irq, base},
        {{{"QXPORTID", "3"}}, true, plain, 3, irq, base},
        {{{"QXPORTID", "X"}}, true, plain, port, irq, base},
        {{{"QXPORTID", "258"}}, true, plain, port, irq, base},
        {{{"QXPORTID", "-1"}}, true, plain, port, irq, base},
        {{{"QXBASEID", "$2E8"}}, true, plain, port, irq, 0x2E8},
        {{{"QXBASEID", "3f8"}}, true, plain, port, irq, 0x3F8},
        {{{"QXBASEID", "$0000FFFF"}}, true, plain, port, irq, 0xFFFF},
        {{{"QXIRQID", "5"}}, true, plain, port, 5, base},
        {{{"QXIRQID", "255"}}, true, plain, port, 255, base},
        {{{"QXMDM", "USR"}, {"QXPORTID", "3"}, {"QXBASEID", "$2E8"}, {"QXIRQID", "9"}}, false,
         plain, port, irq, base},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& [name, value] : c.environment) {
            ::setenv(name, value, 1);
            trace += std::string(name) + "=" + value + " ";
        }
        SCOPED_TRACE(trace);
        config::MdmRecord seen{};
        EXPECT_EQ(RunDoor("C:\\BBS", c.read_modem, false, [&] { seen = ConfigRecord->modem; }), 0);
        ClearEnvironment();
        EXPECT_EQ(seen.init_command.str(), c.init);
        EXPECT_EQ(seen.port, c.port);
        EXPECT_EQ(seen.irq, c.irq);
        EXPECT_EQ(seen.base_address, c.base);
    }
}

TEST_F(Startup, TheModemFileIsReadSharedAfterAnAutomaticSlot) {
    config::MdmRecord file_modem = config::DefaultMdmRecord();
    file_modem.init_command = "ATZ FROM FILE";
    WriteRecords("BBS/USR.MDM", std::vector{file_modem});
    SetAutonode(true);
    std::vector<std::uint8_t> slots(250, 0x01);
    WriteAutoNodes(slots);
    ::setenv("QXMDM", "USR", 1);
    dos::Handle other;
    // While this handle is open, DOS file sharing refuses an open that denies others reading. The
    // run can only succeed if the modem file is opened shared, even though the slot table has been
    // updated just before.
    ASSERT_EQ(dos::Open("C:\\BBS\\USR.MDM", dos::mode::kRead | dos::mode::kDenyNone, other), 0);
    std::string seen;
    EXPECT_EQ(
        RunDoor("C:\\BBS", true, false, [&] { seen = ConfigRecord->modem.init_command.str(); }), 0);
    dos::Close(other);
    EXPECT_EQ(seen, "ATZ FROM FILE");
}

TEST_F(Startup, AMissingOrDamagedFileEndsTheProgram) {
    struct Case {
        std::string what;
        std::function<void()> damage;
        bool read_modem;
        std::string message;
    };
    // These helpers return functions and do nothing yet. The damage is done in the loop, one case
    // at a time, and not while the table is being built.
    auto remove = [this](const char* relative) {
        return [this, relative] { std::filesystem::remove(Host(relative)); };
    };
    auto cut = [this](const char* relative, std::size_t size) {
        return [this, relative, size] { std::filesystem::resize_file(Host(relative), size); };
    };
    auto set = [](const char* name, const char* value) {
        return [name, value] { ::setenv(name, value, 1); };
    };
    // NODEINFO.DAT cut to 2 * 238 + 100 bytes keeps two whole records, the system and node 1, so
    // the configured node 2 is refused. Cut to 100 bytes it has no whole record, and the limit is
    // given as 0. Numbers are checked before they are narrowed to a byte: 300 would otherwise
    // become 44, which exists among 50 nodes, and 256 would become 0. In the same way base $102E8
    // must not pass as 2E8h, nor IRQ 256 as 0.
    const std::vector<Case> cases = {
        {"no MAKEORMB.DAT", remove("BBS/MAKEORMB.DAT"), false,
         "File not found: Error opening MAKEORMB.DAT"},
        {"short MAKEORMB.DAT", cut("BBS/MAKEORMB.DAT", 5378), false,
         "Incomplete or corrupted MAKEORMB.DAT detected - please run MAKEORMB"},
        {"no NODEINFO.DAT", remove("BBS/DATA/NODEINFO.DAT"), false,
         "File not found: Error opening NODEINFO.DAT"},
        {"no node-information directory", [this] { std::filesystem::remove_all(Host("BBS/DATA")); },
         false, "Path not found: Error opening NODEINFO.DAT"},
        {"NODEINFO.DAT without node 2", cut("BBS/DATA/NODEINFO.DAT", 2 * 238 + 100), false,
         "Node number must be between 1 and 1 for this version of Ormbrin!"},
        {"NODEINFO.DAT without a whole record", cut("BBS/DATA/NODEINFO.DAT", 100), false,
         "Node number must be between 1 and 0 for this version of Ormbrin!"},
        {"no CONFDESC.DAT", remove("BBS/CONFDESC.DAT"), false,
         "File not found: Error opening CONFDESC.DAT"},
        {"no FILEAREA.DAT", remove("BBS/FILEAREA.DAT"), false,
         "File not found: Error opening FILEAREA.DAT"},
        {"no SECLEVEL.IX", remove("BBS/SECLEVEL.IX"), false,
         "File not found: Error opening SECLEVEL.IX"},
        {"empty SECLEVEL.IX", cut("BBS/SECLEVEL.IX", 0), false, "No security profiles defined"},
        {"no SECLEVEL.DAT", remove("BBS/SECLEVEL.DAT"), false,
         "File not found: Error opening SECLEVEL.DAT"},
        {"short modem file",
         [this] {
             MakeFile("BBS/SHORT.MDM", std::string(320, 'x'));
             ::setenv("QXMDM", "SHORT", 1);
         },
         true, "Incomplete or corrupted SHORT.MDM file - please check QXMDM= setting"},
        {"QXHOME missing", set("QXHOME", "C:\\NOWHERE"), false,
         "Could not change to Ormbrin home directory: C:\\NOWHERE"},
        {"QXNODEID zero", set("QXNODEID", "0"), false, "Cannot start with a node ID of zero"},
        {"configured node zero",
         [this] {
             config_.node_id = 0;
             WriteConfig();
         },
         false, "Cannot start with a node ID of zero"},
        {"QXNODEID above the node records", set("QXNODEID", "11"), false,
         "Node number must be between 1 and 10 for this version of Ormbrin!"},
        {"QXNODEID 256 is not node 0", set("QXNODEID", "256"), false,
         "Node number must be between 1 and 10 for this version of Ormbrin!"},
        {"QXNODEID 300 is not node 44",
         [this] {
             WriteNodes(50);
             ::setenv("QXNODEID", "300", 1);
         },
         false, "Node number must be between 1 and 50 for this version of Ormbrin!"},
        {"a node that does not fit the configuration's byte",
         [this] {
             // The limit is the smaller of the node records and 255, the highest number that the
             // node_id byte can hold.
             WriteNodes(300);
             ::setenv("QXNODEID", "256", 1);
         },
         false, "Node number must be between 1 and 255 for this version of Ormbrin!"},
        {"QXNODEID negative", set("QXNODEID", "-1"), false,
         "Node number must be between 1 and 10 for this version of Ormbrin!"},
        {"QXBASEID not hex", set("QXBASEID", "XYZ"), true, "Invalid QXBASEID setting: XYZ"},
        {"QXBASEID beyond a word", set("QXBASEID", "$102E8"), true,
         "Invalid QXBASEID setting: 102E8"},
        {"QXIRQID not a number", set("QXIRQID", "X"), true, "Invalid QXIRQID setting: X"},
        {"QXIRQID beyond a byte", set("QXIRQID", "256"), true, "Invalid QXIRQID setting: 256"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        // read_modem is true just for the cases that concern the modem file, the base or the IRQ,
        // as these are not looked at otherwise.
        EXPECT_EQ(RunDoor("C:\\BBS", c.read_modem, false), 1);
        EXPECT_EQ(LastLoggedError("BBS"), c.message);
        // The configuration is released after a failed start too.
        EXPECT_EQ(ConfigRecord, nullptr);
        // The next case needs whole files and an environment without leftovers: a QXHOME that
        // leads nowhere would fail before the node number is looked at.
        Reinstall();
    }
}

TEST_F(Startup, NodeNumberFailuresOfAutonode) {
    struct Case {
        std::string what, start;
        bool always_auto_slot;
        std::function<void()> prepare;
        std::string log_directory, message;
    };
    std::vector<std::uint8_t> none_free(250, 0x01);
    none_free[0] = 0x00;
    // Mixes the three kinds of byte that cannot be taken: 00h not allowed, 03h allowed but in use,
    // and 02h with the in-use bit alone. None has bit 0 set with bit 1 clear.
    for (std::size_t n = 1; n < 250; ++n) none_free[n] = n % 2 ? 0x03 : 0x02;
    const std::vector<Case> cases = {
        {"no number in the node work directory", "C:\\BBS\\QXWORK\\NODEX", false,
         [this] { std::filesystem::create_directories(Host("BBS/QXWORK/NODEX")); },
         "BBS/QXWORK/NODEX",
         "Varnok must be started from node directory (shell on door) with autonode enabled"},
        {"every slot in use or not allowed", "C:\\BBS", false, [&] { WriteAutoNodes(none_free); },
         "BBS", "All available node numbers currently in use, please try again later"},
        {"an empty table", "C:\\BBS", false, [&] { WriteAutoNodes({}); }, "BBS",
         "All available node numbers currently in use, please try again later"},
        {"no table", "C:\\BBS\\QXWORK\\NODE3", true,
         [this] { std::filesystem::remove(Host("BBS/AUTONODE.DAT")); }, "BBS/QXWORK/NODE3",
         "File not found: Error reading AUTONODE.DAT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetAutonode(true);
        c.prepare();
        const std::string table = AutoNodes();
        EXPECT_EQ(RunDoor(c.start, false, c.always_auto_slot), 1);
        // These failures are logged in the directory the program was started from, here even when
        // that is a node work directory.
        EXPECT_EQ(LastLoggedError(c.log_directory), c.message);
        // A start that gets no slot must not alter the table.
        EXPECT_EQ(AutoNodes(), table);
        Reinstall();
    }
}

TEST_F(Startup, TheSlotIsGivenBackAfterAFatalError) {
    SetAutonode(true);
    std::vector<std::uint8_t> slots(250, 0x01);
    WriteAutoNodes(slots);
    // FILEAREA.DAT is opened after the slot has been taken, so this failure comes at a point where
    // there is something to give back.
    std::filesystem::remove(Host("BBS/FILEAREA.DAT"));
    EXPECT_EQ(RunDoor("C:\\BBS", false, false), 1);
    EXPECT_EQ(LastLoggedError("BBS"), "File not found: Error opening FILEAREA.DAT");
    EXPECT_EQ(AutoNodes(), std::string(250, '\x01'));

    // A failure in the body of the program gives it back as well.
    MakeFile("BBS/FILEAREA.DAT", "");
    std::string during;
    EXPECT_EQ(RunDoor("C:\\BBS", false, false,
                      [&] {
                          during = AutoNodes();
                          FatalError("Something went wrong");
                      }),
              1);
    // The in-use bit was set on node 1 while the body ran, which shows that the unchanged table
    // below is a slot returned and not one never taken.
    EXPECT_EQ(during.substr(0, 2), "\x03\x01");
    EXPECT_EQ(AutoNodes(), std::string(250, '\x01'));
}

// A signal that ends the program at once (a hang-up of its terminal, a kill) skips the exit
// handlers; the slot goes back all the same, and only this program's slot.
TEST_F(Startup, TheSlotIsGivenBackWhenASignalEndsTheProgram) {
    SetAutonode(true);
    std::vector<std::uint8_t> slots(250, 0x00);
    // Indexes 1 and 2 make nodes 2 and 3 the only ones to be had.
    slots[1] = slots[2] = 0x01;
    WriteAutoNodes(slots);
    testing::DoorProcesses nodes;
    nodes.Start([&nodes] {
        return RunDoor("C:\\BBS", false, false, [&] {
            nodes.Tell(static_cast<char>(ConfigRecord->node_id));
            nodes.AwaitEnd();
        });
    });
    nodes.Start([&nodes] {
        // Waits until the first node has reported its slot, so that this one is sure to get node
        // 3.
        nodes.Await();
        return RunDoor("C:\\BBS", false, false, [&] {
            nodes.Tell(static_cast<char>(ConfigRecord->node_id));
            ::raise(SIGTERM);
        });
    });
    EXPECT_EQ(nodes.Receive(), 2);
    nodes.Say();
    EXPECT_EQ(nodes.Receive(), 3);
    // The dying process can send no message, so the table is polled, for at most 500 * 10 ms = 5
    // seconds. This happens before Finish, which would let the first node go and return its slot
    // as well.
    for (int waits = 0; waits < 500 && AutoNodes()[2] != 0x01; ++waits) ::usleep(10000);
    EXPECT_EQ(AutoNodes().substr(0, 4), std::string("\x00\x03\x01\x00", 4)) << "the first node keeps its slot";
    // The first node ends normally with 0. The second is reported as 128 plus the signal number,
    // so the signal did end it and was not swallowed.
    EXPECT_EQ(nodes.Finish(), (std::vector<int>{0, 128 + SIGTERM}));
    EXPECT_EQ(AutoNodes(), std::string(slots.begin(), slots.end()));
}

TEST_F(Startup, AutomaticNodeTableFailuresAreNotIgnored) {
    // Giving the slot back: open, lock, read, seek, write.
    auto fail_call = [](int nth) {
        return [nth] {
            // Armed inside the running program, right before the shutdown, so the count starts at
            // the open of the table: 3 is the read and 5 the write.
            dos::InjectFailure(nth, dos::kAccessDenied);
            ShutdownOrmbrin();
        };
    };
    ExpectFatalErrors(
        {{"read", fail_call(3), "File access denied: Error reading AUTONODE.DAT"},
         {"write", fail_call(5), "File access denied: Error writing AUTONODE.DAT for node 1"}},
        [this] {
            SetAutonode(true);
            // With every slot free the program takes node 1, the number named in the write
            // message.
            WriteAutoNodes(std::vector<std::uint8_t>(250, 0x01));
        });
    dos::InjectFailure(0, 0);
}

TEST_F(Startup, AShortTableIsWrittenBackAsItWas) {
    SetAutonode(true);
    // Three bytes describe three nodes. The table must not be filled up to 250 when it is written.
    WriteAutoNodes({0x03, 0x01, 0x00});
    std::string during;
    int node = 0;
    EXPECT_EQ(RunDoor("C:\\BBS", false, false, [&] {
                  during = AutoNodes();
                  node = ConfigRecord->node_id;
              }),
              0);
    EXPECT_EQ(node, 2);
    // The length is given because the text contains a zero byte, at which a plain literal would
    // end.
    EXPECT_EQ(during, std::string("\x03\x03\x00", 3));
    EXPECT_EQ(AutoNodes(), std::string("\x03\x01\x00", 3));
}

TEST_F(Startup, NoRoomForTheConfiguration) {
    // One byte less than the configuration needs, so its allocation is the one that fails.
    rt::SetHeapBudget(sizeof(config::ConfigRecord) - 1);
    EXPECT_EQ(RunDoor("C:\\BBS", false, false), 1);
    // Lifts the limit again before the measurements and for the tests that follow.
    rt::SetHeapBudget(0);
    EXPECT_EQ(LastLoggedError("BBS"), "Insufficient memory to continue");
    const std::int32_t free = rt::MemAvail();
    EXPECT_EQ(RunDoor("C:\\BBS", false, false, [&] {
                  // The run uses up exactly the size of the configuration record, so nothing else
                  // is taken from this heap. The check after the run shows that it is returned.
                  EXPECT_EQ(rt::MemAvail(), free - std::int32_t{sizeof(config::ConfigRecord)});
              }),
              0);
    EXPECT_EQ(rt::MemAvail(), free);
}

TEST_F(Startup, AtMostAThousandProfileNames) {
    std::vector<std::string> names;
    // One profile more than the thousand names that are kept.
    for (int p = 1; p <= 1001; ++p) names.push_back("P" + std::to_string(p));
    WriteProfiles(names);
    std::vector<std::uint16_t> found;
    std::string last;
    EXPECT_EQ(RunDoor("C:\\BBS", false, false, [&] {
                  found = {ProfileCount, FindSecLevel("P1000"), FindSecLevel("P1001")};
                  last = ProfileNames.back();
              }),
              0);
    // P1000 is found at its own place. The 1001 for P1001 is no place in the file but ProfileCount
    // + 1, the position of "<unknown>", which is the answer for a name that is not in the list.
    EXPECT_EQ(found, (std::vector<std::uint16_t>{1000, 1000, 1001}));
    EXPECT_EQ(last, "<unknown>");
}

TEST_F(Startup, ShutdownReleasesEverything) {
    SetAutonode(true);
    WriteAutoNodes(std::vector<std::uint8_t>(250, 0x01));
    bool stopped = false;
    std::string after;
    EXPECT_EQ(RunDoor("C:\\BBS", false, false,
                      [&] {
                          // Called from the body, so that the released state can be looked at
                          // while the program is still running. The body starts the program again
                          // afterwards, and the normal end then has something to shut down.
                          ShutdownOrmbrin();
                          stopped = ConfigRecord == nullptr && ProfileNames.empty() &&
                                    ProfileCount == 0 && !AutoSlotTaken &&
                                    !NodeInfoFile.IsOpen() && !ConfDescFile.IsOpen() &&
                                    !FileAreaFile.IsOpen() && !SecLevelFile.IsOpen();
                          // Read before the second start, which takes the slot again.
                          after = AutoNodes();
                          // Started again in the same program, the data is as new.
                          InitOrmbrin(false, false);
                      }),
              0);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(after, std::string(250, '\x01'));
    EXPECT_EQ(AutoNodes(), std::string(250, '\x01'));
    // Nothing is left open: the files can be opened deny-all now.
    for (const char* name : {"C:\\BBS\\DATA\\NODEINFO.DAT", "C:\\BBS\\CONFDESC.DAT",
                             "C:\\BBS\\FILEAREA.DAT", "C:\\BBS\\SECLEVEL.DAT"}) {
        dos::Handle handle;
        // A deny-all open fails as long as another handle has the file open, so 0 proves that the
        // program closed it.
        EXPECT_EQ(dos::Open(name, dos::mode::kReadWrite | dos::mode::kDenyAll, handle), 0) << name;
        dos::Close(handle);
    }
}

TEST_F(Startup, CallsInTheWrongStateEndTheProgram) {
    // RunDoor has already called InitOrmbrin when a body begins. One more call is therefore the
    // second, and a body that wants the stopped state has to shut down first.
    ExpectFatalErrors({
        {"ReadMakeOrmb after shutdown",
         [] {
             ShutdownOrmbrin();
             ReadMakeOrmb();
         },
         "Internal ReadMakeOrmb error"},
        {"InitOrmbrin twice", [] { InitOrmbrin(false, false); },
         "Unexpected call to InitOrmbrin - please report to ZEP"},
        {"ShutdownOrmbrin twice",
         [] {
             ShutdownOrmbrin();
             ShutdownOrmbrin();
         },
         "Unexpected call to ShutdownOrmbrin - please report to ZEP"},
        {"InitOrmbrinEngine after shutdown",
         [] {
             ShutdownOrmbrin();
             InitOrmbrinEngine(40000);
         },
         "Unexpected call to InitOrmbrinEngine - please report to ZEP"},
    });
}

TEST_F(Startup, TheEngineRunsWithTheNetworkTypeAndTheNodeAsStation) {
    struct Case {
        std::uint8_t network_type;
        bool node_locks;  // whether a node record's lock keeps other handles out
    };
    const std::vector<Case> cases = {{isam::kSingleUser, false}, {isam::kDosRegionLocks, true}};
    ::setenv("QXNODEID", "6", 1);
    for (const auto& c : cases) {
        // Braces turn the byte into an int, so that the trace shows a number and not a character.
        SCOPED_TRACE(int{c.network_type});
        config_.network_type = c.network_type;
        WriteConfig();
        std::vector<std::uint16_t> stations;
        bool kept_out = false;
        EXPECT_EQ(RunDoor("C:\\BBS", false, false,
                          [&] {
                              InitOrmbrinEngine(40000);
                              stations.push_back(isam::IsamStation);
                              // A second handle on the same file plays the other program. Its lock
                              // attempt on record 6, at 6 * 238 = 1428, is refused only if
                              // LockNodeInfo has set a real lock, which the single-user type does
                              // not do.
                              dos::Handle other;
                              ASSERT_EQ(dos::Open("C:\\BBS\\DATA\\NODEINFO.DAT",
                                                  kSharedReadWrite, other),
                                        0);
                              LockNodeInfo(6);
                              kept_out = dos::LockRegion(other, 6 * 238, 238) != 0;
                              UnlockNodeInfo(6);
                              dos::Close(other);
                              // The engine can be started again only after the databases are
                              // closed. Without this call the second start is the fatal error
                              // tested below.
                              CloseDatabases();
                              InitOrmbrinEngine(40000);
                              stations.push_back(isam::IsamStation);
                          }),
                  0);
        EXPECT_EQ(stations, (std::vector<std::uint16_t>{6, 6}));
        EXPECT_EQ(kept_out, c.node_locks);
    }

    ExpectFatalErrors({{"started twice",
                        [] {
                            InitOrmbrinEngine(40000);
                            InitOrmbrinEngine(40000);
                        },
                        "Insufficient memory to initialize database routines"},
                       {"a network the engine cannot start",
                        [] {
                            // Changed in memory only, after the start, so the file on disk keeps
                            // its network type.
                            ConfigRecord->network_type = isam::kNetWare;
                            InitOrmbrinEngine(40000);
                        },
                        "Insufficient memory to initialize database routines"}});
}

TEST_F(Startup, TwoNodesStartingAtOnceGetTwoSlots) {
    SetAutonode(true);
    std::vector<std::uint8_t> slots(250, 0x00);
    // Nodes 5, 7 and 10 are free. Three slots for two nodes show that the lowest ones are taken
    // and the last is left alone.
    slots[4] = slots[6] = slots[9] = 0x01;
    WriteAutoNodes(slots);
    testing::DoorProcesses nodes;
    // Each node starts on the test's word, reports its node (0 when it could not start) and
    // keeps it until the test ends the group.
    auto node = [&nodes] {
        clock::UseRealClock();  // a busy table is waited for tick by tick
        nodes.Await();
        char reported = 0;
        int code = RunDoor("C:\\BBS", false, false, [&] {
            reported = static_cast<char>(ConfigRecord->node_id);
            nodes.Tell(reported);
            nodes.AwaitEnd();
        });
        // A node that could not start still reports something, so the test gets its answer and
        // fails on the comparison.
        if (reported == 0) nodes.Tell(0);
        return code;
    };
    nodes.Start(node);
    nodes.Start(node);
    nodes.Say(2);
    std::set<int> taken;
    for (int i = 0; i < 2; ++i) taken.insert(nodes.Receive().value_or(-1));
    // Which process gets which node is left open, hence a set. Two nodes with the same slot would
    // leave it with one element.
    EXPECT_EQ(taken, (std::set<int>{5, 7}));
    const std::string running = AutoNodes();
    // Indexes 4 to 9: nodes 5 and 7 are marked 03h, and node 10 still has 01h.
    EXPECT_EQ(running.substr(4, 6), std::string("\x03\x00\x03\x00\x00\x01", 6));
    EXPECT_EQ(nodes.Finish(), (std::vector<int>{0, 0}));
    // Each node clears its own mark, and neither writes an old copy of the table over the other's
    // change.
    EXPECT_EQ(AutoNodes(), std::string(slots.begin(), slots.end()));
}

}  // namespace
}  // namespace ormb::doorlib
