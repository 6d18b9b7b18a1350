/*
 * Joins a modem to one TCP caller at a time. Exchange accepts the caller, rings, and ends the call
 * when either side drops it; the host's output goes through ModemLine first, and what that yields
 * for the remote end goes to the caller. The caller's bytes come back through TakeCallersBytes
 * into the modem's own arrival queue.
 */
#include "platform/pc/listening_modem.h"

#include <unistd.h>

#include "platform/pc/loopback.h"

namespace ormb::pc {
namespace {

// The caller's end of a call: DCD while the connection is open.
class CallLine : public FdLine {
public:
    explicit CallLine(int socket) { Attach(socket, socket, true); }
};

}  // namespace

std::unique_ptr<ListeningModem> ListeningModem::Listen(const std::string& port, std::string& error) {
    std::unique_ptr<ListeningModem> modem(new ListeningModem);
    modem->listener_ = ListenOnLoopback(port, "modem", modem->port_, error);
    if (modem->listener_ < 0) return nullptr;
    return modem;
}

ListeningModem::~ListeningModem() {
    call_.reset();
    if (listener_ >= 0) close(listener_);
}

// Without a call the bytes are still taken from the modem, and dropped.
void ListeningModem::Transmit(std::uint8_t byte, std::uint64_t time) {
    ModemLine::Transmit(byte, time);
    for (char c : TakeRemoteReceived()) {
        if (call_) call_->Transmit(static_cast<std::uint8_t>(c), time);
    }
}

bool ListeningModem::TakesMore() const { return !call_ || !Online() || call_->TakesMore(); }

LineInputs ListeningModem::Inputs() const {
    LineInputs in = ModemLine::Inputs();
    if (call_ && Online()) in.cts = in.cts && call_->Inputs().cts;
    return in;
}

void ListeningModem::SetOutputs(bool dtr, bool rts, std::uint64_t time) {
    rts_ = rts;
    // The call is told DTR is up whatever the host sets; the modem decides on a hang-up, and
    // Exchange then closes the call.
    if (call_) call_->SetOutputs(true, rts, time);  // RTS low holds the caller's bytes back
    ModemLine::SetOutputs(dtr, rts, time);
}

void ListeningModem::SetFormat(std::uint32_t bps, std::uint8_t lcr) {
    // A speed of 0 reaches the modem only; the call keeps its last format.
    if (bps) {
        bps_ = bps;
        lcr_ = lcr;
        if (call_) call_->SetFormat(bps, lcr);
    }
    ModemLine::SetFormat(bps, lcr);
}

void ListeningModem::TakeCallersBytes() {
    if (!call_) return;
    if (!Online()) {
        while (call_->NextArrival()) call_->TakeArrival();
    } else if (!NextArrival()) {
        while (auto at = call_->NextArrival()) Arrive(*at, call_->TakeArrival());
    }
}

void ListeningModem::Poll(std::uint64_t time) {
    ModemLine::Poll(time);
    TakeCallersBytes();
}

void ListeningModem::Exchange(std::uint64_t time) {
    if (int peer = AcceptPeer(listener_); peer >= 0) {
        if (call_) {
            close(peer);  // busy
        } else {
            call_ = std::make_unique<CallLine>(peer);
            // A new call missed earlier settings, so it gets the remembered ones.
            if (bps_) call_->SetFormat(bps_, lcr_);
            call_->SetOutputs(true, rts_, time);
            Ring();
        }
    }
    if (!call_) return;
    call_->Exchange(time);
    TakeCallersBytes();
    // A caller who closed is kept while bytes are still on offer, so the last ones arrive before
    // the hang-up.
    if (!call_->Inputs().dcd && !call_->NextArrival()) {
        call_.reset();
        RemoteHangUp();
        return;
    }
    if (!Ringing() && !Carrier()) call_.reset();  // hung up here
}

int ListeningModem::WaitFd() const { return call_ ? call_->WaitFd() : listener_; }

}  // namespace ormb::pc
