#include "platform/pc/listening_modem.h"

#include <unistd.h>

#include "platform/pc/loopback.h"

namespace ormb::pc {
namespace {

// The caller's end of a call: DCD while the connection is open.
class CallLine : public FdLine {
public:
    explicit CallLine(int socket) { Attach(socket, socket, true); }
    LineInputs Inputs() const override { return {true, true, false, Attached()}; }
};

}  // namespace

std::unique_ptr<ListeningModem> ListeningModem::Listen(const std::string& port, std::string& error) {
    std::unique_ptr<ListeningModem> modem(new ListeningModem);
    modem->listener_ = ListenOnLoopback(port, modem->port_, error);
    if (modem->listener_ < 0) return nullptr;
    return modem;
}

ListeningModem::~ListeningModem() {
    call_.reset();
    if (listener_ >= 0) close(listener_);
}

void ListeningModem::Transmit(std::uint8_t byte, std::uint64_t time) {
    ModemLine::Transmit(byte, time);
    for (char c : TakeRemoteReceived()) {
        if (call_) call_->Transmit(static_cast<std::uint8_t>(c), time);
    }
    EndHungUpCall();
}

void ListeningModem::SetOutputs(bool dtr, bool rts, std::uint64_t time) {
    rts_ = rts;
    ModemLine::SetOutputs(dtr, rts, time);
}

void ListeningModem::Poll(std::uint64_t time) {
    ModemLine::Poll(time);
    if (int peer = AcceptPeer(listener_); peer >= 0) {
        if (call_) {
            close(peer);  // busy
        } else {
            call_ = std::make_unique<CallLine>(peer);
            answered_ = false;
            Ring();
        }
    }
    if (!call_) return;
    call_->Poll(time);
    if (!Online()) {
        while (call_->NextArrival()) call_->TakeArrival();  // no carrier, or in command mode
    } else if (rts_ && !NextArrival()) {
        // The caller's bytes move on only as the UART takes them, and not while RTS is low.
        while (auto at = call_->NextArrival()) Arrive(*at, call_->TakeArrival());
    }
    if (!call_->Inputs().dcd && !call_->NextArrival()) {
        call_.reset();
        RemoteHangUp();
        return;
    }
    answered_ = answered_ || Carrier();
    EndHungUpCall();
}

void ListeningModem::EndHungUpCall() {
    if (answered_ && !Carrier()) call_.reset();
}

int ListeningModem::WaitFd() const { return call_ ? call_->WaitFd() : listener_; }

}  // namespace ormb::pc
