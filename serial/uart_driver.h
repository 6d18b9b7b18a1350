// The interrupt-driven driver for 8250, 16450 and 16550-family UARTs: one record per open port
// with an input and an output ring, line and modem control, the port's interrupt vector and its
// line at the interrupt controllers, the saved UART state, and one status word for the driver.
#pragma once

#include <cstdint>
#include <vector>

#include "serial/build_config.h"
#include "serial/port_registry.h"

namespace ormb::serial {

// The result of the last operation. Codes reported through UartGotError carry kErrorClass.
extern std::uint16_t SerialStatus;

constexpr std::uint16_t kErrorClass = 10000;
enum : std::uint16_t {
    kNoHeap = 8,
    kNoSlot = 2900,
    kOverrun = 2901,
    kParity = 2902,
    kFraming = 2903,
    kShortRead = 2920,
    kBufferFull = 2921,
    kInputEmpty = 2922,
    kTimeout = 2923,
    kInputDry = 2924,
    kStringTooLong = 2925,
    kAborted = 2926,
    kTraceFile = 2940,
    kOutOfRange = 8901,
    kBadSpeed = 8903,
    kNothingToDo = 8904,
    kNoResourceHook = 8905,
    kNoUart = 8906,
    kNeedsDirectAccess = 8910,
};

enum : std::uint16_t {
    OptionReadPartial = 0x0001,
    OptionKeepDelimiter = 0x0002,
    OptionNoRoomCheck = 0x0004,
    OptionIgnoreCase = 0x0008,
    OptionRestoreUart = 0x0010,
    OptionDropLines = 0x0020,
    OptionRaiseLines = 0x0040,
    OptionSlaveIrq = 0x1000,
};
constexpr std::uint16_t kDefaultOptions = 0x0077;

constexpr std::uint16_t kMinRing = 10;
constexpr std::uint16_t kMaxRing = 65521;

// The UART as found at open, put back at close.
struct UartState {
    std::uint8_t master_mask = 0;
    std::uint8_t ier = 0, mcr = 0, lcr = 0;
    std::uint8_t divisor_low = 0, divisor_high = 0;
    std::uint8_t iir = 0;  // saved only on a 16550A
    std::uint8_t reserved = 0;
    void (*previous_vector)() = nullptr;
};

// Bytes charged to the DOS heap budget for as long as the holder lives.
class HeapCharge {
public:
    HeapCharge() = default;
    HeapCharge(const HeapCharge&) = delete;
    HeapCharge& operator=(const HeapCharge&) = delete;
    ~HeapCharge();
    bool Take(std::int32_t bytes);

private:
    std::int32_t bytes_ = 0;
};

// A ring of bytes: the writer puts at `write`, the reader takes at `read`; both wrap at size.
struct Ring {
    std::vector<std::uint8_t> bytes;
    std::uint16_t write = 0, read = 0;
    HeapCharge charge;
};

struct PortRecord {
    HeapCharge charge;
    std::uint16_t base = 0;
    std::uint16_t options = kDefaultOptions;
    std::uint16_t input_size = 0, input_count = 0;
    std::uint16_t output_size = 0, output_count = 0;
    std::uint16_t overflow_count = 0;
    std::uint16_t xoff_threshold = 0, xon_threshold = 0;
    std::uint16_t full_threshold = 0, resume_threshold = 0;
    std::int32_t speed = 0;
    Ring input, output;
    std::uint8_t port = 0, vector = 0, irq = 0;
    std::uint8_t ier_shadow = 0;
    std::uint8_t port_slot = 0, handler_slot = 0;
    std::uint8_t modem_status = 0, modem_control = 0, line_status = 0, line_control = 0;
    bool xon_xoff = false, held_by_xoff = false, xoff_sent = false;
    std::uint8_t xon_char = 0x11, xoff_char = 0x13;
    bool break_received = false;
    bool transmitter_idle = true, output_buffered = true, transmitter_busy = false;
    bool direct_access = true;
    bool line_status_buffer = false;  // a per-character line-status ring is never allocated
    bool no_rearm = false;
    std::uint8_t parity = 0, data_bits = 8, stop_bits = 1;
    std::uint8_t last_received = 0;
    std::uint8_t hold_reason = 0;  // 1 a watched status line, 2 an XOFF
    std::uint8_t status_go_levels = 0, status_watch_mask = 0;
    std::uint8_t control_go_levels = 0, control_flow_mask = 0;
    bool lines_lowered = false;
    std::uint8_t reserved = 0;
    bool reduce_codes = false;
    CloseProc close_proc = nullptr;
    ErrorProc error_proc = nullptr;
    void* user = nullptr;
    AbortFunc abort_func = nullptr;
    UartState saved_state;
#if ORMB_SERIAL_DOOR
    std::uint32_t interrupt_count = 0;
#endif
};

// Opening and closing. `port` is the COM index, 0 = COM1 .. 7 = COM8.
void UartOpenPort(PortRecord*& record, std::uint8_t port, std::uint16_t input_size, std::uint16_t output_size);
void UartInitPort(PortRecord*& record, std::uint8_t port, std::int32_t speed, std::uint8_t parity,
                  std::uint8_t data_bits, std::uint8_t stop_bits, std::uint16_t input_size,
                  std::uint16_t output_size, std::uint16_t options);
void UartDonePort(PortRecord*& record);
void SetUart(std::uint8_t port, std::uint16_t base, std::uint8_t irq, std::uint8_t vector);

// Line and modem control.
void UartSetLine(PortRecord* record, std::int32_t speed, std::uint8_t parity, std::uint8_t data_bits,
                 std::uint8_t stop_bits);
void UartGetLine(PortRecord* record, std::int32_t& speed, std::uint8_t& parity, std::uint8_t& data_bits,
                 std::uint8_t& stop_bits, bool from_uart);
void UartSetModem(PortRecord* record, bool dtr, bool rts);
void UartGetModem(PortRecord* record, bool& dtr, bool& rts);

// The port's interrupts on and off at the UART and the interrupt controllers.
void UartActivate(PortRecord* record, bool hook_vector);
void UartDeactivate(PortRecord* record, bool restore_vector);

void UartSavePortState(PortRecord* record, UartState& state);
void UartRestorePortState(PortRecord* record, const UartState& state);
void SaveUartState(std::uint16_t base, UartState& state);
void RestoreUartState(std::uint16_t base, const UartState& state);

// The error path: SerialStatus := code, and the record's error procedure hears of it.
void UartGotError(PortRecord* record, std::uint16_t code);

// Characters and rings.
void UartGetChar(PortRecord* record, std::uint8_t& character);
void UartPeekChar(PortRecord* record, std::uint8_t& character, std::uint16_t n);
void UartPutChar(PortRecord* record, std::uint8_t character);
void UartStartTransmitter(PortRecord* record);
bool UartCharReady(PortRecord* record);
bool UartTransReady(PortRecord* record);
void UartSendBreak(PortRecord* record);
void UartTransmitNext(PortRecord* record);
void UartSendByte(PortRecord* record, std::uint8_t character);
void UartSendControlChar(PortRecord* record, std::uint8_t character);

// Below the resume threshold the input-flow lines go back up; below the XON threshold an XON
// goes out when an XOFF was sent.
void UartReleaseInputFlow(PortRecord* record);

// Waits, with a bound of a few character times, until LSR shows any bit of `mask`.
void WaitLineStatus(std::uint16_t base, std::uint8_t mask, std::int32_t speed);

// The interrupt handler's body for handler slot `slot` (1..4).
void UartInterrupt(int slot);
// The four entry points; entry k serves the port in port slot k.
extern const std::array<void (*)(), 4> UartEntryPoints;
extern std::array<bool, 4> HandlerSlotUsed;

void InitUartUnit();
void UartExitProc();

}  // namespace ormb::serial
