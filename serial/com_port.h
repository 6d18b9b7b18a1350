// The serial port object programs use: it opens a port through the UART driver and adds string
// and block reads that stop at a length or a delimiter, writes that check the output room,
// flushing and draining, flow-control set-up, line and modem-status queries, and timed waits on
// the BIOS tick. Every method reports through SerialStatus; errors pass through ReportError.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "doorlib/tick_timer.h"
#include "serial/uart_driver.h"

namespace ormb::serial {

// The characters that end a read; empty: none does.
using DelimiterSet = std::bitset<256>;

// Adds the other case of every letter (and pairs the codes around the letters the same way):
// 40h-60h gain the code 20h above, then 60h-80h the code 20h below, on the set as it grows.
void AddOtherCaseDelimiters(DelimiterSet& set);

class ComPort {
public:
    // Opens the port (UartInitPort); IsOpen() tells whether it worked, SerialStatus why not.
    ComPort(std::uint8_t port, std::int32_t speed, std::uint8_t parity, std::uint8_t data_bits,
            std::uint8_t stop_bits, std::uint16_t input_size, std::uint16_t output_size, std::uint16_t options);
    // The constructor that fails: null, with the open's code in SerialStatus.
    static std::unique_ptr<ComPort> InitComPort(std::uint8_t port, std::int32_t speed, std::uint8_t parity,
                                                std::uint8_t data_bits, std::uint8_t stop_bits,
                                                std::uint16_t input_size, std::uint16_t output_size,
                                                std::uint16_t options);
    ComPort(const ComPort&) = delete;
    ComPort& operator=(const ComPort&) = delete;
    // Done: closes the port.
    virtual ~ComPort();

    bool IsOpen() const { return record_ != nullptr; }
    PortRecord* Record() const { return record_; }
    std::uint8_t Port() const { return port_; }

    virtual void SetLine(std::int32_t speed, std::uint8_t parity, std::uint8_t data_bits, std::uint8_t stop_bits);
    virtual void GetLine(std::int32_t& speed, std::uint8_t& parity, std::uint8_t& data_bits, std::uint8_t& stop_bits,
                         bool from_uart);
    virtual void SetModem(bool dtr, bool rts);
    virtual void GetModem(bool& dtr, bool& rts);
    virtual void GetChar(std::uint8_t& character);
    virtual void PeekChar(std::uint8_t& character, std::uint16_t n);
    virtual void PutChar(std::uint8_t character);
    virtual void StartTransmitter();
    virtual bool CharReady();
    virtual bool TransmitReady();
    virtual void SendBreak();
    virtual void EnableInterrupts(bool hook_vector);
    virtual void DisableInterrupts(bool restore_vector);
    virtual void SavePortState(UartState& state);
    virtual void RestorePortState(const UartState& state);
    virtual void ReportError(std::uint16_t code);
    virtual void ReadString(std::string& text, std::uint8_t maximum, const DelimiterSet& delimiters);
    // Block reads stop at `maximum` (0: none) and never run past the buffer.
    virtual void ReadBlock(std::span<std::uint8_t> buffer, std::uint16_t maximum, std::uint16_t& count,
                           const DelimiterSet& delimiters);
    virtual void ReadBlockDirect(std::span<std::uint8_t> buffer, std::uint16_t maximum, std::uint16_t& count,
                                 const DelimiterSet& delimiters);
    virtual void WriteString(std::string_view text);
    virtual void WriteBlock(std::span<const std::uint8_t> data, std::uint16_t& count);
    virtual void WriteBlockDirect(std::span<const std::uint8_t> data, std::uint16_t& count);
    virtual std::uint16_t InputCount();
    virtual std::uint16_t InputRoom();
    virtual std::uint16_t OutputCount();
    virtual std::uint16_t OutputRoom();
    virtual void FlushInput();
    virtual void FlushOutput();
    virtual void DrainOutput(std::uint16_t ticks);
#if !ORMB_SERIAL_DOOR
    virtual void EnableXonXoff(std::uint16_t stop_threshold, std::uint16_t resume_threshold);
    virtual void DisableXonXoff();
    // 0 off, 1 on and idle, 2 output held by a received XOFF, 3 XOFF sent, 4 both.
    virtual std::uint8_t XonXoffState();
    virtual void ResumeOutput();
    virtual void SetXonXoffChars(std::uint8_t xon, std::uint8_t xoff);
#endif
    virtual void EnableHardwareFlow(std::uint16_t full_threshold, std::uint16_t resume_threshold,
                                    std::uint16_t options);
    virtual void DisableHardwareFlow();
    // 0 off, 1 on and idle, 2 output held, 3 input lines lowered, 4 both.
    virtual std::uint8_t HardwareFlowState();
    virtual std::uint8_t ModemControl();
    // The accumulated modem status; then status := status AND clear_mask.
    virtual std::uint8_t ModemStatus(std::uint8_t clear_mask);
    virtual std::uint8_t LineControl();
    // The latched line status; then the latch keeps only bits E1h.
    virtual std::uint8_t LineStatus();
    virtual bool CheckAbort();
    virtual bool CheckAbortTimed();

    // True when `maximum` (not 0) characters are waiting, or a delimiter is among them.
    bool HasCompleteString(std::uint8_t maximum, const DelimiterSet& delimiters);
    // The 1-based position of the first waiting delimiter; 0 when none is waiting.
    std::uint16_t FindDelimiterInInput(const DelimiterSet& delimiters);
    void GetCharTimeout(std::uint8_t& character, std::uint16_t ticks);
    void GetStringDelim(std::string& text, std::uint8_t maximum, const DelimiterSet& delimiters, std::uint16_t ticks);
    bool CheckTimeoutOrAbort(const doorlib::EventTimer& timer);
    void SetDtr(bool on);
    void SetRts(bool on);
    std::uint8_t ClearModemDeltas();
    bool CheckCts();
    bool CheckDsr();
    bool CheckDcd();
    // Each trailing edge of RI answers true once.
    bool CheckRingEdge();
    bool LineErrorPending();
    std::uint16_t GetLineError();

private:
    // The refusals every read starts with: nothing to stop at (18904), or no whole string of
    // `whole` characters waiting without OptionReadPartial (12922).
    bool ReadMayStart(std::uint16_t maximum, std::uint16_t whole, const DelimiterSet& delimiters);
    bool WholeStringWaiting(std::uint16_t length, const DelimiterSet& delimiters);
    DelimiterSet Widened(const DelimiterSet& delimiters) const;
    // Ends a wait that timed out or was abandoned with 12923 or 12926.
    void ReportWaitEnd();

    PortRecord* record_ = nullptr;
    std::uint8_t port_ = 0;
};

}  // namespace ormb::serial
