// The overlay contract: the seal checked over the whole file, and a VARNOK that carries every
// service its overlay is given, seen from overlays that link nothing of the project; the sample
// overlay serving a caller at the console and over a telnet line in real time, also when the
// sysop closes the terminal window the door runs in.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "door/door_files.h"
#include "door/overlay_check.h"
#include "doorlib/user_record.h"
#include "tests/door/varnok_run.h"
#include "tests/platform/dos_fixture.h"
#include "tests/platform/screen_dump.h"
#include "tests/serial/peer_support.h"

namespace ormb::door {
namespace {

namespace fs = std::filesystem;

using testing::ReadFile;

std::span<const unsigned char> Bytes(const std::string& text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

TEST(Sha256, KnownAnswersAroundTheBlockBoundaries) {
    const struct {
        std::string message, digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.size());
        EXPECT_EQ(Sha256Hex(Bytes(c.message)), c.digest);
    }
}

// The overlays the build sealed pass; any change of a byte, a cut, a seal of other bytes or a
// sealed file that is no shared object does not.
TEST(OverlayCheck, PassesTheSealedOverlaysAndNothingChanged) {
    for (const char* file : {ORMB_ANNOUNCING_OVR, ORMB_SERVICES_OVR, ORMB_SAMPLE_OVR}) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(OverlayImageSound(Bytes(ReadFile(file))));
    }
    const std::string image = ReadFile(ORMB_ANNOUNCING_OVR);
    ASSERT_GT(image.size(), kOverlaySealSize);
    for (std::size_t at = 0; at < image.size(); at += image.size() / 13 + 1) {
        std::string changed = image;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        EXPECT_FALSE(OverlayImageSound(Bytes(changed))) << at;
    }
    EXPECT_FALSE(OverlayImageSound(Bytes(image.substr(0, image.size() - 1))));
    EXPECT_FALSE(OverlayImageSound(Bytes(image + "\n")));

    const auto sealed = [](const std::string& object) {
        return object + std::string(kOverlaySeal) + Sha256Hex(Bytes(object)) + "\n";
    };
    const std::string object = image.substr(0, image.size() - kOverlaySealSize);
    EXPECT_TRUE(OverlayImageSound(Bytes(sealed(object))));
    EXPECT_FALSE(OverlayImageSound(Bytes(sealed(object.substr(0, 600)))));
    EXPECT_FALSE(OverlayImageSound(Bytes(sealed(std::string(4096, 'Z')))));
    EXPECT_FALSE(OverlayImageSound(Bytes(sealed(""))));
}

// The demonstration installation in a scratch directory, with a copy of VARNOK and the overlay
// given beside it in BIN.
class InstalledDoor : public dos::testing::ScratchDrive {
protected:
    void SetUp() override {
        ScratchDrive::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(std::system((std::string(ORMB_DEMO_INSTALLATION) + " " + root_.string()).c_str()), 0);
        fs::create_directories(root_ / "BIN");
        fs::copy_file(ORMB_VARNOK, root_ / "BIN" / "VARNOK");
    }

    // Runs VARNOK with `overlay` from C:\BBS with the keys given and COM1 on the loop-back plug;
    // `settings` add to the environment or change it (an empty value leaves a setting out).
    testing::VarnokRun RunDoor(const char* overlay, const std::string& keys,
                               const std::vector<std::string>& args = {},
                               const std::map<std::string, std::string>& settings = {}) const {
        std::ofstream(root_ / "keys.txt") << keys;
        std::map<std::string, std::string> environment{{"ORMB_COM1", "loop"},
                                                       {"ORMB_KEYS", (root_ / "keys.txt").string()},
                                                       {"ORMB_SCREEN_DUMP", (root_ / "screen.txt").string()}};
        for (const auto& [name, value] : settings) environment[name] = value;
        const int code = testing::ExitCodeOf(StartDoor(overlay, args, environment));
        return {code, ReadFile(root_ / "out.txt")};
    }

