// The modem set-up record: the port, the modem's name and notes, and the commands that reset
// the modem, set it up and list or write its non-volatile memory. A .RAM file is exactly one
// record; QXMODEM reads DEFAULT.RAM at start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/runtime/pstring.h"

namespace ormb::modem {

#pragma pack(push, 1)
struct NramRecord {
    PString<10> dump_command;   // lists the stored settings
    PString<10> reset_command;
    PString<10> write_command;  // stores the active settings
    PString<40> setup[3];
    PString<30> modem_name;
    PString<52> notes[3];
    std::uint8_t port = 1;  // 1 = COM1
    std::uint8_t irq = 4;
    std::uint16_t modem_delay_ms = 1500;  // how long to wait for the modem's answer
    std::uint16_t base_address = 0x3F8;
    std::uint16_t speed = 2400;
};
#pragma pack(pop)

static_assert(sizeof(NramRecord) == 354);
static_assert(offsetof(NramRecord, reset_command) == 11);
static_assert(offsetof(NramRecord, write_command) == 22);
static_assert(offsetof(NramRecord, setup) == 33);
static_assert(offsetof(NramRecord, modem_name) == 156);
static_assert(offsetof(NramRecord, notes) == 187);
static_assert(offsetof(NramRecord, port) == 346);
static_assert(offsetof(NramRecord, modem_delay_ms) == 348);
static_assert(offsetof(NramRecord, base_address) == 350);
static_assert(offsetof(NramRecord, speed) == 352);

// Reads the file's first record over `record`, whole or not at all (a short file loads
// nothing). Answers 0 or the error code of the record files.
std::uint16_t LoadNramFile(std::string_view path, NramRecord& record);
// Writes the file with the record as its only content, replacing one of that name in one step:
// a failure leaves the old file as it was.
std::uint16_t SaveNramFile(std::string_view path, const NramRecord& record);

}  // namespace ormb::modem
