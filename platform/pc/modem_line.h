// A modem answering AT commands, on the machine's own clock: E, V, Q, Z, A, H, O, S registers,
// &W, &V and I, verbose or numeric result codes, the "+++" escape, ringing with RI and carrier
// with DCD, and RTS/CTS flow: while RTS is low it sends the UART nothing. The far end of a call
// is driven by the program's tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pc/line.h"

namespace ormb::pc {

struct ModemTiming {
    std::uint64_t answer_ms = 2000;   // from ATA during a ring to CONNECT
    std::uint64_t reset_busy_ms = 0;  // after Z, input is ignored this long
    std::uint64_t dtr_hangup_ms = 50; // DTR low this long hangs up a call
    std::uint64_t reply_ms = 1;       // from a command's CR to its result
};

class ModemLine : public LineBackend {
public:
    explicit ModemLine(ModemTiming timing = {});

    void Transmit(std::uint8_t byte, std::uint64_t time) override;
    void SetOutputs(bool dtr, bool rts, std::uint64_t time) override;
    void SetFormat(std::uint32_t bps, std::uint8_t lcr) override;
    void Poll(std::uint64_t time) override;
    LineInputs Inputs() const override;
    std::uint64_t NextEvent() const override;

    // The far end: a call comes in, sends data, hangs up; what the host sent while on line.
    void Ring();
    void RemoteSend(std::string_view data);
    void RemoteHangUp();
    std::string TakeRemoteReceived();

    bool Carrier() const { return carrier_; }
    // A call is there and not yet answered.
    bool Ringing() const { return ringing_; }
    bool Online() const { return online_; }

private:
    struct Profile {
        bool echo = true, verbose = true, quiet = false;
        std::array<std::uint8_t, 13> s{0, 0, 43, 13, 10, 8, 2, 50, 2, 6, 14, 95, 50};
    };
    enum Result { kOk = 0, kConnect = 1, kRing = 2, kNoCarrier = 3, kError = 4 };

    void Execute(std::string_view line, std::uint64_t time);
    // Runs the commands after "AT"; the result to give at the end, none when one was given or
    // is still to come. Listings go to `text`.
    std::optional<Result> RunCommands(std::string_view commands, std::uint64_t time, std::string& text);
    void Reply(Result result, std::uint64_t time);
    void Say(std::string_view text, std::uint64_t time);
    void HangUp(std::uint64_t time, bool report);
    void Connect(std::uint64_t time);
    std::string ProfileListing(const Profile& p) const;
    std::uint64_t GuardNs() const;
    bool RingOn(std::uint64_t time) const;
    // When RI falls in the ring that started last.
    std::uint64_t RingEnd() const;

    ModemTiming timing_;
    Profile active_, stored_;
    std::uint64_t now_ = 0;
    std::string line_;
    std::uint32_t bps_ = 2400;
    bool dtr_ = false;
    std::uint64_t dtr_low_since_ = 0;
    std::uint64_t busy_until_ = 0;
    bool carrier_ = false, online_ = false;
    bool ringing_ = false;    // a call is there, until it connects or the caller gives up
    bool answering_ = false;  // off hook for it: the bell is silent while the carriers meet
    std::uint64_t ring_start_ = 0;
    std::uint64_t rings_seen_ = 0;
    std::uint64_t answer_at_ = kNever;   // CONNECT, or NO CARRIER when no call is there
    std::uint64_t escape_at_ = kNever;
    std::uint64_t last_sent_ = 0;
    int plus_count_ = 0;
    std::string remote_received_;
};

}  // namespace ormb::pc