    // Starts VARNOK with `overlay` from C:\BBS, headless or on `console` (see StartVarnok), with
    // the settings given (an empty value leaves a setting out); answers its process id.
    pid_t StartDoor(const char* overlay, const std::vector<std::string>& args,
                    std::map<std::string, std::string> settings, int console = -1) const {
        fs::copy_file(overlay, root_ / "BIN" / "VARNOK.OVR", fs::copy_options::overwrite_existing);
        std::vector<std::string> argv{(root_ / "BIN" / "VARNOK").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        settings.try_emplace("ORMB_DRIVES", DriveMap());
        std::erase_if(settings, [](const auto& setting) { return setting.second.empty(); });
        return testing::StartVarnok(argv[0], argv, root_ / "BBS", settings, root_ / "out.txt", console);
    }

    // A sanitizer's report ends the run with 86, apart from the door's own codes, and freed
    // memory is handed out again at once, as a release build's allocator does, so that a stale
    // pointer meets the object made after it.
    static std::pair<std::string, std::string> HeapAsInRelease() {
        const char* inherited = std::getenv("ASAN_OPTIONS");
        return {"ASAN_OPTIONS", (inherited ? std::string(inherited) + ":" : "") + "quarantine_size_mb=0:exitcode=86"};
    }

    // The text rows of the local screen at the end, without their trailing blanks.
    std::vector<std::string> Screen() const {
        const std::vector<video::testing::DumpedScreen> screens =
            video::testing::ParseScreenDump(ReadFile(root_ / "screen.txt"));
        std::vector<std::string> text;
        if (screens.empty()) return text;
        for (const std::string& row : screens.back().text) text.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
        return text;
    }
};

// Each group of services answers from the program's one copy of the door: start-up and the
// configuration readers, node information, databases and the door's data files, prompts,
// caller output, caller input (the keys "ab c" answer three choices, "x" the question after),
// display files, running programs, the port and the protocols.
TEST_F(InstalledDoor, AnOverlayThatLinksNothingReachesEveryGroupOfServices) {
    const testing::VarnokRun run = RunDoor(ORMB_SERVICES_OVR, "ab c<Enter>x");
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.out,
              "start-up: node 1 home C:\\BBS\\\n"
              "node information: JANE CALLER\n"
              "configuration readers: MAIN BOARD\n"
              "databases: found JANE CALLER of NEWUSER\n"
              "door data files: 00000000.QWK not saved check 170\n"
              "prompts: @0A@Minutes on: @0F@7\n"
              "caller output: JANE CALLER on node 1\n"
              "caller input: ABC X local\n"
              "display files: copied, control line hidden\n"
              "running programs: 0 cleaned\n"
              "serial port: status 0 crc 65\n"
              "protocol base: estimate 100\n");
}

// The sample overlay at the console: the welcome file with the part for the caller's profile,
// the command prompt with the call's minutes, the caller's time, and the goodbye on "Q"; the
// end reason goes to the activity log.
TEST_F(InstalledDoor, TheSampleOverlayServesTheCallerAtTheConsole) {
    using ::testing::Contains;
    using ::testing::HasSubstr;
    using ::testing::Not;
    const testing::VarnokRun quit = RunDoor(ORMB_SAMPLE_OVR, "Q<Enter>", {"/L"});
    EXPECT_EQ(quit.exit_code, 0);
    const std::vector<std::string> screen = Screen();
    EXPECT_THAT(screen, Contains("Welcome to the Varnok demonstration board, Jane!"));
    EXPECT_THAT(screen, Contains(HasSubstr("You are on node 1 at 0 bps")));
    EXPECT_THAT(screen, Not(Contains(HasSubstr("You are the sysop"))));
    EXPECT_THAT(screen, Contains("Minutes on: 0   Minutes left: 60"));
    EXPECT_THAT(screen, Contains("Command [D P T Q]: Q"));
    EXPECT_THAT(screen, Contains("Goodbye, Jane.  Call again soon."));
    EXPECT_THAT(screen, Contains("Thank you for calling, Jane!"));
    EXPECT_THAT(screen, Contains("Call logged off."));
    EXPECT_EQ(ReadFile(root_ / "BBS" / "ACTIVITY.001"), "VARNOK: call logged off\r\n");

    const testing::VarnokRun timed = RunDoor(ORMB_SAMPLE_OVR, "T<Enter>Q<Enter>", {"/L"});
    EXPECT_EQ(timed.exit_code, 0);
    EXPECT_THAT(Screen(), Contains("You have been on for 0 minutes; 60 minutes are left."));
}

// At the console with no terminal the key script is the sysop's keyboard: once it has run out
// no key can come, and the door ends as a wait for a key does instead of waiting out the
// caller's hour.
TEST_F(InstalledDoor, TheConsoleCallEndsOnceTheKeyScriptHasRunOut) {
    const auto start = std::chrono::steady_clock::now();
    const testing::VarnokRun run = RunDoor(ORMB_SAMPLE_OVR, "D<Enter>", {"/L"});
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_THAT(Screen(), ::testing::Contains("News of the board"));
}

// Nothing plugged into COM1 (ORMB_COM1 unset): no caller can come, so the call ends at once as a
// lost carrier and the door says why, instead of waiting ten minutes for one.
TEST_F(InstalledDoor, WithNothingOnThePortTheCallEndsAtOnceAsALostCarrier) {
    ASSERT_EQ(::getenv("ORMB_COM1"), nullptr);
    const auto start = std::chrono::steady_clock::now();
    const testing::VarnokRun run = RunDoor(ORMB_SAMPLE_OVR, "", {}, {{"ORMB_COM1", ""}});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_THAT(Screen(), ::testing::Contains("Nothing is plugged into COM1 (DSR is down): no caller can come on it."));
    EXPECT_EQ(ReadFile(root_ / "BBS" / "ACTIVITY.001"), "VARNOK: call carrier lost\r\n");
}

// A DOS shell closes the databases and opens them again; the caller's record is written at the
// end of the call all the same (the engine's new file blocks may come where the old ones were).
TEST_F(InstalledDoor, TheCallEndsWellAfterADosShell) {
    const testing::VarnokRun run =
        RunDoor(ORMB_SAMPLE_OVR, "<Alt-D>Q<Enter>", {"/L"}, {{"COMSPEC", "/bin/true"}, HeapAsInRelease()});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_FALSE(fs::exists(root_ / "BBS" / "ERROR.LOG")) << ReadFile(root_ / "BBS" / "ERROR.LOG");
    EXPECT_EQ(ReadFile(root_ / "BBS" / "ACTIVITY.001"), "VARNOK: call logged off\r\n");
}

// A fatal error in the middle of a call, with the caller's port open, ends the door with exit
// code 1 and its entry in the error log, the port closed on the way out.
TEST_F(InstalledDoor, AFatalErrorWithTheCallersPortOpenEndsTheDoorWithCode1) {
    fs::remove(root_ / "BBS" / "VRTEXT.DAT");
    const testing::VarnokRun run = RunDoor(ORMB_SAMPLE_OVR, "", {}, {HeapAsInRelease()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_THAT(ReadFile(root_ / "BBS" / "ERROR.LOG"),
                ::testing::HasSubstr(">>> File not found: Error opening VRTEXT.DAT <<<"));
}

// Output that fills the window scrolls above the status line, which stays alone on the bottom row.
TEST_F(InstalledDoor, TheSampleOverlaysOutputScrollsAboveTheStatusLine) {
    std::string keys;
    for (int n = 0; n < 5; ++n) keys += "D<Enter>";
    const testing::VarnokRun run = RunDoor(ORMB_SAMPLE_OVR, keys + "Q<Enter>", {"/L"});
    EXPECT_EQ(run.exit_code, 0);
    const std::vector<std::string> screen = Screen();
    ASSERT_EQ(screen.size(), 25u);
    EXPECT_EQ(screen[24].rfind("Varnok 3.50 Caller: JANE CALLER", 0), 0u) << screen[24];
    EXPECT_EQ(std::count_if(screen.begin(), screen.end(),
                            [](const std::string& row) { return row.find("Varnok 3.50") != std::string::npos; }),
              1);
    EXPECT_EQ(screen[22], "Call logged off.");
}

// The sample overlay's door started in real time, not waited for.
class RunningDoor : public InstalledDoor {
protected:
    void TearDown() override {
        if (door_ > 0 && ::kill(door_, 0) == 0) {
            ::kill(door_, SIGKILL);
            testing::ExitCodeOf(door_);
        }
        InstalledDoor::TearDown();
    }

    // Starts VARNOK with the sample overlay (see InstalledDoor::StartDoor), the node's drop file
    // left by the board beside it.
    void StartSampleDoor(const std::vector<std::string>& args, const std::map<std::string, std::string>& settings,
                         int console = -1) {
        std::ofstream drop(DropFile(), std::ios::binary);
        for (int line = 1; line <= 20; ++line) drop << line << "\r\n";
        drop.close();
        drop_file_ = DropFileIdentity();
        door_ = StartDoor(ORMB_SAMPLE_OVR, args, settings, console);
    }

    // Whether the door ended within `seconds`; its exit code in `code`.
    bool Ends(int seconds, int& code) {
        for (int n = 0; n < seconds * 10; ++n) {
            int status = 0;
            if (::waitpid(door_, &status, WNOHANG) == door_) {
                door_ = 0;
                code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return true;
            }
            ::usleep(100 * 1000);
        }
        return false;
    }

    std::string Activity() const { return ReadFile(root_ / "BBS" / "ACTIVITY.001"); }

    // The node's drop file is rewritten at the end of the call into a new file put in its place.
    bool DropFileRewritten() const { return DropFileIdentity() != drop_file_; }

    // The processor time the door has used so far, all its threads, in seconds.
    double DoorCpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(door_) + "/stat");
        const std::string text{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
        // The fields after the program's name, which is in parentheses: the state, ten more, and
        // the user and system times in clock ticks.
        std::istringstream fields(text.substr(text.rfind(')') + 1));
        std::string skipped;
        for (int i = 0; i < 11; ++i) fields >> skipped;
        long user = 0, system = 0;
        fields >> user >> system;
        return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

    pid_t door_ = 0;

private:
    fs::path DropFile() const { return root_ / "BBS" / "QXWORK" / "NODE1" / "USERINFO.DAT"; }

    std::pair<dev_t, ino_t> DropFileIdentity() const {
        struct stat st {};
        if (::stat(DropFile().c_str(), &st) != 0) return {};
        return {st.st_dev, st.st_ino};
    }

    std::pair<dev_t, ino_t> drop_file_;
};

// A caller's telnet client on the line of the demonstration, `ORMB_COM1=tcp:PORT,telnet`, in
// real time: the sample overlay waits for it, and its keys are answered.
class TelnetCaller : public RunningDoor {
protected:
    void SetUp() override {
        InstalledDoor::SetUp();
        StartDoorAndDial();
    }
    // Starts the door, headless or on `console`, and dials its line.
    void StartDoorAndDial(int console = -1) {
        const int port = FreePort();
        ASSERT_GT(port, 0);
        StartSampleDoor({}, {{"ORMB_COM1", "tcp:" + std::to_string(port) + ",telnet"}}, console);
        for (int tries = 0; tries < 100 && caller_ < 0; ++tries) {
            caller_ = Dial(port);
            if (caller_ < 0) ::usleep(100 * 1000);
        }
        ASSERT_GE(caller_, 0);
    }
    void TearDown() override {
        if (caller_ >= 0) ::close(caller_);
        RunningDoor::TearDown();
    }

    // A port nothing listens on just now: the kernel's choice for a socket bound to port 0.
    static int FreePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                           ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        ::close(fd);
        return bound ? ntohs(address.sin_port) : -1;
    }

    // A connection to the door's line; -1 while the door does not listen yet.
    static int Dial(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
        ::close(fd);
        return -1;
    }

    // What the caller has received, read until it holds `text` or `seconds` have passed.
    bool Receives(const std::string& text, int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (received_.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd wait{caller_, POLLIN, 0};
            if (::poll(&wait, 1, 100) <= 0) continue;
            char buffer[1024];
            const ssize_t got = ::read(caller_, buffer, sizeof buffer);
            if (got <= 0) break;
            received_.append(buffer, static_cast<std::size_t>(got));
        }
        return received_.find(text) != std::string::npos;
    }

    void Types(const std::string& keys) const { serial::Send(caller_, keys); }

    // Q starts the logoff countdown, in which H hangs up at once with the goodbye; the call ends
    // logged off, its files written.
    void LeavesWithQ() {
        Types("Q\r\n");
        EXPECT_TRUE(Receives("Press H to hang up now or Enter to stay: 10", 5)) << received_;
        Types("H");
        EXPECT_TRUE(Receives("Goodbye, Jane.", 5)) << received_;
        int code = -1;
        ASSERT_TRUE(Ends(15, code));
        EXPECT_EQ(code, 0);
        EXPECT_EQ(Activity(), "VARNOK: call logged off\r\n");
        EXPECT_TRUE(DropFileRewritten());
    }

    int caller_ = -1;
    std::string received_;
};

TEST_F(TelnetCaller, GetsTheWelcomeAndThePromptHasItsKeysAnsweredAndLeavesWithQ) {
    EXPECT_TRUE(Receives("Welcome to the Varnok demonstration board, Jane!", 10)) << received_;
    EXPECT_TRUE(Receives("Command [", 10)) << received_;
    Types("T\r\n");
    EXPECT_TRUE(Receives("You have been on for 0 minutes", 5)) << received_;
    LeavesWithQ();
}

TEST_F(TelnetCaller, HangingUpEndsTheCallWithTheCarrierLost) {
    EXPECT_TRUE(Receives("Command [", 10)) << received_;
    ::close(std::exchange(caller_, -1));
    int code = -1;
    ASSERT_TRUE(Ends(10, code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Activity(), "VARNOK: call carrier lost\r\n");
}

// A caller who hangs up in the middle of a long display file, shown without pauses, ends the call
// at once: the door does not go on sending the rest at the line's speed to no one.
TEST_F(TelnetCaller, HangingUpInTheMiddleOfALongDisplayEndsTheCallAtOnce) {
    std::ofstream news(root_ / "BBS" / "DISPLAY" / "NEWS.BBS", std::ios::binary);
    for (int line = 0; line < 3000; ++line) news << "@0B@Line " << line << " of the news, long enough to fill the caller's screen\r\n";
    news.close();
    EXPECT_TRUE(Receives("Command [", 10)) << received_;
    Types("D\r\n");
    ASSERT_TRUE(Receives("[N]onstop", 10)) << received_;
    Types("N\r\n");
    ASSERT_TRUE(Receives("Line 30 ", 10)) << received_;
    ::close(std::exchange(caller_, -1));
    int code = -1;
    ASSERT_TRUE(Ends(15, code)) << "the rest of the file takes a minute at 38400 bps";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Activity(), "VARNOK: call carrier lost\r\n");
}

// The caller's connection handed to the door as a descriptor, `ORMB_COM1=fd:N`, as a BBS hands
// it on; the sysop's key script runs the shell (Alt-D), a script standing in for a transfer
// program.
class HandedOnCaller : public TelnetCaller {
protected:
    void SetUp() override {
        InstalledDoor::SetUp();
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        caller_ = pair[0];
        line_ = pair[1];
        ASSERT_EQ(::fcntl(line_, F_SETFD, 0), 0) << "the door inherits its end";
    }
    void TearDown() override {
        if (line_ >= 0) ::close(line_);
        TelnetCaller::TearDown();
    }
    void StartWithShell(const std::string& shell_script) {
        const fs::path shell = root_ / "SHELL.SH";
        std::ofstream(shell) << "#!/bin/sh\n" << shell_script;
        fs::permissions(shell, fs::perms::owner_all);
        std::ofstream(root_ / "keys.txt") << "<Alt-D>";
        StartSampleDoor({}, {{"ORMB_COM1", "fd:" + std::to_string(line_)},
                             {"ORMB_KEYS", (root_ / "keys.txt").string()},
                             {"COMSPEC", shell.string()}});
        ::close(std::exchange(line_, -1));
    }

    int line_ = -1;
};

// A program the door runs finds the caller's connection under the number the door was given it
// by, and talks to the caller through it both ways (as a transfer program does); the door has
// the line back afterwards.
TEST_F(HandedOnCaller, AProgramTheDoorRunsTalksToTheCallerThroughTheHandedOnDescriptor) {
    const std::string fd = std::to_string(line_);
    StartWithShell("printf 'READY\\r\\n' >&" + fd + "\nread -r name <&" + fd + "\nprintf 'GOT %s\\r\\n' \"$name\" >&" + fd +
                   "\n");
    ASSERT_TRUE(Receives("READY", 20)) << received_;
    Types("FILE.ZIP\n");
    EXPECT_TRUE(Receives("GOT FILE.ZIP", 10)) << received_;
    EXPECT_TRUE(Receives("Command [", 10)) << received_;
    Types("T\r\n");
    EXPECT_TRUE(Receives("You have been on for 0 minutes", 10)) << received_;
    LeavesWithQ();
}

// The caller's record as it lies in ALLUSERS.DAT, changed by `change` as another node would
// change it: found by the name key's field, the record length from the data file's header.
void ChangeStoredUser(const fs::path& data_file, std::string_view name,
                      const std::function<void(doorlib::UserRecord&)>& change) {
    std::fstream file(data_file, std::ios::in | std::ios::out | std::ios::binary);
    std::int32_t length = 0;
    file.seekg(12);
    file.read(reinterpret_cast<char*>(&length), sizeof length);
    ASSERT_GE(length, static_cast<std::int32_t>(offsetof(doorlib::UserRecord, conference) + 4));
    std::vector<char> bytes(static_cast<std::size_t>(length));
    for (std::streamoff at = length; file.seekg(at) && file.read(bytes.data(), length); at += length) {
        doorlib::UserRecord user{};
        std::memcpy(&user, bytes.data(), bytes.size());
        if (user.name.str() != name) continue;
        change(user);
        std::memcpy(bytes.data(), &user, bytes.size());
        file.seekp(at);
        file.write(bytes.data(), length);
        ASSERT_TRUE(file.flush());
        return;
    }
    FAIL() << name << " is not in " << data_file;
}

// What another node changes in the caller's record during the call (here the mark of mail
// waiting for him in conference 0, as its AddMessage sets it) is still there after the call:
// the door writes back its own block, into the record as it then is.
TEST_F(TelnetCaller, AnotherNodesChangeToTheCallersRecordOutlastsTheCall) {
    const fs::path users = root_ / "BBS" / "DATA" / "ALLUSERS.DAT";
    EXPECT_TRUE(Receives("Command [", 10)) << received_;
    ChangeStoredUser(users, "JANE CALLER", [](doorlib::UserRecord& user) {
        user.conference[0].flags |= doorlib::conference_flag::kMailWaiting;
        user.messages_left = 7;
    });
    LeavesWithQ();
    ChangeStoredUser(users, "JANE CALLER", [](doorlib::UserRecord& user) {
        EXPECT_EQ(user.conference[0].flags, doorlib::conference_flag::kMailWaiting);
        EXPECT_EQ(user.messages_left, 7);
        EXPECT_EQ(user.door_block[0], 0xAA) << "the door block's check byte";
    });
}

// The sysop's terminal window: a pseudo-terminal on whose slave side the door runs. What the
// door shows is read off the master as it comes, so that the door never waits for the window;
// closing the master is closing the window, which hangs the door's terminal up.
class ConsoleWindow {
public:
    ConsoleWindow() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        const winsize size{25, 80, 0, 0};
        ::ioctl(master_, TIOCSWINSZ, &size);
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        reader_ = std::jthread([this](std::stop_token stop) { Read(stop); });
    }
    ~ConsoleWindow() {
        Close();
        if (slave_ >= 0) ::close(slave_);
    }
    ConsoleWindow(const ConsoleWindow&) = delete;
    ConsoleWindow& operator=(const ConsoleWindow&) = delete;

    int Slave() const { return slave_; }

    // Whether the window has shown `text` within `seconds`.
    bool Shows(const std::string& text, int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (Shown().find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return Shown().find(text) != std::string::npos;
    }

    void Close() {
        if (reader_.joinable()) {
            reader_.request_stop();
            reader_.join();
        }
        if (master_ >= 0) ::close(std::exchange(master_, -1));
    }

    std::string Shown() {
        const std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    void Read(const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            pollfd wait{master_, POLLIN, 0};
            if (::poll(&wait, 1, 50) <= 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return;  // the door has ended and no one holds the terminal
            const std::lock_guard lock(mutex_);
            shown_.append(buffer, static_cast<std::size_t>(got));
        }
    }

    int master_ = -1, slave_ = -1;
    std::mutex mutex_;
    std::string shown_;
    std::jthread reader_;
};

// The caller on the tcp line, the door's console in a terminal window that the sysop closes in
// the middle of the call: the call goes on without the console, the door idles as it waits for
// the caller's keys, and the call ends as it would have, with its files written.
class ConsoleClosedUnderACaller : public TelnetCaller {
protected:
    void SetUp() override {
        InstalledDoor::SetUp();
        ASSERT_GE(window_.Slave(), 0);
        StartDoorAndDial(window_.Slave());
    }

    ConsoleWindow window_;
};

TEST_F(ConsoleClosedUnderACaller, TheCallGoesOnIdlesAndEndsWithItsFilesWritten) {
    EXPECT_TRUE(Receives("Command [", 10)) << received_;
    ASSERT_TRUE(window_.Shows("Varnok", 10)) << "the door draws its screen in the window";
    window_.Close();
    Types("T\r\n");
    ASSERT_TRUE(Receives("You have been on for 0 minutes", 10)) << received_;
    // A door that spun on its hung-up terminal would take all of the time; waiting, next to none.
    const double before = DoorCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double used = DoorCpuSeconds() - before;
    std::cout << "door's processor time in 3 s without its console: " << used << " s\n";
    EXPECT_LT(used, 1.0);
    LeavesWithQ();
}

// Where the console is the caller's side, at the console (`/L`) or on the `stdio` line, the
// window's closing is the caller's leaving: the call ends as on a lost carrier, through the
// door's own end of the call.
struct ConsoleSide {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> settings;
};

void PrintTo(const ConsoleSide& side, std::ostream* out) { *out << side.name; }

class ConsoleIsTheCaller : public RunningDoor, public ::testing::WithParamInterface<ConsoleSide> {
protected:
    ConsoleWindow window_;
};

TEST_P(ConsoleIsTheCaller, ClosingTheWindowEndsTheCallAsALostCarrierWithItsFilesWritten) {
    ASSERT_GE(window_.Slave(), 0);
    StartSampleDoor(GetParam().args, GetParam().settings, window_.Slave());
    ASSERT_TRUE(window_.Shows("Command", 10)) << window_.Shown();
    window_.Close();
    int code = -1;
    ASSERT_TRUE(Ends(15, code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Activity(), "VARNOK: call carrier lost\r\n");
    EXPECT_TRUE(DropFileRewritten());
}

INSTANTIATE_TEST_SUITE_P(Sides, ConsoleIsTheCaller,
                         ::testing::Values(ConsoleSide{"Console", {"/L"}, {}},
                                           ConsoleSide{"StdioLine", {}, {{"ORMB_COM1", "stdio"}, {"ORMB_VIDEO", "headless"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ormb::door
