#include "platform/pc/telnet_line.h"

namespace ormb::pc {

void TelnetLine::Send(const std::vector<std::uint8_t>& bytes, std::uint64_t time) {
    for (std::uint8_t byte : bytes) wire_->Transmit(byte, time);
}

void TelnetLine::Transmit(std::uint8_t byte, std::uint64_t time) {
    std::vector<std::uint8_t> wire;
    TelnetFilter::ToClient(byte, wire);
    Send(wire, time);
}

void TelnetLine::SetOutputs(bool dtr, bool rts, std::uint64_t time) {
    HoldArrivals(!rts, time);  // as the wire holds its own
    wire_->SetOutputs(dtr, rts, time);
}

void TelnetLine::Poll(std::uint64_t time) {
    wire_->Poll(time);
    Decode(time);
}

void TelnetLine::Exchange(std::uint64_t time) {
    wire_->Exchange(time);
    const bool peer = wire_->Inputs().dcd;
    if (peer && !peer_) {
        filter_ = {};
        Send(filter_.Greeting(), time);
    }
    peer_ = peer;
    Decode(time);
}

void TelnetLine::Decode(std::uint64_t time) {
    if (NextArrival()) return;
    std::vector<std::uint8_t> keys, reply;
    // While the peer takes none of the output, its input waits too: a client that asks and asks
    // without reading the answers would otherwise pile them up in the line.
    while (wire_->TakesMore()) {
        const auto at = wire_->NextArrival();
        if (!at) break;
        RxChar c = wire_->TakeArrival();
        keys.clear();
        filter_.FromClient(c.byte, keys, reply);
        for (std::uint8_t key : keys) Arrive(*at, {key, c.errors});
        Send(reply, time);
        reply.clear();
    }
}

}  // namespace ormb::pc
