// A NetWare shell stand-in for tests: it answers the bindery calls from its settings and keeps
// every call's request bytes. Installed while the object lives.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/dos/net_shell.h"

namespace ormb::doorlib::testing {

// Puts itself in the global InstalledNetShell slot for its lifetime, so code under test reaches it
// without being handed a shell. Tests set the public fields first, run the code, then compare
// RequestsOf with the bytes they expect.
class FakeNetShell : public dos::NetShell {
public:
    struct Request {
        std::uint8_t function;
        std::uint8_t al;
        std::vector<std::uint8_t> bytes;
    };

    // Only one fake may live at a time: the destructor stores nullptr and does not bring back an
    // earlier shell. Copying is deleted because the slot holds this object's address.
    FakeNetShell() { dos::InstalledNetShell() = this; }
    ~FakeNetShell() override { dos::InstalledNetShell() = nullptr; }
    FakeNetShell(const FakeNetShell&) = delete;
    FakeNetShell& operator=(const FakeNetShell&) = delete;

    std::uint8_t Call(std::uint8_t function, std::uint8_t al, std::span<const std::uint8_t> request,
                      std::span<std::uint8_t> reply) override {
        // The bytes are copied because the span only views the caller's buffer. Recording comes
        // first, so functions without an answer are kept too.
        requests.push_back({function, al, {request.begin(), request.end()}});
        // Answers start after the two-byte length word of the reply, as the sub-function follows
        // one in the request.
        const auto data = reply.subspan(2);
        if (function != 0xE3) return 0;
        switch (request[2]) {
            case 0x46:
                data[0] = 0x31;
                // High byte first: 0x12345678 is stored as 12h 34h 56h 78h.
                for (int i = 0; i < 4; ++i) data[1 + i] = static_cast<std::uint8_t>(object >> (24 - 8 * i));
                break;
            case 0x11:
                data[50] = static_cast<std::uint8_t>(max_connections >> 8);
                data[51] = static_cast<std::uint8_t>(max_connections & 0xFF);
                break;
            case 0x15: {
                const std::string name(reinterpret_cast<const char*>(&request[6]), request[5]);
                // An unknown name gets an empty list here and so answers with a count of 0.
                const auto& list = connections[name];
                data[0] = static_cast<std::uint8_t>(list.size());
                for (std::size_t i = 0; i < list.size(); ++i) data[1 + i] = list[i];
                break;
            }
            default:
                break;
        }
        return 0;
    }

    // The requests of one function (and sub-function, the first data byte, for E3h).
    std::vector<std::vector<std::uint8_t>> RequestsOf(std::uint8_t function,
                                                      std::uint8_t sub = 0) const {
        std::vector<std::vector<std::uint8_t>> found;
        for (const auto& r : requests) {
            if (r.function == function && (function != 0xE3 || r.bytes[2] == sub)) {
                found.push_back(r.bytes);
            }
        }
        return found;
    }

    std::uint32_t object = 1;
    std::uint16_t max_connections = 4;
    std::map<std::string, std::vector<std::uint8_t>> connections;  // by object name
    std::vector<Request> requests;
};

}  // namespace ormb::doorlib::testing
