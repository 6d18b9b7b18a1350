// The caller's line on the serial port: what cannot be sent within a minute hangs the caller up.
#pragma once

#include <string_view>

#include "door/caller_output.h"
#include "serial/com_port.h"

namespace ormb::door {

// 60 seconds.
constexpr std::uint16_t kCallerSendTicks = 1092;

class PortCallerLine : public CallerLine {
public:
    explicit PortCallerLine(serial::ComPort& port) : port_(port) {}
    void SendChar(char ch) override;
    void SendString(std::string_view text) override;

private:
    // Any status after a send drops DTR and throws away what waits to go out.
    void HangUpOnFailure();

    serial::ComPort& port_;
};

}  // namespace ormb::door
