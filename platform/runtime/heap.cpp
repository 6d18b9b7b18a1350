#include "platform/runtime/heap.h"

#include <cstdint>
#include <string>

#include "platform/runtime/exit_chain.h"

namespace ormb::rt {
namespace {

constexpr std::int32_t kDefaultBudget = 400000;

std::int32_t g_budget = 0;  // 0 until first use
std::int32_t g_used = 0;

// ORMB_HEAP's bytes, or the default when it is not set. A setting that is not a number of bytes
// stops the program, rather than leave it to fail later for want of memory.
std::int32_t Budget() {
    if (g_budget != 0) return g_budget;
    g_budget = kDefaultBudget;
    const std::string setting = GetEnv("ORMB_HEAP");
    if (setting.empty()) return g_budget;
    const auto bytes = NumberSetting(setting, 1, INT32_MAX);
    if (!bytes) {
        RefuseSetting("ORMB_HEAP: \"" + setting + "\" is not a number of bytes such as 400000.");
    }
    g_budget = static_cast<std::int32_t>(*bytes);
    return g_budget;
}

}  // namespace

std::int32_t MemAvail() { return Budget() - g_used; }
std::int32_t MaxAvail() { return MemAvail(); }

bool HeapReserve(std::int32_t bytes) {
    if (bytes < 0 || bytes > MemAvail()) return false;
    g_used += bytes;
    return true;
}

void HeapRelease(std::int32_t bytes) { g_used = bytes > g_used ? 0 : g_used - bytes; }

void SetHeapBudget(std::int32_t bytes) { g_budget = bytes; }

}  // namespace ormb::rt
