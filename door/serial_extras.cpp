/*
 * Sends characters and strings with a time limit, changes the port record's options and abort
 * function, and steps block checks one byte at a time. The timed calls pass their result through
 * the global SerialStatus: AwaitRoom clears it and leaves the outcome of the wait there, and the
 * two put routines decide from it whether to write and what to report.
 */
#include "door/serial_extras.h"

#include "doorlib/tick_timer.h"
#include "platform/pc/pc.h"
#include "serial/uart_driver.h"

namespace ormb::door {
namespace {

using serial::SerialStatus;

// The status without the error class, as the driver's codes are compared.
std::uint16_t Plain(std::uint16_t status) { return status % serial::kErrorClass; }

void ReportClassed(serial::ComPort& port, std::uint16_t code) {
    // Plain comes first so that a code already carrying the class does not get it twice.
    port.ReportError(static_cast<std::uint16_t>(serial::kErrorClass + Plain(code)));
}

}  // namespace

void AwaitRoom(serial::ComPort& port, std::size_t room, std::uint16_t ticks) {
    SerialStatus = 0;
    doorlib::EventTimer timer;
    doorlib::NewTimer(timer, ticks);
    while (port.OutputRoom() < room) {
        if (port.CheckTimeoutOrAbort(timer)) return;
        pc::Idle();
    }
}

void PutCharTimeout(std::uint8_t character, std::uint16_t ticks, serial::ComPort& port) {
    SerialStatus = 0;
    if (!port.TransmitReady()) AwaitRoom(port, 1, ticks);
    if (SerialStatus == 0) {
        port.PutChar(character);
    } else if (SerialStatus == serial::kTimeout || SerialStatus == serial::kAborted) {
        ReportClassed(port, SerialStatus);
    }
}

void PutStringTimeout(std::string_view text, std::uint16_t ticks, serial::ComPort& port) {
    SerialStatus = 0;
    const serial::PortRecord& record = *port.Record();
    // Without direct access each character waits for its own room, so `ticks` starts afresh for
    // each one and a failure can leave the string partly sent.
    if (!record.direct_access) {
        for (char c : text) {
            PutCharTimeout(static_cast<std::uint8_t>(c), ticks, port);
            if (SerialStatus != 0) return;
        }
        return;
    }
    AwaitRoom(port, text.size(), ticks);
    // Kept aside because SerialStatus is read again for the result of WriteString.
    const std::uint16_t wait = Plain(SerialStatus);
    if (wait != 0 && !(record.options & serial::OptionNoRoomCheck)) {
        ReportClassed(port, wait);
        return;
    }
    port.WriteString(text);
    // Another error from the write itself stands; the failed wait is reported only over success or
    // a full buffer.
    if (wait != 0 && (Plain(SerialStatus) == 0 || Plain(SerialStatus) == serial::kBufferFull)) {
        ReportClassed(port, wait);
    }
}

void SetPortOptions(std::uint16_t bits, serial::ComPort& port) {
    port.Record()->options |= bits & ~DriverOptionBits;
}

void ClearPortOptions(std::uint16_t bits, serial::ComPort& port) {
    port.Record()->options &= ~(bits & ~DriverOptionBits);
}

void SetAbortFunction(serial::AbortFunc function, serial::ComPort& port) { port.Record()->abort_func = function; }

std::uint16_t UpdateChecksum(std::uint8_t byte, std::uint16_t sum) { return static_cast<std::uint16_t>(sum + byte); }

std::uint16_t UpdateCrc16(std::uint8_t byte, std::uint16_t crc) {
    // From 0100h a zero byte gives 0000h ^ 1021h ^ 00h = 1021h.
    return static_cast<std::uint16_t>((crc << 8) ^ Crc16Table[crc >> 8] ^ byte);
}

std::uint16_t UpdateCrcKermit(std::uint8_t byte, std::uint16_t crc) {
    for (int bit = 0; bit < 8; ++bit) {
        // Low bit first: byte 01h on a CRC of 0 gives 8408h after one step and 1189h after eight.
        crc = ((byte ^ crc) & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408) : static_cast<std::uint16_t>(crc >> 1);
        byte = static_cast<std::uint8_t>(byte >> 1);
    }
    return crc;
}

}  // namespace ormb::door
