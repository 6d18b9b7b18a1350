#include "platform/runtime/heap.h"

#include <cstdlib>
#include <string>

#include "platform/runtime/exit_chain.h"

namespace ormb::rt {
namespace {

constexpr std::int32_t kDefaultBudget = 400000;

std::int32_t g_budget = 0;  // 0 until first use
std::int32_t g_used = 0;

std::int32_t Budget() {
    if (g_budget == 0) {
        std::string setting = GetEnv("ORMB_HEAP");
        long value = setting.empty() ? 0 : std::strtol(setting.c_str(), nullptr, 10);
        g_budget = value > 0 ? static_cast<std::int32_t>(value) : kDefaultBudget;
    }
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
