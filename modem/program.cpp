/*
 * Runs the program from start-up through a menu loop to the end. Start-up prepares the serial and
 * timer units, saves the DOS screen, registers the clean-up and loads the default record. The menu
 * is then rebuilt for each choice, so its enabled entries follow whether State().port is set, and
 * the chosen item runs to its end before the menu returns.
 */
#include "modem/program.h"

#include <string>
#include <vector>

#include "config/records/record_file.h"
#include "doorlib/tick_timer.h"
#include "kit/menu.h"
#include "modem/editors.h"
#include "modem/port_tests.h"
#include "modem/screen.h"
#include "modem/terminal.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/text.h"
#include "platform/video/video.h"
#include "serial/port_registry.h"
#include "serial/uart_driver.h"

namespace ormb::modem {
namespace {

constexpr std::uint8_t kOwnPortTables = 3;  // COM3/COM4 as the user's port set-up says

enum Item : int {
    kExit = 0,
    kInitializePort,
    kEditMdm,
    kWriteNvram,
    kShowNvram,
    kTimingTests,
    kUartClass,
    kTerminal,
    kLoopBack,
};

// The end, however the program ends: an open port is closed, the DOS screen comes back.
void EndProgram() {
    // Destroys the port object, if there is one, before the DOS screen is put back.
    State().port.reset();
    RestoreDosScreen();
}

void StartUp() {
    serial::InitPortRegistryUnit();
    serial::InitUartUnit();
    doorlib::InitTimerUnit();
    SaveDosScreen();
    // Registered after the screen was saved, so the clean-up has an image to restore.
    rt::AddExitHandler(EndProgram);
    serial::Com34Mode = kOwnPortTables;
    bool colour = video::ColourAdapter();
    // Upper-casing lets /m work like /M. The switch can only turn colour off, not force it on.
    const std::string first = rt::UpperCase(rt::ParamCount() >= 1 ? rt::ParamStr(1) : std::string());
    if (first == "/M") colour = false;
    kit::SetColourMode(colour);
    kbd::EnableMouse(true);  // the key labels can be clicked
    // The result is not needed: if the open or read fails, the built-in record stays in place.
    if (config::FileExists("DEFAULT.RAM")) LoadNramFile("DEFAULT.RAM", State().nram);
    DrawMainScreen();
}

int ChooseItem() {
    const bool open = State().port != nullptr;
    std::vector<kit::MenuItem> items;
    // An entry that needs the port is disabled while none is open; this is what keeps the tests
    // from dereferencing an empty port.
    auto add = [&items, open](Item id, std::string text, bool needs_port) {
        items.push_back({.text = std::move(text), .id = id, .enabled = open || !needs_port});
    };
    add(kInitializePort, "Initialize modem port", false);
    add(kEditMdm, "View/Edit modem MDM files", false);
    add(kWriteNvram, "Write non volatile memory (NRAM)", true);
    add(kShowNvram, "Show non volatile memory settings", true);
    add(kTimingTests, "Modem timing tests", true);
    add(kUartClass, "Uart classification tests", true);
    add(kTerminal, "Terminal mode", true);
    add(kLoopBack, "LoopBack UART test", true);
    add(kExit, "Exit QXMODEM", false);
    kit::Menu menu(23, 8, std::move(items), Colours(), " QXMODEM Menu ");
    const int c = menu.Run();
    // Leaving the menu by anything but a selection counts as Exit.
    return c == kit::cmd::kSelect ? menu.Chosen() : kExit;
}

void RunItem(int item) {
    switch (item) {
        case kInitializePort:
            // The port is opened only if the editor answers true; otherwise the menu simply
            // returns.
            if (EditPortRecord()) OpenModemPort();
            break;
        case kEditMdm: EditModemDefinition(); break;
        case kWriteNvram: WriteNvram(); break;
        case kShowNvram: DumpNvram(); break;
        case kTimingTests: ModemTimingTests(); break;
        case kUartClass: ShowUartClass(); break;
        case kTerminal: TerminalMode(); break;
        case kLoopBack: LoopBackTest(); break;
        default: break;
    }
}

}  // namespace

void RunModemProgram() {
    ResetState();
    StartUp();
    for (int item = ChooseItem(); item != kExit; item = ChooseItem()) RunItem(item);
}

}  // namespace ormb::modem
