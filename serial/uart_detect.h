// Register tests for a UART at a base address: is one there, which member of the 8250 family it
// is, does the BIOS list it, is its receive FIFO on; and the 16550A's FIFO switch.
#pragma once

#include <cstdint>
#include <string_view>

namespace ormb::serial {

enum : std::uint8_t { kNoUartType = 0, kUart8250B = 1, kUart16450 = 2, kUart16550 = 3, kUart16550A = 4 };

// "No UART", "8250B", "8250A/16450", "16550", "16550A" for the types 0..4.
std::string_view UartTypeName(std::uint8_t type);

bool UartPresent(std::uint16_t base);
bool UartIerTest(std::uint16_t base);
bool BiosComPortListed(std::uint16_t base);
std::uint8_t ClassifyUart(std::uint16_t base, bool test_presence);
void SetFifoTrigger(std::uint16_t base, bool on, std::uint8_t trigger);
bool FifoEnabled(std::uint16_t base);

}  // namespace ormb::serial
