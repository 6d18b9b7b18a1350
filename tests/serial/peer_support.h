// A real peer on the far side of a serial line, for tests in real time: a caller that dials a
// port on 127.0.0.1, sends and reads while the machine runs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/pc/pc.h"

namespace ormb::serial {

// Runs the machine until `done` answers true or `limit_ms` of real time have passed; the answer.
inline bool RunUntil(const std::function<bool()>& done, int limit_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        pc::Idle();
    }
    return true;
}

// A peer connected to 127.0.0.1:`port`; with a `receive_buffer` size of its own when one is given.
inline int Dial(int port, int receive_buffer = 0) {
    int peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0) setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return peer;
}

inline void Send(int peer, const std::string& bytes) {
    ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// What the peer reads while the machine runs: `n` bytes, or what came within `limit_ms`.
inline std::string PeerReads(int peer, std::size_t n, int limit_ms = 3000) {
    std::string got;
    RunUntil(
        [&] {
            pollfd p{peer, POLLIN, 0};
            char buffer[4096];
            ssize_t k = poll(&p, 1, 0) == 1 ? read(peer, buffer, std::min(sizeof buffer, n - got.size())) : 0;
            if (k > 0) got.append(buffer, static_cast<std::size_t>(k));
            return got.size() >= n;
        },
        limit_ms);
    return got;
}

// The peer's connection ends (its read finds the end) while the machine runs.
inline bool PeerSeesEnd(int peer, int limit_ms = 3000) {
    return RunUntil(
        [&] {
            pollfd p{peer, POLLIN, 0};
            char c;
            return poll(&p, 1, 0) == 1 && read(peer, &c, 1) == 0;
        },
        limit_ms);
}

}  // namespace ormb::serial
