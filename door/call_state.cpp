/*
 * Gives the call's shared state its starting values: a remote call in progress.
 */
#include "door/call_state.h"

namespace ormb::door {

bool LocalMode = false;
bool CallEnded = false;
std::uint8_t EndReason = end_reason::kGoodbye;
bool InputInterrupted = false;
std::int32_t TimeAdjustment = 0;

}  // namespace ormb::door
