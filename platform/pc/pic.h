// The two 8259A interrupt controllers of an AT: master at 20h/21h with vectors 08h-0Fh, slave at
// A0h/A1h with vectors 70h-77h, cascaded on the master's line 2. Requests latch on a rising edge
// of their line; fixed priority; non-specific end of interrupt; OCW3 selects IRR or ISR reads.
#pragma once

#include <cstdint>
#include <optional>

namespace ormb::pc {

class Pic8259 {
public:
    Pic8259(std::uint8_t vector_base, std::uint8_t mask) : base_(vector_base), imr_(mask) {}

    std::uint8_t Read(std::uint8_t offset) const;
    void Write(std::uint8_t offset, std::uint8_t value);
    void SetLine(int line, bool level);

    // The line that would be delivered next (unmasked, above everything in service), if any.
    std::optional<int> Pending() const;
    // Moves `line` from requested to in service; returns its vector.
    std::uint8_t Acknowledge(int line);
    std::uint8_t InService() const { return isr_; }

private:
    std::uint8_t base_;
    std::uint8_t imr_;
    std::uint8_t irr_ = 0, isr_ = 0, lines_ = 0;
    bool read_isr_ = false;
};

class PicPair {
public:
    PicPair() : master_(0x08, 0xB8), slave_(0x70, 0xFF) {}

    // Ports 20h, 21h, A0h, A1h.
    std::uint8_t Read(std::uint16_t port) const;
    void Write(std::uint16_t port, std::uint8_t value);
    void SetIrq(int irq, bool level);
    // Acknowledges the highest request that may interrupt now and gives its vector.
    std::optional<std::uint8_t> Acknowledge();

    const Pic8259& Master() const { return master_; }
    const Pic8259& Slave() const { return slave_; }

private:
    void UpdateCascade();

    Pic8259 master_, slave_;
};

}  // namespace ormb::pc
