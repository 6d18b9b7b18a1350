/*
 * Opens, configures and closes interrupt-driven UART ports. UartOpenPort saves the UART's state,
 * claims a table slot and a handler slot, reads the current line settings and switches the
 * interrupts on; UartDonePort undoes this and frees both slots. In between, the line and modem
 * routines write the chip and keep the record's copies in step, which later calls build on.
 * Results go to the shared SerialStatus, so a caller must read it before the next operation.
 * InitUartUnit has to run before ports are opened.
 */
#include "serial/uart_driver.h"

#include "platform/clock/clock.h"
#include "platform/pc/pc.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/heap.h"
#include "serial/event_trace.h"
#include "serial/uart_detect.h"
#include "serial/uart_registers.h"

namespace ormb::serial {

using pc::inb;
using pc::outb;

std::uint16_t SerialStatus = 0;
std::array<bool, 4> HandlerSlotUsed{};

namespace {

constexpr std::int32_t kMinSpeed = 110;
constexpr std::int32_t kMaxSpeed = 115200;
constexpr std::uint8_t kParityBits[5] = {0x00, 0x08, 0x18, 0x28, 0x38};
constexpr std::uint8_t kOut2 = 0x08;

bool AllocateRing(Ring& ring, std::uint16_t size) {
    // The budget is charged before the memory is taken; a refused charge leaves the ring empty.
    if (!ring.charge.Take(size)) return false;
    ring.bytes.assign(size, 0);
    return true;
}

// Reads what a UART holds pending: line status, modem status, data, interrupt identity.
void ClearPending(std::uint16_t base) {
    inb(base + reg::kLsr);
    inb(base + reg::kMsr);
    inb(base + reg::kData);
    inb(base + reg::kIir);
}

// Reading LSR clears its error bits and reading MSR its change bits, so both are kept in the
// record. The data byte is read only to empty the receiver and is lost.
void LatchStatus(PortRecord* record) {
    record->line_status = inb(record->base + reg::kLsr);
    record->modem_status = inb(record->base + reg::kMsr);
    inb(record->base + reg::kData);
    inb(record->base + reg::kIir);
}

std::uint16_t MaskPort(std::uint8_t irq) { return irq < 8 ? reg::kMasterMask : reg::kSlaveMask; }
// The bit within one controller's mask: IRQ 4 gives 10h on the master, IRQ 10 gives 04h on the
// slave.
std::uint8_t MaskBit(std::uint8_t irq) { return static_cast<std::uint8_t>(1u << (irq & 7)); }

// Frees the slots and the record of an open port.
void ReleasePort(PortRecord*& record) {
    // Both slot numbers are read from the record, so this comes before the reset that destroys it.
    HandlerSlotUsed[record->handler_slot - 1] = false;
    PortTable[record->port_slot - 1].reset();
    record = nullptr;
}

}  // namespace

HeapCharge::~HeapCharge() { rt::HeapRelease(bytes_); }

// Charges add up over several calls, and the destructor releases the sum. A refused call leaves
// the sum as it was.
bool HeapCharge::Take(std::int32_t bytes) {
    if (!rt::HeapReserve(bytes)) return false;
    bytes_ += bytes;
    return true;
}

void WaitLineStatus(std::uint16_t base, std::uint8_t mask, std::int32_t speed) {
    // Three 10-bit characters at the port's divisor plus 10 ms: a UART that never answers
    // cannot hold the machine with interrupts off.
    std::uint64_t divisor = static_cast<std::uint64_t>(kMaxSpeed / (speed > 0 ? speed : kMinSpeed));
    // At 9600 baud the divisor is 12, giving 3 + 10 = 13 ms; at 110 baud it is 1047, giving 272 +
    // 10 = 282 ms. The caller is not told whether the bit came or the time ran out.
    std::uint64_t bound_ms = divisor * 30 * 16 * 1000 / 1843200 + 10;
    std::uint64_t start = clock::Milliseconds();
    while (!(inb(base + reg::kLsr) & mask) && clock::Milliseconds() - start <= bound_ms) {
    }
}

void UartGotError(PortRecord* record, std::uint16_t code) {
    SerialStatus = code;
    if (record->error_proc != DefaultErrorProc) {
        // The procedure gets a copy, so changing its argument does not alter SerialStatus. It
        // hears the full code even when the class is stripped afterwards: 18903 becomes 8903.
        std::uint16_t reported = code;
        record->error_proc(record->user, reported);
    }
    if (record->reduce_codes) SerialStatus %= kErrorClass;
}

// A zero base, IRQ or vector keeps the table's entry. For COM3 and COM4 the next open overwrites
// these values through ApplyCom34Mode unless Com34Mode is above 2.
void SetUart(std::uint8_t port, std::uint16_t base, std::uint8_t irq, std::uint8_t vector) {
    if (port >= kComPorts || irq > 15) {
        SerialStatus = kOutOfRange;
        return;
    }
    if (base) ComBase[port] = base;
    if (irq) ComIrq[port] = irq;
    if (vector) ComVector[port] = vector;
}

void UartOpenPort(PortRecord*& record, std::uint8_t port, std::uint16_t input_size, std::uint16_t output_size) {
    SerialStatus = 0;
    record = nullptr;
    if (port >= kComPorts || !InRange(input_size, kMinRing, kMaxRing) || !InRange(output_size, kMinRing, kMaxRing)) {
        SerialStatus = kOutOfRange;
        return;
    }
    // Until the record moves into PortTable this local owns it, so every early return frees the
    // rings and gives the heap charges back. The caller's pointer stays null until the end, which
    // is how UartInitPort recognises a failure.
    auto opened = std::make_unique<PortRecord>();
    PortRecord* r = opened.get();
    if (!r->charge.Take(sizeof(PortRecord)) || !AllocateRing(r->input, input_size) ||
        !AllocateRing(r->output, output_size)) {
        SerialStatus = kNoHeap;
        return;
    }
    ApplyCom34Mode(port);
    r->base = ComBase[port];
    r->vector = ComVector[port];
    r->port = port;
    if (!UartPresent(r->base) || !UartIerTest(r->base)) {
        SerialStatus = kNoUart;
        return;
    }
    // Must come before the vector is hooked, or the driver's own entry point would be saved as the
    // previous one.
    SaveUartState(r->base, r->saved_state);
    r->input_size = input_size;
    r->output_size = output_size;
    r->close_proc = UartDonePort;
    r->error_proc = DefaultErrorProc;
    r->abort_func = DefaultAbortFunc;

    int slot = 0;
    while (slot < kPortSlots && PortTable[slot]) ++slot;
    int handler = 0;
    while (handler < 4 && HandlerSlotUsed[handler]) ++handler;
    // Four handler slots serve 32 table slots, so an open can fail here while the table still has
    // room.
    if (slot == kPortSlots || handler == 4) {
        SerialStatus = kNoSlot;
        return;
    }
    HandlerSlotUsed[handler] = true;
    r->port_slot = static_cast<std::uint8_t>(slot + 1);
    r->handler_slot = static_cast<std::uint8_t>(handler + 1);
    PortTable[slot] = std::move(opened);
    // The full build hooks the vector here; the door build leaves it to UartActivate below.
    if (!kDoorBuild) pc::SetVector(r->vector, UartEntryPoints[handler]);

    if (!kDoorBuild) r->no_rearm = ClassifyUart(r->base, false) == kUart8250B;

    std::int32_t speed;
    std::uint8_t parity, data_bits, stop_bits;
    // Fills the record with the settings found in the chip. The record's speed is still 0 at this
    // point, so the wait inside uses the 110 baud bound.
    UartGetLine(r, speed, parity, data_bits, stop_bits, true);
    r->line_control = 0;
    bool dtr, rts;
    UartGetModem(r, dtr, rts);
    // UartDeactivate masks the interrupt line by this number, so it has to be set first.
    r->irq = ComIrq[port];
    UartDeactivate(r, false);
    UartActivate(r, kDoorBuild);
    record = r;
}

void UartInitPort(PortRecord*& record, std::uint8_t port, std::int32_t speed, std::uint8_t parity,
                  std::uint8_t data_bits, std::uint8_t stop_bits, std::uint16_t input_size,
                  std::uint16_t output_size, std::uint16_t options) {
    UartOpenPort(record, port, input_size, output_size);
    if (!record) return;
    UartSetLine(record, speed, parity, data_bits, stop_bits);
    // Neither cleanup call touches SerialStatus, so the caller still sees the reason: a speed of
    // 50 leaves 18903.
    if (SerialStatus != 0) {
        UartDeactivate(record, true);
        ReleasePort(record);
        return;
    }
    // The caller's options replace the defaults, but the slave bit was set by UartActivate from
    // the IRQ and has to survive.
    record->options = options | (record->options & OptionSlaveIrq);
    bool raise = (options & OptionRaiseLines) != 0;
    UartSetModem(record, raise, raise);
}

void UartDonePort(PortRecord*& record) {
    SerialStatus = 0;
    if (!record) return;
    // The vector is left hooked here because both branches below put the previous one back.
    UartDeactivate(record, false);
    std::uint16_t base = record->base;
    if (record->options & OptionRestoreUart) {
        RestoreUartState(base, record->saved_state);
    } else {
        pc::SetVector(record->vector, record->saved_state.previous_vector);
        record->modem_control &= ~kOut2;
        outb(base + reg::kMcr, record->modem_control);
    }
    // Comes after the restore, so DTR and RTS end up low even if the saved modem control had them
    // raised.
    if (record->options & OptionDropLines) outb(base + reg::kMcr, 0);
    ClearPending(base);
    ReleasePort(record);
}

// A speed of 0 changes only the character format and leaves the divisor alone. All arguments are
// checked before the first write, so a refused call changes neither the chip nor the record.
void UartSetLine(PortRecord* record, std::int32_t speed, std::uint8_t parity, std::uint8_t data_bits,
                 std::uint8_t stop_bits) {
    SerialStatus = 0;
    if (speed != 0 && (speed < kMinSpeed || speed > kMaxSpeed)) {
        UartGotError(record, kErrorClass + kBadSpeed);
        return;
    }
    if (parity > 4 || data_bits < 5 || data_bits > 8 || stop_bits < 1 || stop_bits > 2) {
        UartGotError(record, kErrorClass + kOutOfRange);
        return;
    }
    std::uint16_t base = record->base;
    if (speed != 0) {
        // 9600 gives 12; the lower limit of 110 gives 1047, which still fits the two latch bytes.
        std::uint16_t divisor = static_cast<std::uint16_t>(kMaxSpeed / speed);
        // While DLAB is set, the data and IER addresses reach the divisor latches, so an interrupt
        // handler running now would read or write the divisor instead.
        pc::IrqGuard off;
        outb(base + reg::kLcr, reg::kDlab);
        outb(base + reg::kData, static_cast<std::uint8_t>(divisor));
        outb(base + reg::kIer, static_cast<std::uint8_t>(divisor >> 8));
        outb(base + reg::kLcr, record->line_control);
    }
    if (speed != 0) record->speed = speed;
    // 7 data bits, even parity and 1 stop bit give 18h | 02h = 1Ah.
    record->line_control = static_cast<std::uint8_t>(kParityBits[parity] | (data_bits - 5) | (stop_bits == 2 ? 0x04 : 0));
    outb(base + reg::kLcr, record->line_control);
    record->parity = parity;
    record->data_bits = data_bits;
    record->stop_bits = stop_bits;
    if (speed != 0) LatchStatus(record);
}

void UartGetLine(PortRecord* record, std::int32_t& speed, std::uint8_t& parity, std::uint8_t& data_bits,
                 std::uint8_t& stop_bits, bool from_uart) {
    if (from_uart) {
        std::uint16_t base = record->base;
        std::uint8_t lcr;
        std::uint16_t divisor;
        {
            pc::IrqGuard off;
            // LCR holds only DLAB during the read and the format bits drop out, so the transmitter
            // gets time to finish first. If the wait runs out, the read goes ahead anyway.
            WaitLineStatus(base, reg::kLsrTransmitterEmpty, record->speed);
            lcr = inb(base + reg::kLcr);
            outb(base + reg::kLcr, reg::kDlab);
            divisor = static_cast<std::uint16_t>(inb(base + reg::kData) | (inb(base + reg::kIer) << 8));
            outb(base + reg::kLcr, lcr);
        }
        // A divisor of 0 is taken as 115200, which also avoids dividing by zero.
        record->speed = divisor ? kMaxSpeed / divisor : kMaxSpeed;
        record->data_bits = static_cast<std::uint8_t>((lcr & 0x03) + 5);
        record->stop_bits = (lcr & 0x04) ? 2 : 1;
        // The inverse of kParityBits, indexed by LCR bits 3 to 5. Even indexes have the parity
        // enable bit clear and mean none; 18h gives index 3 and parity 2.
        static constexpr std::uint8_t kParityOf[8] = {0, 1, 0, 2, 0, 3, 0, 4};
        record->parity = kParityOf[(lcr >> 3) & 0x07];
    }
    speed = record->speed;
    parity = record->parity;
    data_bits = record->data_bits;
    stop_bits = record->stop_bits;
}

void UartSetModem(PortRecord* record, bool dtr, bool rts) {
    // OUT2 stays set whatever the lines do, because on a PC it gates the UART's interrupt to the
    // controller.
    record->modem_control = static_cast<std::uint8_t>(kOut2 | (dtr ? 0x01 : 0) | (rts ? 0x02 : 0));
    outb(record->base + reg::kMcr, record->modem_control);
}

void UartGetModem(PortRecord* record, bool& dtr, bool& rts) {
    record->modem_control = inb(record->base + reg::kMcr);
    dtr = (record->modem_control & 0x01) != 0;
    rts = (record->modem_control & 0x02) != 0;
}

// Expects the port to be quiet, as UartDeactivate leaves it. Pending conditions are read away,
// then the vector and the controller masks are prepared, and OUT2 is raised last so that no
// interrupt gets through before its path is ready.
void UartActivate(PortRecord* record, bool hook_vector) {
    pc::IrqGuard off;
    std::uint16_t base = record->base;
    record->ier_shadow = reg::kActiveIer;
    outb(base + reg::kIer, 0);
    outb(base + reg::kIer, reg::kActiveIer);
    LatchStatus(record);
    record->irq = ComIrq[record->port];
    if (record->irq < 8) {
        record->options &= ~OptionSlaveIrq;
    } else {
        record->options |= OptionSlaveIrq;
    }
    if (hook_vector) pc::SetVector(record->vector, UartEntryPoints[record->handler_slot - 1]);
    std::uint16_t mask_port = MaskPort(record->irq);
    outb(mask_port, inb(mask_port) & ~MaskBit(record->irq));
    // A slave IRQ reaches the processor through the master's cascade input, so that has to be
    // unmasked as well.
    if (record->irq >= 8) outb(reg::kMasterMask, inb(reg::kMasterMask) & ~reg::kCascadeBit);
#if ORMB_SERIAL_DOOR
    record->modem_control = inb(base + reg::kMcr) | kOut2;
    record->interrupt_count = 0;
#else
    record->modem_control = 0x0B;
#endif
    outb(base + reg::kMcr, record->modem_control);
    record->transmitter_idle = true;
    record->transmitter_busy = false;
}

void UartDeactivate(PortRecord* record, bool restore_vector) {
    pc::IrqGuard off;
    std::uint16_t base = record->base;
    // Only OUT2 is dropped; DTR and RTS keep their state, so the other end sees no change.
    record->modem_control &= ~kOut2;
    outb(base + reg::kMcr, record->modem_control);
    outb(base + reg::kIer, 0);
    ClearPending(base);
    std::uint16_t mask_port = MaskPort(record->irq);
    outb(mask_port, inb(mask_port) | MaskBit(record->irq));
    if (restore_vector) pc::SetVector(record->vector, record->saved_state.previous_vector);
}

// Reads the divisor by setting DLAB for a moment with interrupts off. The previous vector is found
// by looking the base up in ComBase, and only the first match counts.
void SaveUartState(std::uint16_t base, UartState& state) {
    if (!kDoorBuild) state.master_mask = inb(reg::kMasterMask);
    state.ier = inb(base + reg::kIer);
    state.mcr = inb(base + reg::kMcr);
    state.lcr = inb(base + reg::kLcr);
    {
        pc::IrqGuard off;
        outb(base + reg::kLcr, state.lcr | reg::kDlab);
        state.divisor_low = inb(base + reg::kData);
        state.divisor_high = inb(base + reg::kIer);
        outb(base + reg::kLcr, state.lcr);
    }
    // ClassifyUart leaves the FIFO on only if it was on before, so the top IIR bits still tell the
    // earlier state.
    if (ClassifyUart(base, false) == kUart16550A) state.iir = inb(base + reg::kIir);
    for (int i = 0; i < kComPorts; ++i) {
        if (ComBase[i] == base) {
            state.previous_vector = pc::GetVector(ComVector[i]);
            break;
        }
    }
}

void RestoreUartState(std::uint16_t base, const UartState& state) {
    outb(base + reg::kIer, state.ier);
    outb(base + reg::kMcr, state.mcr);
    {
        pc::IrqGuard off;
        outb(base + reg::kLcr, state.lcr | reg::kDlab);
        outb(base + reg::kData, state.divisor_low);
        outb(base + reg::kIer, state.divisor_high);
        outb(base + reg::kLcr, state.lcr);
    }
    if (ClassifyUart(base, false) == kUart16550A) {
        bool fifo_was_on = (state.iir & 0xC0) == 0xC0;
        // The old trigger level cannot be read back from the chip, so a FIFO that was on returns
        // with a trigger of 8 bytes.
        SetFifoTrigger(base, fifo_was_on, 8);
    }
    for (int i = 0; i < kComPorts; ++i) {
        if (ComBase[i] == base) pc::SetVector(ComVector[i], state.previous_vector);
    }
    if (!kDoorBuild) outb(reg::kMasterMask, state.master_mask);
}

void UartSavePortState(PortRecord* record, UartState& state) { SaveUartState(record->base, state); }

void UartRestorePortState(PortRecord* record, const UartState& state) {
    RestoreUartState(record->base, state);
    // Only the status bytes are refreshed. The record's speed and format fields keep their values
    // until UartGetLine reads them from the UART.
    LatchStatus(record);
}

// Must follow InitPortRegistryUnit, which would otherwise reset both hooks.
void InitUartUnit() {
    rt::AddExitHandler(UartExitProc);
    PortResourceHook = SetUart;
    CharOutputHook = UartPutChar;
    HandlerSlotUsed.fill(false);
}

// A program that ends while a trace runs gets its timer back in mode 3.
void UartExitProc() { RestoreTraceTimer(); }

}  // namespace ormb::serial
