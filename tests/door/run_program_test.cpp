/*
 * Checks how the door runs other programs: plain or with its memory image swapped out, with the
 * caller's port set aside and taken back, and with failures ending the door where asked. Most
 * tests set option bits and environment settings first, then call InDoorWithDatabases, which
 * writes the configuration, starts a door with its units and databases, and runs the test body
 * inside it. The order matters, because a door started earlier does not see configuration changes
 * made afterwards. Children are real host shell commands, so what they did is judged from exit
 * codes, files left behind and the port state caught by a SIGCHLD handler.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "door/call_state.h"
#include "door/door_files.h"
#include "door/run_program.h"
#include "door/swap_exec.h"
#include "doorlib/door_data.h"
#include "doorlib/file_record.h"
#include "doorlib/utilities.h"
#include "isam/isam.h"
#include "platform/pc/machine.h"
#include "platform/runtime/exit_chain.h"
#include "serial/port_registry.h"
#include "serial/uart_detect.h"
#include "tests/platform/child_process.h"
#include "tests/platform/pc_test_support.h"
#include "tests/platform/stops_program.h"
#include "serial/uart_driver.h"
#include "tests/doorlib/door_databases_fixture.h"

namespace ormb::door {
namespace {

using doorlib::testing::DoorDatabases;

constexpr std::uint16_t kBase = 0x3F8;
// Hardware interrupts 0 to 7 sit at vectors 08h to 0Fh on a PC, so COM1 on IRQ 4 uses 8 + 4 = 0Ch.
constexpr std::uint8_t kComVector = 0x0C;

// What a child saw of the caller's port: taken when it ends, before the door takes the port back.
struct PortSnapshot {
    // A latch: once it is set, later child signals leave the snapshot as it is, so it must be
    // cleared before each run that is to be observed.
    bool taken = false;
    std::uint8_t ier = 0, mcr = 0;
    pc::Handler vector = nullptr;
    pc::Handler ctrl_c = nullptr;
};
PortSnapshot g_seen;

// Installed as a SIGCHLD handler, so it runs inside the door at the moment the child ends, while
// the port is still set aside. It reads the interrupt enable register at base + 1, the modem
// control register at base + 4, the COM1 vector and the Ctrl-C vector 23h. By the time RunProgram
// returns these have been put back, so a check made then would be too late.
void SnapshotPort(int) {
    if (g_seen.taken) return;
    g_seen.taken = true;
    g_seen.ier = pc::inb(kBase + 1);
    g_seen.mcr = pc::inb(kBase + 4);
    g_seen.vector = pc::GetVector(kComVector);
    g_seen.ctrl_c = pc::GetVector(0x23);
}

class RunningPrograms : public DoorDatabases {
protected:
    void SetUp() override {
        DoorDatabases::SetUp();
        // A skip in the base SetUp only leaves that function, so this one must stop by itself
        // before it touches directories that may not exist.
        if (IsSkipped()) return;
        std::filesystem::create_directories(Host("BBS/QXWORK/NODE2"));
        // Settings inherited from the shell that started the tests would change where the image
        // goes. After clearing them, the image size is fixed at 100000 bytes, which fits in 1024
        // KB of EMS or XMS but not in 64 KB (65536 bytes).
        for (const char* name : {"COMSPEC", "ORMB_EMS_KB", "ORMB_XMS_KB", "ORMB_SWAP_BYTES", "ORMB_DRIVE_CLASS"}) {
            ::unsetenv(name);
        }
        ::setenv("ORMB_SWAP_BYTES", "100000", 1);
        // These are globals that outlive a test in the same process, so each test starts from
        // known values here.
        EmsBeforeXms = QuietMemorySwap = true;
        AllowRemovableSwap = false;
        HiddenSwapFile = false;
        LocalMode = true;
        CallerPort = nullptr;
        NetUsersWanted = false;
        EnginePageBufferSize = 40000;
        DoorWorkDirectory.clear();
        g_seen = {};
    }
    void TearDown() override {
        ::signal(SIGCHLD, SIG_DFL);
        for (const char* name : {"COMSPEC", "ORMB_EMS_KB", "ORMB_XMS_KB", "ORMB_SWAP_BYTES", "ORMB_DRIVE_CLASS"}) {
            ::unsetenv(name);
        }
        // The database object is global too. It has to go before the base class takes down the
        // surroundings it was opened in, also when a test left its body early.
        DoorFileDatabase.reset();
        DoorDatabases::TearDown();
    }
    bool Exists(const std::string& relative) const { return std::filesystem::exists(Host(relative)); }
    // Changes only the copy in config_. A door sees it once WriteConfig has run, so call this
    // before InDoorWithDatabases. Bit 9, for example, gives the mask 200h; switching it on ORs
    // that in, switching it off clears that bit and leaves the others.
    void SetOption(int bit, bool on) {
        const auto mask = config::OptionFlags{1} << bit;
        config_.option_flags = on ? config_.option_flags | mask : config_.option_flags & ~mask;
    }
    // Runs `body` in a door with its main databases open and the swap units started.
    int InDoorWithDatabases(const std::function<void()>& body) {
        // Written on each call, so option bits set since the last door take effect in this one.
        // The result is the door's exit code, which callers compare with 0 to learn that the body
        // was not cut short by the door ending.
        WriteConfig();
        return Door([&] {
            InitXmsUnit();
            InitSwapExecUnit();
            isam::BTCreateFileBlock("C:\\BBS\\DATA\\ALLFILES", doorlib::kFileSectionLength, doorlib::kFileIndexes,
                                    doorlib::FileIndexKeys());
            OpenMainDatabases(false);
            body();
            // Reached only if the body returns. A body that ends the door leaves the global set,
            // and the cleanup then falls to the caller or TearDown.
            DoorFileDatabase.reset();
        });
    }
    // A command interpreter that says it was started without a command line and which of
    // SIGINT (2) and SIGQUIT (4) it started ignoring, then ends.
    std::string InteractiveShell() {
        const std::string path = Host("SHELL.SH").string();
        // With -c the script hands the command to /bin/sh and writes no mark, so the mark proves a
        // start without a command. SigIgn in /proc is a hexadecimal mask in which signal n is bit
        // n - 1: SIGINT (signal 2) has value 2 and SIGQUIT (signal 3) has value 4, hence the mask
        // 6. A result of 0 means neither was ignored.
        std::ofstream(path) << "#!/bin/sh\n"
                               "if [ \"$1\" = -c ]; then exec /bin/sh -c \"$2\" \"$0\"; fi\n"
                               "ignored=$(sed -n 's/^SigIgn:\\t*//p' /proc/$$/status)\n"
                               "echo interactive $(( 0x$ignored & 6 )) > \"" << Host("MARK").string() << "\"\n";
        // The script is started as a program through COMSPEC, so it needs the execute bit as well
        // as read.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }
};

