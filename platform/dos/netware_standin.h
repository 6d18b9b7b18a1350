// A NetWare shell stand-in: it answers the connection number (DCh), the file server's
// connection limit (E3h sub-function 11h) and the error mode (DDh). The setting
// ORMB_NETWARE="connection[,max connections]" installs one for the process; tests may also
// install their own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos/net_shell.h"
#include "platform/runtime/exit_chain.h"

namespace ormb::dos {

class NetWareStandIn : public NetShell {
public:
    NetWareStandIn(std::uint8_t connection, std::uint16_t max_connections)
        : connection_(connection), max_connections_(max_connections) {}

    std::uint8_t Call(std::uint8_t function, std::uint8_t, std::span<const std::uint8_t> request,
                      std::span<std::uint8_t> reply) override {
        constexpr std::uint8_t kConnectionNumber = 0xDC;
        constexpr std::uint8_t kServerServices = 0xE3;
        constexpr std::uint8_t kServerInformation = 0x11;
        if (function == kConnectionNumber) return connection_;
        // The reply's length word comes first; the limit is a high-byte-first word at 52.
        if (function == kServerServices && request.size() > 2 &&
            request[2] == kServerInformation && reply.size() >= 54) {
            reply[52] = static_cast<std::uint8_t>(max_connections_ >> 8);
            reply[53] = static_cast<std::uint8_t>(max_connections_ & 0xFF);
        }
        return 0;
    }

private:
    std::uint8_t connection_;
    std::uint16_t max_connections_;
};

// Installs the stand-in ORMB_NETWARE asks for when no shell is installed yet. A setting not of
// its form stops the program, rather than leave the engine to find no shell.
inline void InstallNetShellFromSetting() {
    static std::optional<NetWareStandIn> from_setting;
    const std::string setting = rt::GetEnv("ORMB_NETWARE");
    if (InstalledNetShell() != nullptr || setting.empty()) return;
    const std::size_t comma = setting.find(',');
    const std::string_view text = setting;
    const auto connection = rt::NumberSetting(text.substr(0, comma), 1, 255);
    const auto max_connections =
        comma == std::string::npos ? std::optional<std::uint32_t>(250)
                                   : rt::NumberSetting(text.substr(comma + 1), 1, 0xFFFF);
    if (!connection || !max_connections) {
        rt::RefuseSetting("ORMB_NETWARE: \"" + setting +
                          "\" is not a connection number and limit such as 2,250.");
    }
    from_setting.emplace(static_cast<std::uint8_t>(*connection),
                         static_cast<std::uint16_t>(*max_connections));
    InstalledNetShell() = &*from_setting;
}

}  // namespace ormb::dos
