// The server side of the telnet protocol as a byte-stream filter: a telnet client's bytes in, the
// keys it typed out, with the answers its option negotiation needs. This side offers to echo,
// to suppress go-ahead and to send binary, asks the client to suppress go-ahead and to send
// binary, and refuses every other option. A client that does not send binary has its line ends
// (CR LF, CR NUL) reach the program as the CR of the Enter key; in binary, and while binary is
// asked for and not refused, every byte passes as it is.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ormb::pc {

class TelnetFilter {
public:
    // The offers that open a connection.
    std::vector<std::uint8_t> Greeting();
    // One byte from the client: a key goes to `keys`, an answer to the client to `reply`.
    void FromClient(std::uint8_t byte, std::vector<std::uint8_t>& keys, std::vector<std::uint8_t>& reply);
    // One byte for the client, as it goes on the wire.
    static void ToClient(std::uint8_t byte, std::vector<std::uint8_t>& wire);

private:
    // Where an option stands on one side of the connection.
    enum class Option : std::uint8_t { kNo, kAsked, kYes };
    enum class State : std::uint8_t { kData, kAfterCr, kCommand, kOption, kSub, kSubCommand };

    void Negotiate(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& reply);

    State state_ = State::kData;
    std::uint8_t verb_ = 0;
    std::array<Option, 256> ours_{};    // options this side performs (WILL/WONT)
    std::array<Option, 256> theirs_{};  // options the client performs (DO/DONT)
};

}  // namespace ormb::pc