TEST_F(RunningPrograms, ExitCodesAndBreaksWhileTheChildRuns) {
    struct Case {
        const char* name;
        bool swapped;
        std::string command;
        int result;
        std::uint16_t exit_code;
    };
    // RunProgram's result says whether the run itself worked, so it is 0 even when the child exits
    // with 3; the child's code is read separately. DOS puts the way a program ended in the high
    // byte, with 1 for Ctrl-C, so the plain SIGINT case gives 100h. In the swapped run the child
    // ignores SIGINT and goes on to exit 4. The last command is longer than the 127 characters a
    // DOS command tail can hold, and its 5 stands after the 200 spaces, so a shortened line could
    // not give that code.
    const Case cases[] = {
        {"plain run", false, "exit 3", 0, 3},
        {"swapped run", true, "exit 3", 0, 3},
        {"Ctrl-C ends the child of a plain run", false, "kill -INT $$; exit 4", 0, 0x100},
        {"Ctrl-C ignored, swapped", true, "kill -INT $$; exit 4", 0, 4},
        {"a long command line is run whole", true, "exit $(( " + std::string(200, ' ') + "5 ))", 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetOption(9, c.swapped);
        // A value no case expects, so a body that never ran cannot pass as a success.
        int result = -99;
        std::uint16_t exit_code = 0;
        pc::Handler before = nullptr, after = nullptr;
        ASSERT_EQ(InDoorWithDatabases([&] {
                      // Vector 23h is the Ctrl-C handler. A swapped run replaces it while the
                      // child runs, so comparing it before and after shows that it was put back.
                      before = pc::GetVector(0x23);
                      result = RunProgram(c.command);
                      exit_code = doorlib::DosExitCode();
                      after = pc::GetVector(0x23);
                      EXPECT_TRUE(DoorFileDatabase) << "the databases are open again";
                  }),
                  0);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(exit_code, c.exit_code);
        EXPECT_EQ(after, before);
        EXPECT_FALSE(Exists("BBS/QXWORK/NODE2/VARNOK.$$$")) << "the swap file lives only for the run";
    }
}

TEST_F(RunningPrograms, AnEmptyCommandStartsTheInterpreterForTheSysop) {
    for (bool swapped : {false, true}) {
        // Without this the second pass could succeed on the mark left by the first.
        std::filesystem::remove(Host("MARK"));
        ::setenv("COMSPEC", InteractiveShell().c_str(), 1);
        SetOption(9, swapped);
        int result = -99;
        ASSERT_EQ(InDoorWithDatabases([&] { result = RunProgram(""); }), 0);
        EXPECT_EQ(result, 0) << swapped;
        // Its Ctrl-C and Ctrl-\\ are its own, to stop what the sysop runs from it.
        EXPECT_EQ(HostContent("MARK"), "interactive 0\n") << swapped;
    }
}

TEST_F(RunningPrograms, TheCallersPortIsSetAsideWithItsLinesUp) {
    pc::MachineConfig machine;
    // On the loop line a character sent comes back as received, which lets the test prove later
    // that the port works without a second party.
    machine.cards = {{kBase, 4, pc::UartType::k16550A, "loop"}};
    pc::Boot(machine);
    rt::RunProgram({"SERIAL"}, [] {
        serial::InitPortRegistryUnit();
        serial::InitUartUnit();
    });
    auto port = serial::ComPort::InitComPort(0, 9600, 0, 8, 1, 512, 512, serial::OptionRaiseLines);
    ASSERT_TRUE(port);
    // The handler that was in place before the port was opened. The child should see this one, not
    // the driver's.
    const pc::Handler previous = port->Record()->saved_state.previous_vector;
    const pc::Handler driver = pc::GetVector(kComVector);
    // If the two were equal, the vector checks below could not tell a port set aside from one
    // still hooked.
    ASSERT_NE(driver, previous);
    CallerPort = port.get();
    LocalMode = false;
    struct sigaction snapshot {};
    snapshot.sa_handler = SnapshotPort;
    // System calls of the door that the signal interrupts are resumed instead of failing with
    // EINTR, so the handler does not disturb the run it observes.
    snapshot.sa_flags = SA_RESTART;
    ::sigaction(SIGCHLD, &snapshot, nullptr);
    // The FIFO comes back on with the modem definition's trigger level: 8 characters is FCR 81h.
    config_.modem.fifo_trigger = 8;
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        // Clears the latch; otherwise the swapped pass would be checked against what the plain
        // pass saw.
        g_seen = {};
        SetOption(9, swapped);
        // The FIFO control register is write-only, since reading its address gives the interrupt
        // identification instead. The value written can therefore only be learned from the
        // recorded bus accesses.
        pc::CurrentMachine().StartRecording();
        ASSERT_EQ(InDoorWithDatabases([&] { EXPECT_EQ(RunProgram("exit 0"), 0); }), 0);
        std::optional<std::uint8_t> fifo_control;
        for (const pc::BusAccess& a : pc::CurrentMachine().TakeRecording()) {
            // Each write replaces the one before, so what remains is the value the register was
            // left with after the run, whatever was written on the way.
            if (a.write && a.port == kBase + 2) fifo_control = a.value;
        }
        EXPECT_EQ(fifo_control, std::optional<std::uint8_t>(0x81)) << "FIFO on, trigger at 8";
        ASSERT_TRUE(g_seen.taken);
        EXPECT_EQ(g_seen.ier, 0) << "no interrupts from the port";
        // The mask 0Bh picks DTR (1), RTS (2) and OUT2 (8). DTR and RTS stay up so that the modem
        // does not take the run for a hang-up, while OUT2 down cuts the UART off from the
        // interrupt line. After the run all three must be up again, which gives 0Bh.
        EXPECT_EQ(g_seen.mcr & 0x0B, 0x03) << "DTR and RTS up, OUT2 off";
        EXPECT_EQ(g_seen.vector, previous) << "the vector as found at open";
        // The two passes differ here: only a swapped run puts IgnoreBreak on the Ctrl-C vector.
        EXPECT_EQ(g_seen.ctrl_c == IgnoreBreak, swapped);
        EXPECT_EQ(pc::GetVector(kComVector), driver) << "hooked again";
        EXPECT_NE(pc::inb(kBase + 1), 0) << "interrupts on again";
        EXPECT_EQ(pc::inb(kBase + 4) & 0x0B, 0x0B);
        EXPECT_TRUE(serial::FifoEnabled(kBase));
        // Registers can look right while the driver is dead, so a character is sent round the loop
        // and must arrive through the driver within a second.
        port->PutChar('z');
        ASSERT_TRUE(pc::IdleUntil([&] { return port->CharReady(); }, 1000));
        std::uint8_t c = 0;
        port->GetChar(c);
        EXPECT_EQ(c, 'z') << "the port works again";
    }
    ::signal(SIGCHLD, SIG_DFL);
    CallerPort = nullptr;
    LocalMode = true;
    // The port object is still open at this point, with CallerPort null and LocalMode on, so an
    // access to 3F8h to 3FFh in the recording would come from the run itself.
    pc::CurrentMachine().StartRecording();
    ASSERT_EQ(InDoorWithDatabases([&] { EXPECT_EQ(RunProgram("exit 0"), 0); }), 0);
    for (const pc::BusAccess& a : pc::CurrentMachine().TakeRecording()) {
        EXPECT_FALSE(a.port >= kBase && a.port < kBase + 8) << "local mode leaves the port alone";
    }
    // The port is closed while the registry it belongs to is still up; the registry's own exit
    // procedure follows.
    port.reset();
    serial::PortRegistryExitProc();
}

