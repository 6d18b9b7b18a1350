// A line that speaks telnet to its peer: a tcp or inherited-descriptor line with the telnet filter
// between the peer and the UART. Each new peer gets the filter's offers.
#pragma once

#include <memory>

#include "platform/pc/line.h"
#include "platform/pc/telnet.h"

namespace ormb::pc {

class TelnetLine : public LineBackend {
public:
    explicit TelnetLine(std::unique_ptr<LineBackend> wire) : wire_(std::move(wire)) {}

    void Transmit(std::uint8_t byte, std::uint64_t time) override;
    void SetOutputs(bool dtr, bool rts, std::uint64_t time) override;
    bool TakesMore() const override { return wire_->TakesMore(); }
    void SetBreak(bool on, std::uint64_t time) override { wire_->SetBreak(on, time); }
    void SetFormat(std::uint32_t bps, std::uint8_t lcr) override { wire_->SetFormat(bps, lcr); }
    void Poll(std::uint64_t time) override;
    void Exchange(std::uint64_t time) override;
    LineInputs Inputs() const override { return wire_->Inputs(); }
    LineOutputs PresentOutputs() const override { return wire_->PresentOutputs(); }
    std::uint64_t NextEvent() const override { return wire_->NextEvent(); }
    int WaitFd() const override { return wire_->WaitFd(); }

    // The line that carries the telnet stream.
    LineBackend& Wire() { return *wire_; }

private:
    void Send(const std::vector<std::uint8_t>& bytes, std::uint64_t time);
    // Decodes what the wire received once the UART has taken the keys before it, so that the
    // wire's own pacing holds, and while the wire takes output.
    void Decode(std::uint64_t time);

    std::unique_ptr<LineBackend> wire_;
    TelnetFilter filter_;
    bool peer_ = false;
};

}  // namespace ormb::pc
