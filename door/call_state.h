// The state of the call that every part of the door shares with the main procedure.
#pragma once

#include <cstdint>

namespace ormb::door {

// How a call ended.
namespace end_reason {
constexpr std::uint8_t kGoodbye = 0;
constexpr std::uint8_t kCarrierLost = 1;
constexpr std::uint8_t kTimeLimit = 2;
constexpr std::uint8_t kSysopHangUp = 4;
constexpr std::uint8_t kInactivity = 5;
}  // namespace end_reason

// No caller on line: nothing goes to the port, and it is never read.
extern bool LocalMode;
// Once set every input routine returns at once; EndReason tells why.
extern bool CallEnded;
extern std::uint8_t EndReason;
// Something took the screen away from the prompt (chat, DOS shell): show it again.
extern bool InputInterrupted;
// Minutes the sysop added to the call's time (negative: taken away).
extern std::int32_t TimeAdjustment;

}  // namespace ormb::door
