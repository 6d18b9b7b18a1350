/*
 * Finds the connections of a login name on a NetWare server and broadcasts a short text to them.
 * Requests and replies travel as ShellBuffers through Call. InitNetNoticeUnit must run before
 * NetPresent is of use, and callers test it themselves, because SendNetNotice does not.
 * SendNetNotice probes the connection numbers one by one through FindUserConnection, collects
 * those that match and hands the list to SendBroadcast.
 */
#include "doorlib/net_notice.h"

#include <algorithm>
#include <vector>

#include "doorlib/text_utils.h"
#include "platform/dos/net_shell.h"

namespace ormb::doorlib {

bool NetPresent = false;

namespace {

constexpr std::uint8_t kBinderyServices = 0xE3;
constexpr std::uint8_t kMessageServices = 0xE1;
constexpr std::uint8_t kGetAccessLevel = 0x46;
constexpr std::uint8_t kGetServerInformation = 0x11;
constexpr std::uint8_t kGetObjectConnections = 0x15;
constexpr std::uint8_t kSendBroadcast = 0x00;
constexpr std::uint8_t kHighestConnection = 255;  // connection numbers are bytes

// A request or reply buffer: a length word, then the data, numbers high byte first.
class ShellBuffer {
public:
    // The length word counts the data without itself. A request starts at 0 and grows with each
    // Byte; a reply is made at its full size, so ShellBuffer(5) has 7 bytes and begins with 5, 0.
    explicit ShellBuffer(std::uint16_t length = 0) : bytes_(2 + length, 0) { SetLength(length); }

    void Byte(std::uint8_t value) {
        bytes_.push_back(value);
        SetLength(static_cast<std::uint16_t>(bytes_.size() - 2));
    }
    void Word(std::uint16_t value) {
        Byte(static_cast<std::uint8_t>(value >> 8));
        Byte(static_cast<std::uint8_t>(value & 0xFF));
    }
    // A length byte and the text cut to `most`; `padded` fills the room up to `most` with 0.
    void Text(std::string_view text, std::size_t most, bool padded) {
        const std::size_t n = std::min(text.size(), most);
        Byte(static_cast<std::uint8_t>(n));
        // The length byte gives the real length even when padded: "BOB" with `most` 47 becomes 3,
        // the three letters and 44 zeros.
        for (std::size_t i = 0; i < (padded ? most : n); ++i) {
            Byte(i < n ? static_cast<std::uint8_t>(text[i]) : 0);
        }
    }

    std::span<std::uint8_t> Bytes() { return bytes_; }
    std::span<const std::uint8_t> Data() const { return std::span(bytes_).subspan(2); }
    // `at` counts from the first data byte, after the length word, and four bytes must follow it.
    // Bytes 0, 0, 1, 2 give 258.
    std::uint32_t Long(std::size_t at) const {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = value << 8 | Data()[at + i];
        return value;
    }

private:
    // Low byte first, unlike the numbers in the data: a length of 139 is stored as 8Bh, 00h.
    void SetLength(std::uint16_t length) {
        bytes_[0] = static_cast<std::uint8_t>(length & 0xFF);
        bytes_[1] = static_cast<std::uint8_t>(length >> 8);
    }

    std::vector<std::uint8_t> bytes_;
};

std::uint8_t Call(std::uint8_t function, std::uint8_t al, ShellBuffer& request,
                  ShellBuffer& reply) {
    return dos::NetShellCall(function, al, request.Bytes(), reply.Bytes());
}

}  // namespace

bool NetShellPresent() {
    ShellBuffer request;
    request.Byte(kGetAccessLevel);
    ShellBuffer reply(5);
    if (Call(kBinderyServices, 0, request, reply) != 0) return false;
    // The object number follows the one-byte access level, hence offset 1. Both 0 and FFFFFFFFh
    // count as nobody logged in.
    const std::uint32_t object = reply.Long(1);
    return object != 0 && object != 0xFFFFFFFFu;
}

void InitNetNoticeUnit() { NetPresent = NetShellPresent(); }

std::uint16_t ServerMaxConnections() {
    ShellBuffer request;
    request.Byte(kGetServerInformation);
    ShellBuffer reply(139);
    // The result of the call is not looked at. A reply left at its zeros reads as 0 connections,
    // and the loop of SendNetNotice then does nothing.
    Call(kBinderyServices, 0, request, reply);
    const auto data = reply.Data();
    return static_cast<std::uint16_t>(data[50] << 8 | data[51]);
}

void GetObjectConnections(std::string_view name, std::int16_t type, ConnectionList& list) {
    ShellBuffer request;
    request.Byte(kGetObjectConnections);
    request.Word(static_cast<std::uint16_t>(type));
    request.Text(name, 47, true);
    ShellBuffer reply(101);
    Call(kBinderyServices, 0, request, reply);
    // The reply holds 101 bytes; the rest of the list stays empty.
    list = ConnectionList{};
    const auto data = reply.Data();
    // The 101 bytes are a count and 100 numbers, so a larger count is cut to 100 to keep readers
    // of the list within what was copied.
    list.count = std::min<std::uint8_t>(data[0], 100);
    std::copy(data.begin() + 1, data.end(), list.numbers);
}

std::uint8_t FindUserConnection(std::uint8_t low, std::uint8_t high, std::string_view name) {
    ConnectionList list;
    GetObjectConnections(UpperStr(name), 1, list);
    for (std::uint8_t i = 0; i < list.count; ++i) {
        const std::uint8_t c = list.numbers[i];
        if (c >= low && c <= high) return c;
    }
    return 0;
}

void SendBroadcast(std::string_view message, const ConnectionList& connections) {
    const std::size_t length = std::min<std::size_t>(message.size(), 55);
    ShellBuffer request;
    request.Byte(kSendBroadcast);
    request.Byte(connections.count);
    for (std::uint8_t i = 0; i < connections.count; ++i) request.Byte(connections.numbers[i]);
    // The text follows the last connection number directly, so it goes unpadded, with its own
    // length byte.
    request.Text(message, length, false);
    ShellBuffer reply(382);
    Call(kMessageServices, kSendBroadcast, request, reply);
}

void SendNetNotice(std::string_view login, std::string_view message) {
    const std::string name(login.substr(0, 8));
    // The limit keeps each number within a byte and the list within its 255 places.
    const std::uint16_t most = std::min<std::uint16_t>(ServerMaxConnections(), kHighestConnection);
    ConnectionList list;
    // The counter has 16 bits because a byte would wrap from 255 to 0 and never pass a limit of
    // 255.
    for (std::uint16_t i = 1; i <= most; ++i) {
        const auto c = static_cast<std::uint8_t>(i);
        // With low and high equal, the answer tells whether this one connection belongs to the
        // user. Each number is tried once, so the list has no duplicates.
        if (FindUserConnection(c, c, name) != 0) list.numbers[list.count++] = c;
    }
    if (list.count != 0) SendBroadcast(message, list);
}

}  // namespace ormb::doorlib
