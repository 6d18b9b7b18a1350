/*
 * Fills a modem record with starting values; what is not set, such as `port` and `init_command`,
 * stays zero or empty.
 */
#include "config/records/mdm_record.h"

namespace ormb::config {

MdmRecord DefaultMdmRecord() {
    MdmRecord m{};
    m.init_speed = kSpeed2400;
    // With the base address below, the pair ApplyUsualPortResources gives port 1.
    m.irq = 4;
    m.carrier_wait_seconds = 30;
    m.fifo_trigger = 4;
    m.base_address = 0x3F8;
    m.answer_delay_ms = 1000;
    m.hangup_dtr_ms = 2000;
    m.prelog_delay_ms = 1000;
    m.result_wait_ms = 2800;
    m.command_delay_ms = 2000;
    m.ring_result = "RING";
    m.answer_command = "ATA";
    m.reset_command = "ATZ";
    m.on_hook_command = "ATH0";
    m.off_hook_command = "ATH1";
    m.error_correction = "ARQ|MNP";
    constexpr const char* kConnect[kModemSpeedCount] = {"CONNECT", "1200",  "2400",  "4800", "9600",
                                                        "14400",   "19200", "38400", "57600"};
    // Slot k belongs to ModemSpeed k + 2: kSpeed2400 is 4, so its text is slot 2, "2400".
    for (std::size_t k = 0; k < kModemSpeedCount; ++k) m.connect_results[k] = kConnect[k];
    return m;
}

}  // namespace ormb::config
