// The PC as a driver sees it: I/O ports, the CPU's interrupt flag, the interrupt vector table and
// a few BIOS facts. Everything runs on the program's one thread; an interrupt handler runs only
// at a delivery point: when the flag goes on, after a port access made with the flag on, and in
// Service or Idle. A handler runs with the flag off, as after INT, and never nests.
#pragma once

#include <cstdint>

namespace ormb::pc {

// An interrupt entry point.
using Handler = void (*)();

// Unmapped ports read FFh and ignore writes.
std::uint8_t inb(std::uint16_t port);
void outb(std::uint16_t port, std::uint8_t value);

void cli();
void sti();
bool InterruptsEnabled();

// pushf; cli ... popf: interrupts off for the guard's lifetime, then the caller's flag back.
class IrqGuard {
public:
    IrqGuard() : was_on_(InterruptsEnabled()) { cli(); }
    ~IrqGuard() {
        if (was_on_) sti();
    }
    IrqGuard(const IrqGuard&) = delete;
    IrqGuard& operator=(const IrqGuard&) = delete;

private:
    bool was_on_;
};

Handler GetVector(std::uint8_t number);
void SetVector(std::uint8_t number, Handler handler);

// The BIOS data area's COM1-COM4 addresses (0040:0000 + 2 x index), 0 where none was found.
std::uint16_t BiosComAddress(int index);
// The BIOS tick count at 0040:006C as the machine's timer interrupt keeps it.
std::uint32_t BiosTickCount();
// The BIOS model byte at F000:FFFE.
std::uint8_t BiosModelByte();
// Bytes 2 (model) and 3 (submodel) of the configuration table of INT 15h function C0h.
struct SystemConfiguration {
    std::uint8_t model = 0, submodel = 0;
};
SystemConfiguration GetSystemConfiguration();

// Brings the hardware up to the present and delivers pending interrupts.
void Service();
// As Service, after letting a little time pass: the body of every wait loop.
void Idle();

}  // namespace ormb::pc
