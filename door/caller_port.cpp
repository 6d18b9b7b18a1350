/*
 * Sends characters and strings to the port with a time limit, then reads the driver's shared
 * SerialStatus, so that check must directly follow the send.
 */
#include "door/caller_port.h"

#include "door/serial_extras.h"
#include "serial/uart_driver.h"

namespace ormb::door {

void PortCallerLine::SendChar(char ch) {
    PutCharTimeout(static_cast<std::uint8_t>(ch), kCallerSendTicks, port_);
    HangUpOnFailure();
}

void PortCallerLine::SendString(std::string_view text) {
    PutStringTimeout(text, kCallerSendTicks, port_);
    HangUpOnFailure();
}

void PortCallerLine::HangUpOnFailure() {
    if (serial::SerialStatus == 0) return;
    port_.SetDtr(false);
    port_.FlushOutput();
}

}  // namespace ormb::door
