// A DOS-sized heap budget. The Parts size some buffers (page buffers, sort pages) from free
// memory; those allocations are charged here so that MemAvail and MaxAvail answer as on the PC.
// ORMB_HEAP sets the budget in bytes (default 400,000).
#pragma once

#include <cstdint>

namespace ormb::rt {

std::int32_t MemAvail();
std::int32_t MaxAvail();

// Charges `bytes` to the budget; false, with nothing charged, when they do not fit.
bool HeapReserve(std::int32_t bytes);
void HeapRelease(std::int32_t bytes);

// Tests set the budget directly; 0 goes back to ORMB_HEAP or the default.
void SetHeapBudget(std::int32_t bytes);

}  // namespace ormb::rt
