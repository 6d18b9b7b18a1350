/*
 * Carries out a port object's calls on one PortRecord, which the UART driver's open supplies and
 * its close takes back. Line, modem and single-character calls go straight to the driver; string
 * and block transfers loop over those character calls or, in the direct forms, copy to and from
 * the record's rings with interrupts off. The string and block transfers clear SerialStatus first,
 * and bare codes gain the error class on their way to ReportError. Apart from the destructor, the
 * methods use the record unchecked, so IsOpen() must hold.
 */
#include "serial/com_port.h"

#include <algorithm>
#include <cstring>

#include "platform/pc/pc.h"

namespace ormb::serial {
namespace {

std::uint16_t Reported(std::uint16_t code) { return static_cast<std::uint16_t>(kErrorClass + code); }

}  // namespace

// The first loop works on the set as it grows: 40h alone adds 60h, and at c = 60h that adds 80h. A
// lower-case 'a' (61h) gets its 41h in the second loop. Codes below 40h, such as CR, gain nothing.
void AddOtherCaseDelimiters(DelimiterSet& set) {
    for (int c = 0x40; c <= 0x60; ++c) {
        if (set[c]) set[c + 0x20] = true;
    }
    for (int c = 0x60; c <= 0x80; ++c) {
        if (set[c]) set[c - 0x20] = true;
    }
}

ComPort::ComPort(std::uint8_t port, std::int32_t speed, std::uint8_t parity, std::uint8_t data_bits,
                 std::uint8_t stop_bits, std::uint16_t input_size, std::uint16_t output_size, std::uint16_t options) {
    SerialStatus = 0;
    UartInitPort(record_, port, speed, parity, data_bits, stop_bits, input_size, output_size, options);
    if (record_) port_ = port;
}

std::unique_ptr<ComPort> ComPort::InitComPort(std::uint8_t port, std::int32_t speed, std::uint8_t parity,
                                              std::uint8_t data_bits, std::uint8_t stop_bits,
                                              std::uint16_t input_size, std::uint16_t output_size,
                                              std::uint16_t options) {
    auto com = std::make_unique<ComPort>(port, speed, parity, data_bits, stop_bits, input_size, output_size, options);
    if (com->IsOpen()) return com;
    // The open's code is held while the failed object is destroyed and then put back, whatever the
    // destruction does to SerialStatus.
    std::uint16_t status = SerialStatus;
    com.reset();
    SerialStatus = status;
    return nullptr;
}

ComPort::~ComPort() {
    if (record_) UartDonePort(record_);
}

void ComPort::SetLine(std::int32_t speed, std::uint8_t parity, std::uint8_t data_bits, std::uint8_t stop_bits) {
    UartSetLine(record_, speed, parity, data_bits, stop_bits);
}

void ComPort::GetLine(std::int32_t& speed, std::uint8_t& parity, std::uint8_t& data_bits, std::uint8_t& stop_bits,
                      bool from_uart) {
    UartGetLine(record_, speed, parity, data_bits, stop_bits, from_uart);
}

void ComPort::SetModem(bool dtr, bool rts) { UartSetModem(record_, dtr, rts); }
void ComPort::GetModem(bool& dtr, bool& rts) { UartGetModem(record_, dtr, rts); }
void ComPort::GetChar(std::uint8_t& character) { UartGetChar(record_, character); }
void ComPort::PeekChar(std::uint8_t& character, std::uint16_t n) { UartPeekChar(record_, character, n); }
void ComPort::PutChar(std::uint8_t character) { UartPutChar(record_, character); }
void ComPort::StartTransmitter() { UartStartTransmitter(record_); }
bool ComPort::CharReady() { return UartCharReady(record_); }
bool ComPort::TransmitReady() { return UartTransReady(record_); }
void ComPort::SendBreak() { UartSendBreak(record_); }
void ComPort::EnableInterrupts(bool hook_vector) { UartActivate(record_, hook_vector); }
void ComPort::DisableInterrupts(bool restore_vector) { UartDeactivate(record_, restore_vector); }
void ComPort::SavePortState(UartState& state) { UartSavePortState(record_, state); }
void ComPort::RestorePortState(const UartState& state) { UartRestorePortState(record_, state); }
void ComPort::ReportError(std::uint16_t code) { UartGotError(record_, code); }

DelimiterSet ComPort::Widened(const DelimiterSet& delimiters) const {
    DelimiterSet set = delimiters;
    if ((record_->options & OptionIgnoreCase) && set.any()) AddOtherCaseDelimiters(set);
    return set;
}

// Looks at the waiting input without taking any. A length of 0 switches the length test off and
// leaves just the delimiters. With length 10 and 4 characters waiting, the answer is true only if
// one of the 4 is a delimiter.
bool ComPort::WholeStringWaiting(std::uint16_t length, const DelimiterSet& delimiters) {
    if (!record_->direct_access) {
        ReportError(Reported(kNeedsDirectAccess));
        return false;
    }
    if (length != 0 && record_->input_count >= length) return true;
    DelimiterSet set = Widened(delimiters);
    for (std::uint16_t i = 1; i <= record_->input_count; ++i) {
        std::uint8_t c;
        PeekChar(c, i);
        if (set[c]) return true;
    }
    return false;
}

bool ComPort::HasCompleteString(std::uint8_t maximum, const DelimiterSet& delimiters) {
    return WholeStringWaiting(maximum, delimiters);
}

std::uint16_t ComPort::FindDelimiterInInput(const DelimiterSet& delimiters) {
    if (!record_->direct_access) {
        ReportError(Reported(kNeedsDirectAccess));
        return 0;
    }
    DelimiterSet set = Widened(delimiters);
    for (std::uint16_t i = 1; i <= record_->input_count; ++i) {
        std::uint8_t c;
        PeekChar(c, i);
        if (set[c]) return i;
    }
    return 0;
}

// With OptionReadPartial the second refusal is passed over and the read takes what it finds.
// `whole` is separate from `maximum` so that a block read can ask for no more than the ring holds.
bool ComPort::ReadMayStart(std::uint16_t maximum, std::uint16_t whole, const DelimiterSet& delimiters) {
    if (maximum == 0 && delimiters.none()) {
        ReportError(Reported(kNothingToDo));
        return false;
    }
    if (!(record_->options & OptionReadPartial) && !WholeStringWaiting(whole, delimiters)) {
        ReportError(Reported(kInputEmpty));
        return false;
    }
    return true;
}

void ComPort::ReadString(std::string& text, std::uint8_t maximum, const DelimiterSet& delimiters) {
    SerialStatus = 0;
    text.clear();
    if (!ReadMayStart(maximum, maximum, delimiters)) return;
    DelimiterSet set = Widened(delimiters);
    bool on_delimiter = false;
    for (;;) {
        if (!CharReady()) {
            ReportError(Reported(kInputDry));
            break;
        }
        std::uint8_t c;
        GetChar(c);
        if (SerialStatus != 0) break;
        text.push_back(static_cast<char>(c));
        // The delimiter is tested before the length, so one that lands exactly on the maximum
        // still counts: with maximum 4 and CR as delimiter, "abc" and CR give "abc" unless
        // OptionKeepDelimiter is set.
        if (set[c]) {
            on_delimiter = true;
            break;
        }
        if (maximum != 0 && text.size() == maximum) break;
        // A maximum of 255 has already left the loop, so this error is met only without a maximum,
        // when 255 characters hold no delimiter.
        if (text.size() == 255) {
            ReportError(Reported(kStringTooLong));
            break;
        }
    }
    if (on_delimiter && !(record_->options & OptionKeepDelimiter)) text.pop_back();
}

void ComPort::ReadBlock(std::span<std::uint8_t> buffer, std::uint16_t maximum, std::uint16_t& count,
                        const DelimiterSet& delimiters) {
    SerialStatus = 0;
    // The ring never holds more than input_size characters, so waiting for a larger maximum could
    // not succeed. With a ring of 1024 and a maximum of 4096, 1024 waiting characters are enough
    // to start.
    if (!ReadMayStart(maximum, std::min(maximum, record_->input_size), delimiters)) return;
    DelimiterSet set = Widened(delimiters);
    std::size_t limit = maximum == 0 ? buffer.size() : std::min<std::size_t>(maximum, buffer.size());
    std::size_t taken = 0;
    bool on_delimiter = false;
    while (taken < limit) {
        if (!CharReady()) {
            ReportError(Reported(taken ? kShortRead : kInputEmpty));
            break;
        }
        std::uint8_t c;
        GetChar(c);
        if (SerialStatus != 0) break;
        buffer[taken++] = c;
        if (set[c]) {
            on_delimiter = true;
            break;
        }
    }
    // The bool counts as 1: ten characters ending on a delimiter give a count of 9, and the
    // delimiter stays in the buffer just past it.
    count = static_cast<std::uint16_t>(taken - (on_delimiter && !(record_->options & OptionKeepDelimiter)));
}

// Takes the characters in one copy instead of one GetChar each. The amount is the least of what is
// waiting, the maximum and the buffer's size; a delimiter within it cuts it to the delimiter's
// position.
void ComPort::ReadBlockDirect(std::span<std::uint8_t> buffer, std::uint16_t maximum, std::uint16_t& count,
                              const DelimiterSet& delimiters) {
    SerialStatus = 0;
    if (!ReadMayStart(maximum, std::min(maximum, record_->input_size), delimiters)) {
        if (SerialStatus == Reported(kNothingToDo)) count = 0;
        return;
    }
    std::uint16_t limit = static_cast<std::uint16_t>(std::min<std::size_t>(maximum, buffer.size()));
    std::uint16_t n = std::min(record_->input_count, limit);
    if (n == 0) {
        count = 0;
        ReportError(Reported(kInputEmpty));
        return;
    }
    bool short_read = n < maximum;
    bool on_delimiter = false;
    if (delimiters.any()) {
        std::uint16_t p = FindDelimiterInInput(delimiters);
        if (p != 0 && p <= n) {
            n = p;
            on_delimiter = true;
        }
    }
    if (short_read) ReportError(Reported(kShortRead));
    {
        pc::IrqGuard off;
        Ring& ring = record_->input;
        // The copy has two parts when it passes the ring's end. With input_size 1024, read at 1000
        // and n = 50, first is 24, the other 26 come from the ring's start and read becomes 26.
        // The guard keeps the interrupt handler from changing input_count in the middle of the
        // update.
        std::uint16_t first = std::min<std::uint16_t>(n, record_->input_size - ring.read);
        std::memcpy(buffer.data(), ring.bytes.data() + ring.read, first);
        std::memcpy(buffer.data() + first, ring.bytes.data(), n - first);
        ring.read = static_cast<std::uint16_t>((ring.read + n) % record_->input_size);
        record_->input_count -= n;
    }
    // These characters did not go through GetChar, so the release of input flow control is asked
    // for here, after the count has dropped.
    UartReleaseInputFlow(record_);
    count = static_cast<std::uint16_t>(n - (on_delimiter && !(record_->options & OptionKeepDelimiter)));
}

void ComPort::WriteString(std::string_view text) {
    SerialStatus = 0;
    // All or nothing: 12 characters with room for 10 report kBufferFull and none is queued. With
    // OptionNoRoomCheck the loop runs until PutChar reports an error, and the characters before it
    // stay written.
    if (!(record_->options & OptionNoRoomCheck) && OutputRoom() < text.size()) {
        ReportError(Reported(kBufferFull));
        return;
    }
    for (char c : text) {
        PutChar(static_cast<std::uint8_t>(c));
        if (SerialStatus != 0) return;
    }
}

void ComPort::WriteBlock(std::span<const std::uint8_t> data, std::uint16_t& count) {
    SerialStatus = 0;
    count = 0;
    if (data.empty()) {
        ReportError(Reported(kNothingToDo));
        return;
    }
    if (!(record_->options & OptionNoRoomCheck) && OutputRoom() < data.size()) {
        ReportError(Reported(kBufferFull));
        return;
    }
    for (std::uint8_t c : data) {
        PutChar(c);
        if (SerialStatus != 0) return;
        // Counted only after PutChar left SerialStatus at 0, so after an error count tells how
        // many bytes were accepted.
        ++count;
    }
}

void ComPort::WriteBlockDirect(std::span<const std::uint8_t> data, std::uint16_t& count) {
    SerialStatus = 0;
    count = 0;
    if (data.empty()) {
        ReportError(Reported(kNothingToDo));
        return;
    }
    std::size_t length = data.size();
    if (!(record_->options & OptionNoRoomCheck)) {
        if (OutputRoom() < length) {
            ReportError(Reported(kBufferFull));
            return;
        }
    } else {
        // Without the room check the block is cut to what fits and no error is reported, so the
        // caller has to compare count with the size it gave.
        length = std::min<std::size_t>(length, OutputRoom());
    }
    auto n = static_cast<std::uint16_t>(length);
    {
        pc::IrqGuard off;
        Ring& ring = record_->output;
        std::uint16_t first = std::min<std::uint16_t>(n, record_->output_size - ring.write);
        std::memcpy(ring.bytes.data() + ring.write, data.data(), first);
        std::memcpy(ring.bytes.data(), data.data() + first, n - first);
        ring.write = static_cast<std::uint16_t>((ring.write + n) % record_->output_size);
        // The count is raised before the transmitter starts, both under the guard, so the new
        // bytes are in the ring and counted by then.
        record_->output_count += n;
        StartTransmitter();
    }
    count = n;
}

// The counts are kept apart from the ring positions because equal read and write positions fit
// both an empty and a full ring.
std::uint16_t ComPort::InputCount() { return record_->input_count; }
std::uint16_t ComPort::InputRoom() { return record_->input_size - record_->input_count; }
std::uint16_t ComPort::OutputCount() { return record_->output_count; }
std::uint16_t ComPort::OutputRoom() { return record_->output_size - record_->output_count; }

void ComPort::FlushInput() {
    SerialStatus = 0;
    {
        pc::IrqGuard off;
        record_->input.read = record_->input.write;
        record_->input_count = 0;
    }
    // Lines lowered to hold the other side off return to their go levels, which are low for an
    // inverted line. The ring is empty now, so there is no reason left to keep the other side
    // waiting.
    if (record_->lines_lowered) {
        record_->lines_lowered = false;
        if (record_->control_flow_mask & 0x01) SetDtr(record_->control_go_levels & 0x01);
        if (record_->control_flow_mask & 0x02) SetRts(record_->control_go_levels & 0x02);
    }
#if !ORMB_SERIAL_DOOR
    if (record_->xon_xoff && record_->xoff_sent) {
        record_->xoff_sent = false;
        PutChar(record_->xon_char);
    }
#endif
}

void ComPort::FlushOutput() {
    SerialStatus = 0;
    pc::IrqGuard off;
    record_->output.read = record_->output.write;
    record_->output_count = 0;
}

// Expects the bare kTimeout or kAborted that CheckTimeoutOrAbort left in SerialStatus, so nothing
// that changes the status may come between the two.
void ComPort::ReportWaitEnd() { ReportError(Reported(SerialStatus)); }

// Waits until the ring is empty, for at most `ticks` BIOS ticks of about 55 ms, so 91 allows some
// five seconds. An empty ring returns at once, even with 0 ticks.
void ComPort::DrainOutput(std::uint16_t ticks) {
    SerialStatus = 0;
    doorlib::EventTimer timer;
    doorlib::NewTimer(timer, ticks);
    while (record_->output_count != 0) {
        if (CheckTimeoutOrAbort(timer)) {
            ReportWaitEnd();
            return;
        }
        pc::Idle();
    }
}

#if !ORMB_SERIAL_DOOR
void ComPort::EnableXonXoff(std::uint16_t stop_threshold, std::uint16_t resume_threshold) {
    SerialStatus = 0;
    // The thresholds are nested: stop lies between kMinRing and the ring's size, resume between
    // kMinRing and stop. A pair that breaks this leaves the earlier settings in force.
    if (!InRange(stop_threshold, kMinRing, record_->input_size) || !InRange(resume_threshold, kMinRing, stop_threshold)) {
        ReportError(Reported(kOutOfRange));
        return;
    }
    record_->xoff_threshold = stop_threshold;
    record_->xon_threshold = resume_threshold;
    record_->xon_xoff = true;
}

void ComPort::DisableXonXoff() {
    SerialStatus = 0;
    record_->xon_xoff = false;
}

std::uint8_t ComPort::XonXoffState() {
    SerialStatus = 0;
    if (!record_->xon_xoff) return 0;
    if (record_->held_by_xoff && record_->xoff_sent) return 4;
    if (record_->xoff_sent) return 3;
    return record_->held_by_xoff ? 2 : 1;
}

void ComPort::ResumeOutput() {
    SerialStatus = 0;
    // Output that is not held is left alone; otherwise the hold is cleared before the transmitter
    // is started again.
    if (!record_->held_by_xoff) return;
    record_->held_by_xoff = false;
    if (record_->output_count != 0) StartTransmitter();
}

void ComPort::SetXonXoffChars(std::uint8_t xon, std::uint8_t xoff) {
    SerialStatus = 0;
    record_->xon_char = xon;
    record_->xoff_char = xoff;
}
#endif

void ComPort::EnableHardwareFlow(std::uint16_t full_threshold, std::uint16_t resume_threshold, std::uint16_t options) {
    SerialStatus = 0;
    if (options == 0) {
        ReportError(Reported(kNothingToDo));
        return;
    }
    if (!InRange(full_threshold, kMinRing, record_->input_size) || !InRange(resume_threshold, kMinRing, full_threshold)) {
        ReportError(Reported(kOutOfRange));
        return;
    }
    struct FlowLine {
        std::uint16_t select, invert;
        bool control;  // a modem-control output, else a modem-status input
        std::uint8_t bit;
    };
    // Each row pairs an option bit with its inverting bit four places up and the register bit:
    // DTR, RTS, DSR, CTS. Options 0Ah choose RTS and CTS, giving control_flow_mask 02h,
    // status_watch_mask 10h and the same values as go levels. Options 2Ah also invert RTS, so
    // control_go_levels becomes 0.
    static constexpr FlowLine kLines[] = {
        {0x01, 0x10, true, 0x01}, {0x02, 0x20, true, 0x02}, {0x04, 0x40, false, 0x20}, {0x08, 0x80, false, 0x10}};
    PortRecord& r = *record_;
    // All four start from zero, so a second call replaces the earlier choice of lines instead of
    // adding to it.
    r.control_flow_mask = r.control_go_levels = r.status_watch_mask = r.status_go_levels = 0;
    for (const FlowLine& line : kLines) {
        if (!(options & line.select)) continue;
        std::uint8_t& mask = line.control ? r.control_flow_mask : r.status_watch_mask;
        std::uint8_t& go = line.control ? r.control_go_levels : r.status_go_levels;
        mask |= line.bit;
        if (!(options & line.invert)) go |= line.bit;
    }
    r.full_threshold = full_threshold;
    r.resume_threshold = resume_threshold;
}

void ComPort::DisableHardwareFlow() {
    SerialStatus = 0;
    record_->control_flow_mask = 0;
    record_->status_watch_mask = 0;
}

std::uint8_t ComPort::HardwareFlowState() {
    SerialStatus = 0;
    if (!record_->control_flow_mask && !record_->status_watch_mask) return 0;
    bool held = record_->hold_reason == 1;
    if (held && record_->lines_lowered) return 4;
    if (record_->lines_lowered) return 3;
    return held ? 2 : 1;
}

std::uint8_t ComPort::ModemControl() { return record_->modem_control; }

// Reading and masking share one guard, so a change the handler records cannot fall between them
// and be lost. FFh keeps every bit, F0h drops the four change bits and FBh the ring edge alone.
std::uint8_t ComPort::ModemStatus(std::uint8_t clear_mask) {
    pc::IrqGuard off;
    std::uint8_t status = record_->modem_status;
    record_->modem_status &= clear_mask;
    return status;
}

std::uint8_t ComPort::LineControl() { return record_->line_control; }

std::uint8_t ComPort::LineStatus() {
    pc::IrqGuard off;
    std::uint8_t status = record_->line_status;
    // E1h clears bits 1 to 4, the overrun, parity, framing and break marks, so each is handed out
    // once: a latch of 63h is returned and becomes 61h.
    record_->line_status &= 0xE1;
    return status;
}

bool ComPort::CheckAbort() { return record_->abort_func(); }
bool ComPort::CheckAbortTimed() { return record_->abort_func(); }

bool ComPort::CheckTimeoutOrAbort(const doorlib::EventTimer& timer) {
    // The timer is asked first, so a wait that has both run out and been abandoned counts as a
    // timeout. The status gets the bare code here.
    if (doorlib::TimerExpired(timer)) {
        SerialStatus = kTimeout;
        return true;
    }
    if (CheckAbortTimed()) {
        SerialStatus = kAborted;
        return true;
    }
    return false;
}

// CharReady is tested before the timer, so a waiting character is delivered even with 0 ticks. A
// failed wait leaves FFh, which can also be a received character, so SerialStatus has to tell them
// apart.
void ComPort::GetCharTimeout(std::uint8_t& character, std::uint16_t ticks) {
    SerialStatus = 0;
    character = 0xFF;
    doorlib::EventTimer timer;
    doorlib::NewTimer(timer, ticks);
    while (!CharReady()) {
        if (CheckTimeoutOrAbort(timer)) {
            ReportWaitEnd();
            return;
        }
        pc::Idle();
    }
    GetChar(character);
}

void ComPort::GetStringDelim(std::string& text, std::uint8_t maximum, const DelimiterSet& delimiters,
                             std::uint16_t ticks) {
    SerialStatus = 0;
    text.clear();
    doorlib::EventTimer timer;
    doorlib::NewTimer(timer, ticks);
    // The wait's outcome is kept apart because ReadString clears SerialStatus.
    std::uint16_t wait_end = 0;
    while (!HasCompleteString(maximum, delimiters)) {
        if (CheckTimeoutOrAbort(timer)) {
            wait_end = SerialStatus;
            break;
        }
        pc::Idle();
    }
    if (wait_end && !(record_->options & OptionReadPartial)) {
        ReportError(Reported(wait_end));
        return;
    }
    ReadString(text, maximum, delimiters);
    // With OptionReadPartial, what arrived in time is still delivered. If 4 of 10 characters came,
    // ReadString ends with kInputDry and the timeout or abort is reported in its place; other read
    // errors stand.
    if (wait_end && (SerialStatus == 0 || SerialStatus == Reported(kInputDry))) ReportError(Reported(wait_end));
}

// SetModem sets both lines at once, so the other line's present level is read from the
// modem-control bits and passed along.
void ComPort::SetDtr(bool on) { SetModem(on, ModemControl() & 0x02); }
void ComPort::SetRts(bool on) { SetModem(ModemControl() & 0x01, on); }
std::uint8_t ComPort::ClearModemDeltas() { return ModemStatus(0xF0); }
bool ComPort::CheckCts() { return ModemStatus(0xFF) & 0x10; }
bool ComPort::CheckDsr() { return ModemStatus(0xFF) & 0x20; }
bool ComPort::CheckDcd() { return ModemStatus(0xFF) & 0x80; }
bool ComPort::CheckRingEdge() { return ModemStatus(0xFB) & 0x04; }
bool ComPort::LineErrorPending() { return (record_->line_status & 0x0E) != 0; }

std::uint16_t ComPort::GetLineError() {
    std::uint8_t status = LineStatus();
    // One error is chosen by rank, but LineStatus has already cleared them all: 0Ah gives
    // kOverrun, and the framing error beside it is not seen again.
    std::uint16_t code = (status & 0x02) ? kOverrun : (status & 0x04) ? kParity : (status & 0x08) ? kFraming : 0;
    SerialStatus = code;
    if (code) ReportError(Reported(code));
    return SerialStatus;
}

}  // namespace ormb::serial
