#include "platform/pc/pic.h"

#include <bit>

namespace ormb::pc {

std::uint8_t Pic8259::Read(std::uint8_t offset) const {
    if (offset == 1) return imr_;
    return read_isr_ ? isr_ : irr_;
}

void Pic8259::Write(std::uint8_t offset, std::uint8_t value) {
    if (offset == 1) {
        imr_ = value;
        return;
    }
    if ((value & 0x18) == 0x08) {  // OCW3
        if (value & 0x02) read_isr_ = (value & 0x01) != 0;
        return;
    }
    if ((value & 0x18) == 0x00 && (value & 0xE0) == 0x20) {  // OCW2 non-specific EOI
        // The lowest set bit has the highest priority, so one EOI ends the innermost handler: isr_
        // 0x28 becomes 0x20.
        for (int line = 0; line < 8; ++line) {
            if (isr_ & (1u << line)) {
                isr_ &= ~(1u << line);
                break;
            }
        }
    }
}

void Pic8259::SetLine(int line, bool level) {
    std::uint8_t bit = 1u << line;
    // A line that stays high requests only once, and dropping it leaves the latched request
    // standing.
    if (level && !(lines_ & bit)) irr_ |= bit;
    lines_ = level ? (lines_ | bit) : (lines_ & ~bit);
}

std::optional<int> Pic8259::Pending() const {
    // The highest-priority unmasked request, unless a line at or above it is in service.
    const unsigned requests = irr_ & ~imr_ & 0xFFu;
    if (requests == 0) return std::nullopt;
    const unsigned bit = requests & (0u - requests);
    if (isr_ & ((bit << 1) - 1)) return std::nullopt;
    return std::countr_zero(bit);
}

std::uint8_t Pic8259::Acknowledge(int line) {
    std::uint8_t bit = 1u << line;
    irr_ &= ~bit;
    isr_ |= bit;
    return static_cast<std::uint8_t>(base_ + line);
}

std::uint8_t PicPair::Read(std::uint16_t port) const {
    const Pic8259& pic = port >= 0xA0 ? slave_ : master_;
    return pic.Read(port & 1);
}

void PicPair::Write(std::uint16_t port, std::uint8_t value) {
    Pic8259& pic = port >= 0xA0 ? slave_ : master_;
    pic.Write(port & 1, value);
    UpdateCascade();
}

void PicPair::SetIrq(int irq, bool level) {
    if (irq >= 8) {
        slave_.SetLine(irq - 8, level);
        UpdateCascade();
    } else if (irq != 2) {
        master_.SetLine(irq, level);
    }
}

void PicPair::UpdateCascade() { master_.SetLine(2, slave_.Pending().has_value()); }

std::optional<std::uint8_t> PicPair::Acknowledge() {
    UpdateCascade();
    auto line = master_.Pending();
    if (!line) return std::nullopt;
    if (*line != 2) return master_.Acknowledge(*line);
    auto slave_line = slave_.Pending();
    master_.Acknowledge(2);
    if (!slave_line) return std::uint8_t{0x77};  // spurious: the slave withdrew its request
    std::uint8_t vector = slave_.Acknowledge(*slave_line);
    UpdateCascade();
    return vector;
}

}  // namespace ormb::pc
