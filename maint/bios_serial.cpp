/*
 * Sends characters through the replaceable BiosSend call and turns its status byte into the
 * driver's own state, either an error report or a stored line status.
 */
#include "maint/bios_serial.h"

#include "serial/port_registry.h"

namespace ormb::maint {

namespace {

std::uint8_t NoBiosSerialService(std::uint8_t, std::uint8_t) {
    return kBiosTimeOut;
}

}  // namespace

BiosSendProc BiosSend = NoBiosSerialService;

void InitBiosSerialUnit() {
    serial::PortResourceHook = BiosPortResourcesNone;
    serial::CharOutputHook = BiosPutChar;
}

void BiosPortResourcesNone(std::uint8_t, std::uint16_t, std::uint8_t, std::uint8_t) {}

void BiosPutChar(serial::PortRecord* record, std::uint8_t character) {
    const std::uint8_t status = BiosSend(record->port, character);
    if (status == kBiosTimeOut) {
        serial::UartGotError(record, kBiosTimeOutError);
        // On a time-out neither assignment below runs; the consequences are left to UartGotError.
        return;
    }
    record->line_status = status;
    serial::SerialStatus = 0;
}

}  // namespace ormb::maint
