/*
 * Moves bytes between a UART and two ring buffers held in the PortRecord. The interrupt side,
 * UartInterrupt, fills the input ring and drains the output ring, while the program side takes
 * bytes with UartGetChar and adds them with UartPutChar. UartStartTransmitter sends the first
 * byte; after that each transmit interrupt sends the next until the ring is empty or flow control
 * holds it. Both sides share the counts, flow flags and line status in the record.
 */
#include "platform/pc/pc.h"
#include "serial/event_trace.h"
#include "serial/uart_driver.h"
#include "serial/uart_registers.h"

namespace ormb::serial {

using pc::inb;
using pc::outb;

namespace {

void Advance(std::uint16_t& position, std::uint16_t size) {
    if (++position == size) position = 0;
}

// One received character into the input ring, with XON/XOFF and hardware input flow.
void ReceiveCharacter(PortRecord* r, std::uint8_t c) {
    r->last_received = c;
    TraceValue(kTraceReceive, c);
#if !ORMB_SERIAL_DOOR
    if (r->xon_xoff) {
        // Bit 7 is dropped for the comparison only, so 0x93 matches an xoff_char of 0x13, while
        // the ring still gets the full byte.
        std::uint8_t seven = c & 0x7F;
        if (seven == r->xoff_char) {
            r->held_by_xoff = true;
            return;
        }
        if (seven == r->xon_char) {
            r->held_by_xoff = false;
            // While output was held, the chain of transmit interrupts may have run out, so XON has
            // to restart it.
            if (r->output_count != 0) UartTransmitNext(r);
            return;
        }
        if (r->input_count >= r->xoff_threshold && !r->xoff_sent) {
            r->xoff_sent = true;
            UartSendByte(r, r->xoff_char);
        }
    }
#endif
    // Bits 0 and 1 are DTR and RTS. lines_lowered tells UartReleaseInputFlow that there is
    // something to raise again.
    if ((r->control_flow_mask & 0x03) && r->input_count >= r->full_threshold) {
        r->modem_control &= ~r->control_go_levels;
        r->lines_lowered = true;
        outb(r->base + reg::kMcr, r->modem_control);
    }
    if (r->input_count < r->input_size) {
        r->input.bytes[r->input.write] = c;
        ++r->input_count;
        Advance(r->input.write, r->input_size);
    } else {
        // The new character is dropped and the stored ones stay; UartGetChar reports the loss
        // later.
        ++r->overflow_count;
    }
}

// A handler entry whose slot holds no port: acknowledge the controller(s) and nothing else.
void AcknowledgeStray() {
    outb(reg::kMasterPic, 0x0B);  // read the in-service register
    std::uint8_t in_service = inb(reg::kMasterPic);
    outb(reg::kMasterPic, 0x0A);
    // The expression keeps the lowest set bit, the highest priority in service: for 0x14, 0x14 ^
    // 0x13 is 0x07 and 0x14 & 0x07 is 0x04, the cascade. Zero gives zero, so the slave is left
    // alone.
    if ((in_service & (in_service ^ (in_service - 1))) == reg::kCascadeBit)
        outb(reg::kSlavePic, reg::kEndOfInterrupt);
    outb(reg::kMasterPic, reg::kEndOfInterrupt);
}

template <int Slot>
void UartEntry() {
    UartInterrupt(Slot);
}

}  // namespace

const std::array<void (*)(), 4> UartEntryPoints{UartEntry<1>, UartEntry<2>, UartEntry<3>, UartEntry<4>};

void UartGetChar(PortRecord* r, std::uint8_t& character) {
    SerialStatus = 0;
    if (r->input_count == 0) {
        character = 0xFF;
        UartGotError(r, kErrorClass + kInputEmpty);
        SerialStatus = kInputEmpty;
        return;
    }
    character = r->input.bytes[r->input.read];
    Advance(r->input.read, r->input_size);
    --r->input_count;
    std::uint16_t code = 0;
    // Line errors collect in line_status at interrupt time, so the code goes with the next
    // character read, which need not be the damaged one. Overrun wins over parity, and parity over
    // framing.
    if (r->line_status & 0x02) {
        code = kOverrun;
    } else if (r->line_status & 0x04) {
        code = kParity;
    } else if (r->line_status & 0x08) {
        code = kFraming;
    }
    if (code) {
        // Clears all three error bits, so one report covers them. A pending overflow count waits
        // for a later call.
        r->line_status &= 0xF1;
    } else if (r->overflow_count > 0) {
        code = kBufferFull;
        r->overflow_count = 0;
    }
    if (code) UartGotError(r, kErrorClass + code);
    UartReleaseInputFlow(r);
}

void UartReleaseInputFlow(PortRecord* r) {
    if (r->control_flow_mask && r->lines_lowered && r->input_count < r->resume_threshold) {
        r->modem_control = (r->modem_control & ~r->control_flow_mask) | r->control_go_levels;
        outb(r->base + reg::kMcr, r->modem_control);
        r->lines_lowered = false;
    }
#if !ORMB_SERIAL_DOOR
    // XON goes out only to answer an XOFF sent earlier, and once, because xoff_sent is cleared
    // first.
    if (r->xon_xoff && r->xoff_sent && r->input_count < r->xon_threshold) {
        r->xoff_sent = false;
        UartSendControlChar(r, r->xon_char);
    }
#endif
}

void UartPeekChar(PortRecord* r, std::uint8_t& character, std::uint16_t n) {
    SerialStatus = 0;
    if (n == 0) {  // positions count from 1
        character = 0xFF;
        UartGotError(r, kErrorClass + kNothingToDo);
        return;
    }
    if (r->input_count < n) {
        character = 0xFF;
        UartGotError(r, kErrorClass + kInputEmpty);
        SerialStatus = kInputEmpty;
        return;
    }
    // With size 8, read 6 and n 4 the sum is 9, which wraps to index 1. The 32-bit type keeps the
    // sum from overflowing.
    std::uint32_t at = std::uint32_t{r->input.read} + n - 1;
    if (at >= r->input_size) at -= r->input_size;
    character = r->input.bytes[at];
}

void UartPutChar(PortRecord* r, std::uint8_t character) {
    SerialStatus = 0;
    if (r->output_count >= r->output_size) {
        UartGotError(r, kErrorClass + kBufferFull);
        return;
    }
    // The interrupt handler also changes output_count and the transmitter flags, so storing,
    // counting and starting stay under one guard.
    pc::IrqGuard off;
    r->output.bytes[r->output.write] = character;
    ++r->output_count;
    Advance(r->output.write, r->output_size);
    UartStartTransmitter(r);
}

void UartStartTransmitter(PortRecord* r) {
    pc::IrqGuard off;
    if (r->transmitter_idle && r->output_count != 0) {
        TraceTimed(static_cast<std::int8_t>(-r->port_slot));
        UartTransmitNext(r);
    }
}

bool UartCharReady(PortRecord* r) { return r->input_count > 0; }

bool UartTransReady(PortRecord* r) { return r->output_count < r->output_size; }

// Callers check that output_count is not zero, as the decrement below would otherwise wrap.
void UartTransmitNext(PortRecord* r) {
    // Any watched line away from its go level holds output: status 0x20 against go levels 0x30
    // under mask 0x10 leaves 0x10.
    if ((r->modem_status ^ r->status_go_levels) & r->status_watch_mask) {
        r->hold_reason = 1;
        return;
    }
#if !ORMB_SERIAL_DOOR
    if (r->xon_xoff && r->held_by_xoff) {
        r->hold_reason = 2;
        return;
    }
#endif
    outb(r->base + reg::kIer, reg::kTransmitIer);
    // Must come before UartSendByte, which clears transmitter_idle only when a transmit interrupt
    // will follow to set it again.
    r->transmitter_busy = true;
    UartSendByte(r, r->output.bytes[r->output.read]);
    r->hold_reason = 0;
    --r->output_count;
    Advance(r->output.read, r->output_size);
}

void UartSendByte(PortRecord* r, std::uint8_t character) {
    if (r->transmitter_busy) r->transmitter_idle = false;
    WaitLineStatus(r->base, reg::kLsrThrEmpty, r->speed);
    outb(r->base + reg::kData, character);
    TraceValue(kTraceTransmit, character);
}

void UartSendControlChar(PortRecord* r, std::uint8_t character) { UartSendByte(r, character); }

void UartSendBreak(PortRecord* r) {
    SerialStatus = 0;
    std::uint16_t base = r->base;
    std::uint8_t lcr = inb(base + reg::kLcr);
    pc::IrqGuard off;
    WaitLineStatus(base, reg::kLsrThrEmpty, r->speed);
    // The zero character times the break: once it has moved to the shift register the break bit
    // goes on, and it comes off when the transmitter has run empty.
    outb(base + reg::kData, 0);
    WaitLineStatus(base, reg::kLsrThrEmpty, r->speed);
    outb(base + reg::kLcr, lcr | 0x40);
    WaitLineStatus(base, reg::kLsrTransmitterEmpty, r->speed);
    outb(base + reg::kLcr, lcr);
}

void UartInterrupt(int slot) {
    PortRecord* r = PortTable[slot - 1].get();
    if (!r) {
        AcknowledgeStray();
        return;
    }
#if ORMB_SERIAL_DOOR
    ++r->interrupt_count;
#endif
    TraceTimed(static_cast<std::int8_t>(slot));
    std::uint16_t base = r->base;
    bool serviced = false;
    // Runs until bit 0 reports nothing pending, so causes that arrive during the handling are
    // served too.
    for (std::uint8_t iir = inb(base + reg::kIir); !(iir & 0x01); iir = inb(base + reg::kIir)) {
        serviced = true;
        TraceValue(kTraceInterruptId, iir);
        // The mask drops the FIFO bits and bit 3, so a FIFO timeout such as 0xCC is handled as
        // received data, 0x04.
        switch (iir & 0x06) {
            case 0x06: {
                std::uint8_t lsr = inb(base + reg::kLsr);
                // Reading the register clears its error bits in the UART, so they are gathered
                // here until UartGetChar reports them.
                r->line_status |= lsr;
                if (lsr & 0x10) r->break_received = true;
                TraceValue(kTraceLineStatus, lsr);
                break;
            }
            case 0x04: {
                bool more;
                do {
                    ReceiveCharacter(r, inb(base + reg::kData));
                    more = false;
                    if (iir & reg::kIirFifoBits) {
                        std::uint8_t lsr = inb(base + reg::kLsr);
                        r->line_status |= lsr;
                        more = (lsr & reg::kLsrDataReady) != 0;
                    }
                } while (more);
                break;
            }
            case 0x02:
                r->transmitter_idle = true;
                r->line_status |= inb(base + reg::kLsr);
                if (r->output_count != 0 && r->hold_reason == 0) {
                    UartTransmitNext(r);
                } else {
                    // With nothing to send, the transmit interrupt is switched off;
                    // UartTransmitNext switches it on again.
                    outb(base + reg::kIer, reg::kActiveIer);
                    r->transmitter_busy = false;
                }
                break;
            default: {
                std::uint8_t msr = inb(base + reg::kMsr);
                // The line levels come from the new reading, but earlier change bits 0, 1 and 3
                // are kept, because reading the register clears them.
                r->modem_status = msr | (r->modem_status & 0x0B);
                TraceValue(kTraceModemStatus, msr);
                // The change may have brought a watched line back to its go level, so held output
                // is tried again.
                if (r->output_count != 0) UartTransmitNext(r);
                break;
            }
        }
    }
    if (serviced) TraceIsrExited();
    if (r->options & OptionSlaveIrq) outb(reg::kSlavePic, reg::kEndOfInterrupt);
    outb(reg::kMasterPic, reg::kEndOfInterrupt);
#if !ORMB_SERIAL_DOOR
    if (!r->no_rearm) {
        // Turning the enables off and on makes the UART raise its interrupt line anew if a cause
        // is still pending, which an edge-triggered controller would otherwise miss.
        std::uint8_t ier = inb(base + reg::kIer);
        outb(base + reg::kIer, 0);
        outb(base + reg::kIer, ier);
    }
#endif
}

}  // namespace ormb::serial
