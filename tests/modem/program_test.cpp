/*
 * Runs the whole modem program on scripted keys and judges it by the screens it drew, its exit
 * code and the state it left in the simulated machine. RamBytes builds a set-up record for the
 * program to find at start-up; RunProgram then plays the keys, and screens_ holds what that run
 * showed. The tests cover the start-up colours and status line, the menu items that depend on an
 * open port, and the closing of the port on the way out.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "modem/screen.h"
#include "platform/pc/pc.h"
#include "serial/port_registry.h"
#include "serial/uart_driver.h"
#include "tests/modem/modem_fixture.h"

namespace ormb::modem::testing {
namespace {

using ModemProgram = ModemTest;

constexpr std::string_view kBanner = "QXMODEM v3.5 for ORMBRIN! v3";
// What row 25 shows when no usable DEFAULT.RAM is found. It is compared with the whole row, so the
// blanks at both ends count.
constexpr std::string_view kDefaultStatus =
    " Port is CLOSED │ Port #: 1  │ Base Address: 03F8 │ Port Irq: 4  │ Speed: 2400  ";

// A .RAM record's bytes with the port fields set and every text empty.
std::string RamBytes(std::uint8_t port, std::uint8_t irq, std::uint16_t base, std::uint16_t speed) {
    std::string bytes(354, '\0');
    bytes[346] = static_cast<char>(port);
    bytes[347] = static_cast<char>(irq);
    // The bytes DC 05 are 05DCh, 1500, low byte first, at the offset where the records tests find
    // the modem delay.
    bytes[348] = static_cast<char>(0xDC);
    bytes[349] = 0x05;
    // Words are stored low byte first: base 2F8h gives F8 02, and speed 9600 (2580h) gives 80 25.
    bytes[350] = static_cast<char>(base & 0xFF);
    bytes[351] = static_cast<char>(base >> 8);
    bytes[352] = static_cast<char>(speed & 0xFF);
    bytes[353] = static_cast<char>(speed >> 8);
    return bytes;
}

TEST_F(ModemProgram, StartUpShowsTheSetUpRecordInTheColoursTheCommandLineAsks) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> default_ram;
        std::string_view status;
        std::uint8_t label_attr, value_attr;
    };
    // Port, IRQ, base and speed all differ from the defaults, so the status line shows whether the
    // file was read.
    const std::string ram = RamBytes(2, 3, 0x2F8, 9600);
    const Case cases[] = {
        {"defaults", {}, std::nullopt, kDefaultStatus, 0x1E, 0x1F},
        {"lower-case /m", {"/m"}, std::nullopt, kDefaultStatus, 0x07, 0x0F},
        {"upper-case /M", {"/M", "/C"}, std::nullopt, kDefaultStatus, 0x07, 0x0F},
        {"another switch", {"/X"}, std::nullopt, kDefaultStatus, 0x1E, 0x1F},
        {"DEFAULT.RAM", {}, ram,
         " Port is CLOSED │ Port #: 2  │ Base Address: 02F8 │ Port Irq: 3  │ Speed: 9600  ", 0x1E, 0x1F},
        {"a DEFAULT.RAM one byte short", {}, ram.substr(0, 353), kDefaultStatus, 0x1E, 0x1F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A file left by the case before would be loaded by this one.
        fs::remove(Host("DEFAULT.RAM"));
        if (c.default_ram) MakeFile("DEFAULT.RAM", *c.default_ram);
        EXPECT_EQ(RunProgram("<Esc>", c.args), 0);
        // Esc on the first menu ends the run, so one screen is expected; the check also guards the
        // index below.
        ASSERT_EQ(screens_.size(), 1u);
        const Screen& s = screens_[0];
        EXPECT_EQ(s.Row(25), c.status);
        EXPECT_NE(s.Row(2).find(kBanner), std::string::npos);
        // Column 2 is the P of the label "Port", column 10 the C of the value "CLOSED".
        EXPECT_EQ(s.AttrAt(2, 25), c.label_attr);
        EXPECT_EQ(s.AttrAt(10, 25), c.value_attr);
        EXPECT_NE(s.Row(8).find("QXMODEM Menu"), std::string::npos);
    }
}

TEST_F(ModemProgram, TheTestItemsWaitForAnOpenPort) {
    constexpr int kFirstItemRow = 9;
    struct Case {
        const char* keys;
        bool open;
    };
    // In the second case Enter goes into the port screen, F10 opens the port, and Esc then leaves
    // the menu.
    const Case cases[] = {{"<Esc>", false}, {"<Enter><F10><Esc>", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(RunProgram(c.keys), 0);
        const Screen& menu = screens_.back();
        for (int item = 1; item <= 9; ++item) {
            const bool needs_port = item >= 3 && item <= 8;
            // Item 3 stands on row 9 + 3 - 1 = 11, and the last item, 9, on row 17.
            const std::uint8_t a = menu.AttrAt(25, kFirstItemRow + item - 1);
            // Compares both ways: 0x17 must appear on items 3 to 8 while the port is closed, and
            // on no item otherwise.
            EXPECT_EQ(a == 0x17, needs_port && !c.open) << "item " << item;
        }
    }
    // Down from the second item passes over the six to Exit.
    EXPECT_EQ(RunProgram("<Down><Down><Enter>"), 0);
    // One screen for each of the three keys: the run ended on Enter, so the second Down had
    // reached Exit.
    EXPECT_EQ(screens_.size(), 3u);
}

TEST_F(ModemProgram, LeavingTheMenuClosesAnOpenPortWithItsLinesLeftUp) {
    // IRQ 4 of port 1 arrives as interrupt 8 + 4 = 0Ch; its handler is noted before the run to
    // compare afterwards.
    const pc::Handler bios_vector = pc::GetVector(0x0C);
    EXPECT_EQ(RunProgram("<Enter><F10><Esc>"), 0);
    // Without proof that the port was open, the checks for a closed one would pass for nothing.
    ASSERT_NE(FirstShowing(screens_, "Port is OPEN"), nullptr);
    for (const auto& slot : serial::PortTable) EXPECT_EQ(slot, nullptr);
    // 3FCh is base 3F8h + 4, the modem control register; the mask 0Bh picks DTR (1), RTS (2) and
    // OUT2 (8).
    EXPECT_EQ(pc::inb(0x3FC) & 0x0B, 0x03);  // OUT2 off, DTR and RTS up
    EXPECT_EQ(pc::GetVector(0x0C), bios_vector);
    EXPECT_FALSE(State().port);
}

}  // namespace
}  // namespace ormb::modem::testing
