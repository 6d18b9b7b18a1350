// Sends a port's characters through the BIOS serial service instead of the interrupt-driven
// driver: the module replaces the driver's port-resource and character-output hooks.
#pragma once

#include <cstdint>

#include "serial/uart_driver.h"

namespace ormb::maint {

// The BIOS send-character call (INT 14h function 1) for port `port` (0-based): answers the
// status byte. This machine has no BIOS serial service, so the default answers a time-out.
using BiosSendProc = std::uint8_t (*)(std::uint8_t port, std::uint8_t character);
extern BiosSendProc BiosSend;

constexpr std::uint8_t kBiosTimeOut = 0x80;
constexpr std::uint16_t kBiosTimeOutError = 12921;

// Runs after the port registry's and the UART driver's own initialisations.
void InitBiosSerialUnit();
void BiosPortResourcesNone(std::uint8_t port, std::uint16_t base, std::uint8_t irq,
                           std::uint8_t vector);
void BiosPutChar(serial::PortRecord* record, std::uint8_t character);

}  // namespace ormb::maint
