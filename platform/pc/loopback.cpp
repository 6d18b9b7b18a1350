#include "platform/pc/loopback.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/runtime/exit_chain.h"

namespace ormb::pc {

int ListenOnLoopback(const std::string& port, const char* kind, int& bound, std::string& error) {
    const auto number = rt::NumberSetting(port, 0, 65535);
    if (!number) {
        error = "bad TCP port \"" + port + "\"";
        return -1;
    }
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(*number));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0) {
        if (listener >= 0) close(listener);
        error = "cannot listen on 127.0.0.1:" + port;
        return -1;
    }
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    bound = ntohs(address.sin_port);
    if (*number == 0) std::fprintf(stderr, "%s line: listening on 127.0.0.1:%d\n", kind, bound);
    return listener;
}

int AcceptPeer(int listener) {
    const int peer = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // The kernel's own send buffer grows to megabytes for a peer who does not read, which would
    // hide a stalled caller from the line for minutes: keep it to a few kilobytes.
    const int bytes = 4096;
    if (peer >= 0) setsockopt(peer, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    return peer;
}

}  // namespace ormb::pc
