// What a test port's error procedure heard, and an abort function the test switches.
#pragma once

#include <cstdint>
#include <vector>

namespace ormb::door::testing {

inline std::vector<std::uint16_t> g_reported;
inline void KeepReport(void*, std::uint16_t& code) { g_reported.push_back(code); }

inline bool g_abort = false;
inline int g_abort_asked = 0;
inline bool AbortWhenAsked() {
    ++g_abort_asked;
    return g_abort;
}

}  // namespace ormb::door::testing
