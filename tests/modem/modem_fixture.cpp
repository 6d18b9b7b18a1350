/*
 * Puts an emulated PC under the modem program and turns each in-process run into a list of
 * screens. SetUp saves the COM tables and boots a machine, Screens runs a body under a key script
 * and parses the dump it leaves, and TearDown closes the port before it restores the tables. The
 * open port is held in State() and outlasts the run that opened it, so a test can call OpenPort
 * and then run another body on the same port.
 */
#include "tests/modem/modem_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "kit/attr.h"
#include "kit/command.h"
#include "modem/port_tests.h"
#include "modem/program.h"
#include "modem/screen.h"
#include "platform/clock/clock.h"
#include "platform/dos/dos.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/heap.h"
#include "platform/video/video.h"
#include "serial/event_trace.h"
#include "serial/port_registry.h"
#include "serial/uart_driver.h"
#include "tests/platform/screen_dump.h"

namespace ormb::modem::testing {
namespace {

struct ComTables {
    std::array<std::uint16_t, serial::kComPorts> base;
    std::array<std::uint8_t, serial::kComPorts> irq, vector;
};
// The driver's tables as SetUp found them; TearDown puts them back so that one test's changes do
// not reach the next.
ComTables g_tables;

}  // namespace

bool Screen::Shows(std::string_view text) const {
    for (const std::string& row : rows) {
        if (row.find(text) != std::string::npos) return true;
    }
    return false;
}

std::uint8_t Screen::AttrAt(int x, int y) const {
    // Columns and rows count from 1 and a cell takes two hex digits: x = 61 reads the digits at
    // offsets 120 and 121 of attrs[y - 1]. A cell outside the screen throws.
    return static_cast<std::uint8_t>(
        std::stoi(attrs.at(static_cast<std::size_t>(y - 1)).substr(static_cast<std::size_t>(2 * (x - 1)), 2), nullptr, 16));
}

// The pointer leads into `screens` and is good only while that vector is alive and unchanged.
const Screen* FirstShowing(const std::vector<Screen>& screens, std::string_view text) {
    for (const Screen& s : screens) {
        if (s.Shows(text)) return &s;
    }
    return nullptr;
}

void ModemTest::SetUp() {
    ASSERT_TRUE(clock::UseVirtualClock("2026-03-02 10:00:00.00"));
    DosDrive::SetUp();
    EnterHost("");
    ::setenv("COMSPEC", "/bin/true", 1);
    video::ResetForTests();
    kbd::ResetForTests();
    kit::ResetCommandProcessors();
    kit::SetColourMode(true);
    g_tables = {serial::ComBase, serial::ComIrq, serial::ComVector};
    ResetState();
    Boot("modem");
}

void ModemTest::TearDown() {
    // The port goes first, while the registry and the emulated UART under it still stand.
    State().port.reset();
    // Writes to drive C, so it has to come before DosDrive::TearDown.
    serial::DumpEventTrace("C:\\LEFTOVER.LOG");
    serial::PortRegistryExitProc();
    ResetState();
    serial::ComBase = g_tables.base;
    serial::ComIrq = g_tables.irq;
    serial::ComVector = g_tables.vector;
    serial::Com34Mode = 2;
    rt::SetHeapBudget(0);
    kbd::ResetForTests();
    kit::ResetCommandProcessors();
    ::unsetenv("COMSPEC");
    ::unsetenv("ORMB_SCREEN_DUMP");
    DosDrive::TearDown();
    pc::Boot({});
    clock::UseRealClock();
}

pc::Machine& ModemTest::Boot(const std::string& line, pc::UartType type, std::uint8_t irq) {
    pc::MachineConfig config;
    config.virtual_time = true;
    // The new machine takes the place of the current one, so a test that wants another line or
    // UART boots before it opens the port.
    config.cards = {{0x3F8, irq, type, line}};
    return pc::Boot(config);
}

pc::ModemLine& ModemTest::Modem() {
    // Throws std::bad_cast when the line booted is of another kind.
    return dynamic_cast<pc::ModemLine&>(pc::CurrentMachine().UartAt(0x3F8)->Line());
}

void ModemTest::StartUnits() {
    rt::RunProgram({"QXMODEM"}, [] {
        serial::InitPortRegistryUnit();
        serial::InitUartUnit();
    });
}

std::string Idles(int n) {
    std::string keys;
    for (int i = 0; i < n; ++i) keys += "<Idle>";
    return keys;
}

std::vector<Screen> ModemTest::Screens(std::string_view keys, const std::function<void()>& body,
                                       std::vector<std::string> args) {
    // The process number keeps test processes running side by side apart, and an old dump is
    // removed so that its screens are not counted.
    const fs::path dump = fs::path(::testing::TempDir()) / ("modem_dump_" + std::to_string(::getpid()) + ".txt");
    fs::remove(dump);
    ::setenv("ORMB_SCREEN_DUMP", dump.c_str(), 1);
    video::ResetForTests();
    kbd::UseKeyScript(keys);
    args.insert(args.begin(), "QXMODEM");
    // Each call overwrites exit_code_, including the one made by OpenPort.
    exit_code_ = rt::RunProgram(args, body);
    ::unsetenv("ORMB_SCREEN_DUMP");
    std::ifstream in(dump);
    std::vector<Screen> screens;
    for (video::testing::DumpedScreen& screen :
         video::testing::ParseScreenDump({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()})) {
        screens.push_back({std::move(screen.text), std::move(screen.attrs)});
    }
    fs::remove(dump);
    return screens;
}

int ModemTest::RunProgram(std::string_view keys, std::vector<std::string> args) {
    screens_ = Screens(keys, RunModemProgram, std::move(args));
    return exit_code_;
}

void ModemTest::OpenPort() {
    StartUnits();
    // The key script is empty because a successful open waits for no key. A failed assertion
    // leaves this method only, not the test that called it.
    Screens("", OpenModemPort);
    ASSERT_TRUE(State().port) << serial::SerialStatus;
}

}  // namespace ormb::modem::testing
