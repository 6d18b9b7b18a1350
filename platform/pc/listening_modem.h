// The in-process modem with a telephone line: each connection to a TCP port on 127.0.0.1 is an
// incoming call. The modem rings (RI and "RING") until it answers, on ATA or after S0 rings,
// and then carries the caller's bytes behind its CONNECT; nothing passes before. A hang-up here
// (ATH, a DTR drop, Z) ends the connection, and the caller's closing it drops the carrier
// ("NO CARRIER"). A connection while a call is on finds the line busy and is closed at once.
#pragma once

#include <memory>
#include <string>

#include "platform/pc/fd_line.h"
#include "platform/pc/modem_line.h"

namespace ormb::pc {

class ListeningModem : public ModemLine {
public:
    static std::unique_ptr<ListeningModem> Listen(const std::string& port, std::string& error);
    ~ListeningModem() override;

    void Transmit(std::uint8_t byte, std::uint64_t time) override;
    // On line, the caller's connection holds the host's output back as the line it is.
    bool TakesMore() const override;
    LineInputs Inputs() const override;
    void SetOutputs(bool dtr, bool rts, std::uint64_t time) override;
    void SetFormat(std::uint32_t bps, std::uint8_t lcr) override;
    void Poll(std::uint64_t time) override;
    void Exchange(std::uint64_t time) override;
    int WaitFd() const override;
    int Port() const { return port_; }

private:
    ListeningModem() = default;
    // Moves the caller's bytes on as the UART takes them; before the answer and in command
    // mode they go nowhere.
    void TakeCallersBytes();

    int listener_ = -1;
    int port_ = 0;
    std::unique_ptr<FdLine> call_;  // the caller's connection
    bool rts_ = false;
    std::uint32_t bps_ = 0;
    std::uint8_t lcr_ = 0;
};

}  // namespace ormb::pc
