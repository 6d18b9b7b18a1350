/*
 * Identifies a UART by reading and writing its registers and checking which bits hold, and
 * switches its receive FIFO. ClassifyUart can run the two presence tests first, and SetFifoTrigger
 * relies on ClassifyUart in the full build. The probes write to the chip itself, so classifying a
 * port in use can change its FIFO setting.
 */
#include "serial/uart_detect.h"

#include "platform/pc/pc.h"
#include "serial/build_config.h"
#include "serial/uart_registers.h"

namespace ormb::serial {

using pc::inb;
using pc::outb;

namespace {

constexpr std::uint8_t kScratchProbe = 0xF0;
constexpr std::uint8_t kFifoProbe = 0xC1;
constexpr std::uint8_t kFifoOnTrigger1 = 0x01;
constexpr std::uint8_t kFifoOff = 0x00;

}  // namespace

std::string_view UartTypeName(std::uint8_t type) {
    static constexpr std::string_view kNames[] = {"No UART", "8250B", "8250A/16450", "16550", "16550A"};
    return type < 5 ? kNames[type] : kNames[0];
}

// The tested bits read 0 on the 8250 family. An address where nothing answers and FFh comes back
// fails at once, as FFh & F0h is F0h.
bool UartPresent(std::uint16_t base) {
    return (inb(base + reg::kIer) & 0xF0) == 0 && (inb(base + reg::kIir) & 0x30) == 0 &&
           (inb(base + reg::kMcr) & 0xE0) == 0;
}

bool UartIerTest(std::uint16_t base) {
    std::uint8_t kept = inb(base + reg::kIer);
    outb(base + reg::kIer, 0);
    bool zero = inb(base + reg::kIer) == 0;
    outb(base + reg::kIer, kept);
    return zero;
}

bool BiosComPortListed(std::uint16_t base) {
    for (int i = 0; i < 4; ++i) {
        if (pc::BiosComAddress(i) == base) return true;
    }
    return false;
}

std::uint8_t ClassifyUart(std::uint16_t base, bool test_presence) {
    if (test_presence && !(UartPresent(base) && UartIerTest(base))) return kNoUartType;
    std::uint8_t scratch = kDoorBuild ? inb(base + reg::kScratch) : 0;
    outb(base + reg::kScratch, kScratchProbe);
    if (inb(base + reg::kScratch) != kScratchProbe) return kUart8250B;
    if (kDoorBuild) outb(base + reg::kScratch, scratch);
    std::uint8_t before = inb(base + reg::kIir);
    // On a write this address is the FIFO control register. With the FIFO off, IIR may go from 01h
    // to C1h, which means a 16550A, and the FIFO is switched off again below. A FIFO that was
    // already on stays on, now with its trigger at 14 bytes.
    outb(base + reg::kIir, kFifoProbe);
    std::uint8_t after = inb(base + reg::kIir);
    if ((before & reg::kIirFifoBits) != reg::kIirFifoBits) {
        outb(base + reg::kIir, kFifoOnTrigger1);
        outb(base + reg::kIir, kFifoOff);
    }
    switch (after & reg::kIirFifoBits) {
        case 0x00:
            return kUart16450;
        case 0x80:
            return kUart16550;
        case 0xC0:
            return kUart16550A;
        default:
            return kUart16450;  // 01: no member of the family reads so; taken as no FIFO
    }
}

void SetFifoTrigger(std::uint16_t base, bool on, std::uint8_t trigger) {
    if (!kDoorBuild && ClassifyUart(base, false) != kUart16550A) return;
    std::uint8_t value = kFifoOff;
    // Rounds down to a level the chip has: 10 gives 81h, which is 8 bytes; 0 to 3 give 1 byte.
    if (on) value = trigger < 4 ? 0x01 : trigger < 8 ? 0x41 : trigger < 14 ? 0x81 : 0xC1;
    outb(base + reg::kIir, kFifoOnTrigger1);
    outb(base + reg::kIir, value);
}

// Both bits must be set, so a chip that reads 80h counts as off.
bool FifoEnabled(std::uint16_t base) { return (inb(base + reg::kIir) & reg::kIirFifoBits) == reg::kIirFifoBits; }

}  // namespace ormb::serial
