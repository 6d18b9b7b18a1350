// Bounded waiting for tests on the emulated machine: a fault shows as a failed check, never as
// a test that hangs.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/pc/machine.h"

namespace ormb::pc {

// Idles until `done` answers true or `limit_ms` of the machine's time have passed; the answer.
inline bool IdleUntil(const std::function<bool()>& done, std::uint64_t limit_ms = 600000) {
    const std::uint64_t start = CurrentMachine().Now();
    while (!done()) {
        if (CurrentMachine().Now() - start > limit_ms * 1000000) return false;
        Idle();
    }
    return true;
}

}  // namespace ormb::pc