TEST_F(RunningPrograms, WhereTheImageGoes) {
    struct Case {
        const char* name;
        const char* ems_kb;
        const char* xms_kb;
        bool ems_option, xms_option, ems_before_xms;
        const char* drive_class;
        bool allow_removable;
        std::string swap_file;
        bool allocated;
        bool in_ems, in_xms, in_file;
    };
    // The table varies one thing at a time for an image of 100000 bytes. With 64 KB of EMS the
    // image does not fit and goes to the file; with 64 KB of XMS preferred but too small, it goes
    // to EMS instead. A drive of class 1 is refused unless removable drives are allowed, and then
    // nothing is allocated.
    const std::string file = "C:\\BBS\\QXWORK\\NODE2\\VARNOK.$$$";
    const Case cases[] = {
        {"no memory drivers: the file", nullptr, nullptr, true, true, true, nullptr, false, file, true, false, false, true},
        {"EMS", "1024", nullptr, true, false, true, nullptr, false, file, true, true, false, false},
        {"EMS not asked for", "1024", nullptr, false, false, true, nullptr, false, file, true, false, false, true},
        {"EMS too small", "64", nullptr, true, false, true, nullptr, false, file, true, false, false, true},
        {"XMS", nullptr, "1024", false, true, true, nullptr, false, file, true, false, true, false},
        {"both, EMS first", "1024", "1024", true, true, true, nullptr, false, file, true, true, false, false},
        {"both, XMS has room", "1024", "1024", true, true, false, nullptr, false, file, true, false, true, false},
        {"both, XMS too small", "1024", "64", true, true, false, nullptr, false, file, true, true, false, false},
        {"a floppy drive", nullptr, nullptr, true, true, true, "C=1", false, file, false, false, false, false},
        {"a floppy drive allowed", nullptr, nullptr, true, true, true, "C=1", true, file, true, false, false, true},
        {"a fixed drive", nullptr, nullptr, true, true, true, "C=6", false, file, true, false, false, true},
        {"no swap file", nullptr, nullptr, true, true, true, nullptr, false, "", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null value removes the variable, so a setting from the case before does not linger.
        auto set = [](const char* name, const char* value) {
            if (value) {
                ::setenv(name, value, 1);
            } else {
                ::unsetenv(name);
            }
        };
        set("ORMB_EMS_KB", c.ems_kb);
        set("ORMB_XMS_KB", c.xms_kb);
        set("ORMB_DRIVE_CLASS", c.drive_class);
        ASSERT_EQ(InDoorWithDatabases([&] {
                      // Set inside the door, after its units have started and right before the
                      // allocation that uses them.
                      SwapToEms = c.ems_option;
                      SwapToXms = c.xms_option;
                      EmsBeforeXms = c.ems_before_xms;
                      AllowRemovableSwap = c.allow_removable;
                      EXPECT_EQ(AllocateSwapSpace(c.swap_file), c.allocated);
                      EXPECT_EQ(SwapSize, 100000);
                      EXPECT_EQ(SwapInEms, c.in_ems);
                      EXPECT_EQ(SwapInXms, c.in_xms);
                      EXPECT_EQ(SwapInFile, c.in_file);
                      EXPECT_EQ(Exists("BBS/QXWORK/NODE2/VARNOK.$$$"), c.in_file);
                      // Where the first allocation succeeded, this one is refused because an image
                      // is already held. It must also leave that image alone, as the release below
                      // still has to find it and remove the file.
                      EXPECT_FALSE(AllocateSwapSpace(c.swap_file)) << "one image at a time";
                      // Called after refused allocations too, and must then leave the flags off
                      // and no file behind.
                      ReleaseSwapSpace();
                      EXPECT_FALSE(SwapInEms || SwapInXms || SwapInFile);
                      EXPECT_FALSE(Exists("BBS/QXWORK/NODE2/VARNOK.$$$"));
                  }),
                  0);
    }
}

TEST_F(RunningPrograms, TheOptionFlagsChooseTheMemory) {
    ::setenv("ORMB_EMS_KB", "1024", 1);
    ::setenv("ORMB_XMS_KB", "1024", 1);
    struct Case {
        bool ems, xms;
        std::string messages;
    };
    // Each message is wiped by a carriage return, as many blanks as it has characters, and another
    // carriage return: 15 for "Swapping out..." and 14 for "Swapping in...".
    const std::string shown = "Swapping out...\r" + std::string(15, ' ') + "\r\r\nSwapping in...\r" +
                              std::string(14, ' ') + "\r";
    // Messages only for the disk; after a swap to memory they stay off.
    const Case cases[] = {{false, false, shown + shown}, {true, false, ""}, {false, true, ""}};
    for (const Case& c : cases) {
        // Bit 9 asks for swapped runs, bit 11 allows EMS and bit 23 allows XMS.
        SetOption(9, true);
        SetOption(11, c.ems);
        SetOption(23, c.xms);
        std::string messages;
        ASSERT_EQ(InDoorWithDatabases([&] {
                      ::testing::internal::CaptureStderr();
                      EXPECT_EQ(RunProgram("exit 0"), 0);
                      EXPECT_EQ(SwapToEms, c.ems);
                      EXPECT_EQ(SwapToXms, c.xms);
                      // The door is already running and has read its configuration, so changing
                      // config_ alone would do nothing. The flags are copied into the door's live
                      // record, and the second run finds both memory kinds off and goes to disk.
                      SetOption(11, false);
                      SetOption(23, false);
                      doorlib::ConfigRecord->option_flags = config_.option_flags;
                      EXPECT_EQ(RunProgram("exit 0"), 0) << "then to disk";
                      messages = ::testing::internal::GetCapturedStderr();
                  }),
                  0);
        EXPECT_EQ(messages, c.messages) << c.ems << c.xms;
    }
}

TEST_F(RunningPrograms, SwappedRunProgress) {
    ::setenv("COMSPEC", InteractiveShell().c_str(), 1);
    struct Case {
        std::string command;
        std::vector<std::uint8_t> stages;
    };
    // The middle stage tells the two kinds of run apart: 2 for a command, 1 for the interpreter on
    // its own. The child's exit code 1 does not count as a failure of the run, so the result is 0
    // in both cases.
    const Case cases[] = {{"exit 1", {0, 2, 3}}, {"", {0, 1, 3}}};
    for (const Case& c : cases) {
        ASSERT_EQ(InDoorWithDatabases([&] {
                      std::vector<std::uint8_t> stages;
                      const int result = RunSwapped(
                          c.command, [&](std::uint8_t stage, std::uint16_t) { stages.push_back(stage); },
                          "C:\\BBS\\QXWORK\\NODE2\\VARNOK.$$$");
                      EXPECT_EQ(result, 0);
                      EXPECT_EQ(stages, c.stages) << c.command;
                  }),
                  0);
    }
    ::setenv("ORMB_SWAP_BYTES", "0", 1);
    // An image size of 0 is a valid setting when the door starts, but a swapped run then gives up
    // with -5.
    ASSERT_EQ(InDoorWithDatabases([&] { EXPECT_EQ(RunSwapped("exit 0", nullptr, "C:\\SWAP.$$$"), -5); }), 0);
}

// The swap file is there only while the child runs; a signal that ends the door then takes it
// away as the end of the run would.
TEST_F(RunningPrograms, ASignalThatEndsTheDoorDuringTheChildTakesTheSwapFileAway) {
    // The signal ends the whole process, so the door runs in a process of its own. The shell's
    // parent is that door, which is why $PPID reaches it, and the sleep keeps the child alive so
    // that the run cannot end normally and remove the file first. The expected status is 128 + 15
    // = 143.
    testing::ChildProcess door([&](testing::ChildProcess&) {
        return InDoorWithDatabases(
            [] { RunSwapped("kill -TERM $PPID; sleep 30", nullptr, "C:\\BBS\\QXWORK\\NODE2\\VARNOK.$$$"); });
    });
    ASSERT_TRUE(door.started());
    EXPECT_EQ(door.WaitWithin(std::chrono::seconds(60)), 128 + SIGTERM);
    EXPECT_FALSE(Exists("BBS/QXWORK/NODE2/VARNOK.$$$"));
}

TEST_F(RunningPrograms, AFailedSwapOutRunsNoChild) {
    ASSERT_EQ(InDoorWithDatabases([&] {
                  ASSERT_TRUE(AllocateSwapSpace("C:\\BBS\\QXWORK\\NODE2\\VARNOK.$$$"));
                  // Armed only after the space is allocated, so the allocation's own file calls do
                  // not use up the count. It is switched off again before the release, which must
                  // be able to remove the file.
                  dos::InjectFailure(2, dos::kWriteFault);  // the first write, after the seek
                  EXPECT_EQ(SwapAndExec("echo ran > " + Host("MARK").string()), 1);
                  dos::InjectFailure(0, 0);
                  ReleaseSwapSpace();
              }),
              0);
    // The command would have created this file, so its absence shows that no child was started
    // once the image could not be saved.
    EXPECT_FALSE(Exists("MARK"));
    EXPECT_FALSE(Exists("BBS/QXWORK/NODE2/VARNOK.$$$"));
}

TEST_F(RunningPrograms, CheckedRunsEndTheDoorOnFailure) {
    struct Case {
        const char* name;
        bool swapped;
        const char* drive_class;
        const char* comspec;
        std::string command;
        bool check;
        int exit_code;
        std::string message;
    };
    // A nonzero exit code ends the door only when the check is asked for, so "exit 3" gives door
    // code 1 or 0 depending on that flag. The no swap space case has neither EMS nor XMS and a
    // drive the swap file is refused on. In the last case the interpreter does not exist, which
    // gives DOS error 2, file not found.
    const Case cases[] = {
        {"errorlevel checked", false, nullptr, nullptr, "exit 3", true, 1, "Errorlevel code 3 from PKZIP"},
        {"errorlevel not checked", false, nullptr, nullptr, "exit 3", false, 0, ""},
        {"success", true, nullptr, nullptr, "exit 0", true, 0, ""},
        {"no swap space", true, "C=0", nullptr, "exit 0", true, 1, "Insufficient memory to execute PKZIP"},
        {"no interpreter", false, nullptr, "/nonexistent/shell", "exit 0", true, 1,
         doorlib::IoErrorText(2) + ": Error executing PKZIP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last logged error is compared below, so a message from an earlier case must not be
        // there to be found.
        std::filesystem::remove(Host("BBS/ERROR.LOG"));
        SetOption(9, c.swapped);
        if (c.drive_class) ::setenv("ORMB_DRIVE_CLASS", c.drive_class, 1);
        if (c.comspec) ::setenv("COMSPEC", c.comspec, 1);
        WriteConfig();
        const int code = Door([&] {
            InitXmsUnit();
            InitSwapExecUnit();
            isam::BTCreateFileBlock("C:\\BBS\\DATA\\ALLFILES", doorlib::kFileSectionLength, doorlib::kFileIndexes,
                                    doorlib::FileIndexKeys());
            OpenMainDatabases(false);
            ExecuteChecked("PKZIP", c.command, c.check);
            DoorFileDatabase.reset();
        });
        // A failing ExecuteChecked ends the door before the reset inside the body is reached.
        // Doing it here keeps an open database from being carried into the next case.
        DoorFileDatabase.reset();
        ::unsetenv("ORMB_DRIVE_CLASS");
        ::unsetenv("COMSPEC");
        EXPECT_EQ(code, c.exit_code);
        if (!c.message.empty()) {
            EXPECT_EQ(LastLoggedError("BBS"), c.message);
        }
    }
}

TEST_F(RunningPrograms, CleaningTheWorkDirectory) {
    struct Case {
        const char* name;
        std::string directory;
        int exit_code;
        std::string message;
    };
    // The name is resolved to a full path before it is judged: "." becomes C:\BBS and is refused
    // as the home directory, although the text differs. Refusing the home and node directories
    // matters because cleaning deletes the files it finds. A name that is not set or does not
    // exist gives DOS error 3, path not found.
    const Case cases[] = {
        {"relative to home", "DOORWORK", 0, ""},
        {"full name", "C:\\BBS\\DOORWORK", 0, ""},
        {"not set", "", 1, doorlib::IoErrorText(3) + ": Error changing to work directory for cleaning"},
        {"missing", "NOWHERE", 1, doorlib::IoErrorText(3) + ": Error changing to work directory for cleaning"},
        {"the home directory", ".", 1, "Work directory C:\\BBS is not the door's own"},
        {"the node directory", "QXWORK\\NODE2", 1, "Work directory C:\\BBS\\QXWORK\\NODE2 is not the door's own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Host("BBS/ERROR.LOG"));
        // Laid out afresh for each case, since a successful cleaning removes the two files. KEEP
        // is there to show that subdirectories are left.
        std::filesystem::create_directories(Host("BBS/DOORWORK/KEEP"));
        std::ofstream(Host("BBS/DOORWORK/A.TXT")) << "a";
        std::ofstream(Host("BBS/DOORWORK/B.QWK")) << "b";
        std::ofstream(Host("BBS/QXWORK/NODE2/USERINFO.DAT")) << "u";
        std::string before, after;
        const int code = Door([&] {
            DoorWorkDirectory = c.directory;
            WorkDirectoryDirty = true;
            before = doorlib::CurrentDirectory();
            CleanWorkDirectory();
            after = doorlib::CurrentDirectory();
            // Only the successful cases get this far; in the others CleanWorkDirectory ends the
            // door with code 1.
            EXPECT_FALSE(WorkDirectoryDirty);
        });
        EXPECT_EQ(code, c.exit_code);
        if (c.exit_code == 0) {
            // Cleaning changes into the work directory, so it has to change back, or later
            // relative names would resolve in the wrong place.
            EXPECT_EQ(after, before);
            EXPECT_FALSE(Exists("BBS/DOORWORK/A.TXT"));
            EXPECT_FALSE(Exists("BBS/DOORWORK/B.QWK"));
            EXPECT_TRUE(Exists("BBS/DOORWORK/KEEP")) << "directories stay";
        } else {
            EXPECT_EQ(LastLoggedError("BBS"), c.message);
            EXPECT_TRUE(Exists("BBS/DOORWORK/A.TXT"));
        }
        // Checked in every case, refused or not: the files of the node and home directories must
        // survive.
        EXPECT_TRUE(Exists("BBS/QXWORK/NODE2/USERINFO.DAT"));
        EXPECT_TRUE(Exists("BBS/MAKEORMB.DAT"));
    }
}

TEST_F(RunningPrograms, DriveClasses) {
    // A and C name the same host directory, which makes C look like a substituted drive, while D
    // has a directory of its own.
    MapDrives("A=" + Host("").string() + ";C=" + Host("").string() + ";D=" + Host("BBS").string());
    ::setenv("ORMB_DRIVE_CLASS", "a=1,D=11", 1);
    ASSERT_EQ(rt::RunProgram({"VARNOK"}, [] { InitSwapExecUnit(); }), 0);
    struct Case {
        char letter;
        std::uint8_t kind;
        char real;
        bool removable;
    };
    // A drive letter is accepted in either case and reported in upper case. Q is not mapped and 1
    // is not a letter; both give class 10 and count as not removable.
    const Case cases[] = {{'a', 1, 'A', true}, {'C', 1, 'C', true}, {'D', 11, 'D', false},
                          {'Q', 10, 'Q', false}, {'1', 10, '1', false}};
    for (const Case& c : cases) {
        char real = 0;
        const std::uint8_t kind = DriveClass(c.letter, real);
        // A substituted drive reports class 8 and the drive behind it. Whether it is removable
        // follows from that real drive: A has class 1, so C is removable as well.
        if (c.letter == 'C') {
            EXPECT_EQ(kind, 8) << "C is A substituted";
            EXPECT_EQ(real, 'A');
        } else {
            EXPECT_EQ(kind, c.kind) << c.letter;
            EXPECT_EQ(real, c.real) << c.letter;
        }
        EXPECT_EQ(IsRemovableDrive(c.letter), c.removable) << c.letter;
    }
}

// A swap setting not of its form stops the door as it starts, before its caller is served,
// instead of being read as some other value when a program first runs mid-call.
TEST_F(RunningPrograms, SwapSettingsNotOfTheirFormStopTheDoorAtItsStart) {
    struct Case {
        const char* name;
        const char* value;
        bool refused;
    };
    // Numbers must be digits only, so a sign, a blank on either side or a unit such as K is
    // refused, while leading zeros are fine. 99999999999 is refused because it exceeds 32 bits.
    // Drive classes are a letter, an equals sign and a number, separated by single commas; 11 is
    // accepted and 12 is not.
    const Case cases[] = {
        {"ORMB_SWAP_BYTES", "256K", true},   {"ORMB_SWAP_BYTES", "-1", true},
        {"ORMB_SWAP_BYTES", " 1000", true},  {"ORMB_SWAP_BYTES", "99999999999", true},
        {"ORMB_SWAP_BYTES", "0", false},     {"ORMB_SWAP_BYTES", "300000", false},
        {"ORMB_EMS_KB", "1M", true},         {"ORMB_EMS_KB", "0", false},
        {"ORMB_XMS_KB", "1024 ", true},      {"ORMB_XMS_KB", "2048", false},
        {"ORMB_DRIVE_CLASS", "A1", true},    {"ORMB_DRIVE_CLASS", "A=12", true},
        {"ORMB_DRIVE_CLASS", "A=x", true},   {"ORMB_DRIVE_CLASS", "AB=1", true},
        {"ORMB_DRIVE_CLASS", "1=1", true},   {"ORMB_DRIVE_CLASS", "A=1,,D=2", true},
        {"ORMB_DRIVE_CLASS", "A=1;D=11", true}, {"ORMB_DRIVE_CLASS", "a=0,D=11", false},
        {"ORMB_DRIVE_CLASS", "A=+1", true},  {"ORMB_DRIVE_CLASS", "A= 1", true},
        {"ORMB_SWAP_BYTES", "00", false},    {"ORMB_EMS_KB", "00", false},
        {"ORMB_DRIVE_CLASS", "C=06", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        ::setenv(c.name, c.value, 1);
        // Both units are started in either branch, so a setting is tested whichever of them reads
        // it.
        const auto start = [] {
            InitXmsUnit();
            InitSwapExecUnit();
        };
        // A refused setting ends the program, so that branch goes through a helper that expects
        // the stop; an accepted one must let the start run through to exit code 0.
        if (c.refused) {
            EXPECT_TRUE(ormb::testing::StopsTheProgram(start));
        } else {
            EXPECT_EQ(rt::RunProgram({"VARNOK"}, start), 0);
        }
        ::unsetenv(c.name);
    }
}

}  // namespace
}  // namespace ormb::door
