// QXMODEM in-process: drive C on a temporary directory (the current directory), a headless
// screen whose dumps the tests read, a key script, the virtual clock and an emulated PC with
// the chosen UART and line on COM1.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/pc/modem_line.h"
#include "tests/platform/dos_fixture.h"

namespace ormb::modem::testing {

namespace fs = std::filesystem;

// One screen as the dump gives it: 25 rows of text (UTF-8) and of attributes.
struct Screen {
    std::vector<std::string> rows;   // rows[0] is row 1
    std::vector<std::string> attrs;  // two hex digits a cell
    bool Shows(std::string_view text) const;
    std::uint8_t AttrAt(int x, int y) const;
    const std::string& Row(int y) const { return rows.at(static_cast<std::size_t>(y - 1)); }
};

class ModemTest : public dos::testing::DosDrive {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh machine with one UART at 3F8h (IRQ `irq`) on `line`.
    static pc::Machine& Boot(const std::string& line, pc::UartType type = pc::UartType::k16550A, std::uint8_t irq = 4);
    static pc::ModemLine& Modem();
    // Starts the driver's units as the program does, inside a run of their own.
    static void StartUnits();
    // Runs `body` as a program with `keys` as the key script; the screens it waited for keys
    // on. The program's exit code goes to exit_code_.
    std::vector<Screen> Screens(std::string_view keys, const std::function<void()>& body,
                                std::vector<std::string> args = {});
    // The whole program with its command line; its screens go to screens_.
    int RunProgram(std::string_view keys, std::vector<std::string> args = {});
    // Opens the port the current set-up record describes; expects it to open.
    void OpenPort();

    std::vector<Screen> screens_;  // what the last RunProgram showed
    int exit_code_ = -1;
};

// `n` polls that find no key: time for the machine while a program polls the keyboard.
std::string Idles(int n);
// The first screen showing `text`, or null.
const Screen* FirstShowing(const std::vector<Screen>& screens, std::string_view text);

}  // namespace ormb::modem::testing
