// A UART of the 8250 family as its register file plus one routine that recomputes the interrupt
// line after every register access and every event. The line side is a LineBackend.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/pc/line.h"

namespace ormb::pc {

enum class UartType : std::uint8_t { k8250B, k16450, k16550, k16550A };

// The chip's holding registers: a FIFO of at most 16 entries, kept in place.
template <typename T>
class ChipFifo {
public:
    static constexpr std::size_t kCapacity = 16;

    bool Empty() const { return count_ == 0; }
    std::size_t Size() const { return count_; }
    T& Front() { return items_[head_]; }
    T& Back() { return items_[(head_ + count_ - 1) % kCapacity]; }
    void PushBack(T value) { items_[(head_ + count_++) % kCapacity] = value; }
    void PopFront() {
        head_ = (head_ + 1) % kCapacity;
        --count_;
    }
    void Clear() { head_ = count_ = 0; }
    template <typename Predicate>
    bool Any(Predicate predicate) const {
        for (std::size_t i = 0; i < count_; ++i) {
            if (predicate(items_[(head_ + i) % kCapacity])) return true;
        }
        return false;
    }

private:
    std::array<T, kCapacity> items_{};
    std::uint8_t head_ = 0, count_ = 0;
};

class Uart {
public:
    Uart(UartType type, std::unique_ptr<LineBackend> line);

    UartType Type() const { return type_; }
    LineBackend& Line() { return *line_; }

    // Register access at `offset` 0..7 from the base; the machine advances the chip first.
    std::uint8_t Read(std::uint8_t offset);
    void Write(std::uint8_t offset, std::uint8_t value);

    // Runs shifting, reception and the line up to `now`.
    void Advance(std::uint64_t now);
    // The next moment the chip changes by itself.
    std::uint64_t NextEvent() const;
    // INTR gated by OUT2: the level at the interrupt controller's input.
    bool IrqPin() const { return Identity() != kNoInterrupt && (mcr_ & 0x08) != 0; }

    // Nanoseconds one character takes at the current divisor and format.
    std::uint64_t CharTime() const { return char_time_; }

private:
    static constexpr std::uint8_t kNoInterrupt = 0x01;

    bool FifoMode() const { return type_ == UartType::k16550A && fifo_on_; }
    bool LoopMode() const { return (mcr_ & 0x10) != 0; }
    std::size_t Depth() const { return FifoMode() ? 16 : 1; }
    bool ThrEmpty() const { return tx_.Empty(); }
    std::uint8_t Identity() const;
    std::uint8_t LineStatus() const;
    bool TimeoutPending() const;

    void Receive(RxChar c, std::uint64_t time);
    void LoadHeadErrors();
    void CompleteShift();
    void StartShift(std::uint64_t time);
    void RefreshModemStatus();
    void LineOutputsChanged();
    void FormatChanged();
    void WriteFifoControl(std::uint8_t value);

    UartType type_;
    std::unique_ptr<LineBackend> line_;
    std::uint64_t now_ = 0;

    ChipFifo<RxChar> rx_;        // RBR, or the receive FIFO
    ChipFifo<std::uint8_t> tx_;  // THR, or the transmit FIFO
    bool shifting_ = false;
    bool tx_held_ = false;  // the character shifted out waits for the line to take it
    std::uint8_t tsr_ = 0;
    std::uint64_t shift_done_ = 0;
    std::uint64_t rx_ready_ = 0;       // a character may arrive from this moment on
    std::uint64_t rx_activity_ = 0;    // last reception or RBR read (character time-out)

    std::uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, scratch_ = 0, dll_ = 0x0C, dlm_ = 0;
    std::uint8_t errors_ = 0;  // sticky OE, PE, FE, BI
    std::uint8_t msr_ = 0;
    bool thre_pending_ = false;
    bool fifo_on_ = false;     // FCR bit 0 (16550 and 16550A)
    std::uint8_t trigger_ = 1;
    std::uint64_t char_time_;  // follows the divisor and the format
};

}  // namespace ormb::pc
