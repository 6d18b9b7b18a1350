// The modem and serial-port definition of a node: the modem block of the master configuration
// and the whole content of a .MDM file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/runtime/pstring.h"

namespace ormb::config {

// Port initialisation speeds stored at offset 0.
enum ModemSpeed : std::uint8_t {
    kSpeed300 = 2,
    kSpeed1200,
    kSpeed2400,
    kSpeed4800,
    kSpeed9600,
    kSpeed14400,
    kSpeed19200,
    kSpeed38400,
    kSpeed57600,
};
constexpr std::size_t kModemSpeedCount = 9;

// Port flags at offset 4; bit 2 belongs to no screen and is carried as found.
namespace port_flag {
constexpr std::uint8_t kLockDte = 0x01;
constexpr std::uint8_t kCtsRts = 0x02;
constexpr std::uint8_t kCarried = 0x04;
}  // namespace port_flag

#pragma pack(push, 1)
struct MdmRecord {
    std::uint8_t init_speed;            // ModemSpeed
    std::uint8_t port;                  // 0 = none
    std::uint8_t irq;
    std::uint8_t carrier_wait_seconds;
    std::uint8_t port_flags;
    std::uint8_t fifo_trigger;          // 1, 4, 8 or 14
    std::uint16_t base_address;
    std::uint16_t answer_delay_ms;
    std::uint16_t hangup_dtr_ms;
    std::uint16_t prelog_delay_ms;
    std::uint16_t result_wait_ms;
    std::uint16_t command_delay_ms;
    std::uint8_t ring_detection;        // 0 ring detect, 1 auto answer, 2 ring result
    std::uint8_t connect_detection;     // 0 result code 1, 1 CR, 2 DTE, 3 result code 2
    PString<10> ring_result;
    PString<10> answer_command;
    PString<10> reset_command;
    PString<20> on_hook_command;
    PString<20> off_hook_command;
    PString<40> error_correction;       // alternatives separated by "|"
    PString<40> init_command;
    PString<15> connect_results[kModemSpeedCount];  // one per speed, 300 first
};
#pragma pack(pop)

static_assert(sizeof(MdmRecord) == 321);
static_assert(offsetof(MdmRecord, base_address) == 6);
static_assert(offsetof(MdmRecord, command_delay_ms) == 16);
static_assert(offsetof(MdmRecord, ring_detection) == 18);
static_assert(offsetof(MdmRecord, ring_result) == 20);
static_assert(offsetof(MdmRecord, answer_command) == 31);
static_assert(offsetof(MdmRecord, reset_command) == 42);
static_assert(offsetof(MdmRecord, on_hook_command) == 53);
static_assert(offsetof(MdmRecord, off_hook_command) == 74);
static_assert(offsetof(MdmRecord, error_correction) == 95);
static_assert(offsetof(MdmRecord, init_command) == 136);
static_assert(offsetof(MdmRecord, connect_results) == 177);

MdmRecord DefaultMdmRecord();

// The FIFO trigger levels a port may use, in the order the screens step through them.
constexpr std::uint8_t kFifoTriggers[] = {1, 4, 8, 14};

// Ports 1 and 2 have a usual IRQ and base address, which a changed port brings along. Serves
// every record with `port`, `irq` and `base_address` fields (.MDM and .RAM records).
template <class Record>
void ApplyUsualPortResources(Record& r) {
    if (r.port == 1) {
        r.irq = 4;
        r.base_address = 0x3F8;
    } else if (r.port == 2) {
        r.irq = 3;
        r.base_address = 0x2F8;
    }
}

}  // namespace ormb::config
