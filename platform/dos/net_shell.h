// The NetWare shell's INT 21h services (functions E1h and E3h). There is no shell on this
// platform unless one is installed; tests install a stand-in to reach the shell's paths.
#pragma once

#include <cstdint>
#include <span>

namespace ormb::dos {

class NetShell {
public:
    virtual ~NetShell() = default;
    // INT 21h function `function` with AL = `al`, the request buffer at DS:SI and the reply
    // buffer at ES:DI; answers AL.
    virtual std::uint8_t Call(std::uint8_t function, std::uint8_t al,
                              std::span<const std::uint8_t> request,
                              std::span<std::uint8_t> reply) = 0;
};

// The installed shell; nullptr (the default) when there is none.
inline NetShell*& InstalledNetShell() {
    static NetShell* shell = nullptr;
    return shell;
}

// A shell call; without a shell DOS leaves the reply alone and answers AL = 0, as it does for
// every function it does not know.
inline std::uint8_t NetShellCall(std::uint8_t function, std::uint8_t al,
                                 std::span<const std::uint8_t> request,
                                 std::span<std::uint8_t> reply) {
    NetShell* shell = InstalledNetShell();
    return shell != nullptr ? shell->Call(function, al, request, reply) : 0;
}

}  // namespace ormb::dos
