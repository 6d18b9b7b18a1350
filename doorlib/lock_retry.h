// The retry of the engine's lock conflicts, one for the whole program: while it retries, the top
// screen row shows "Database lock retry " and the count at its right end.
#pragma once

#include <cstdint>
#include <string_view>

namespace ormb::doorlib {

// Consecutive lock conflicts seen by DatabaseLockRetry, and whether its notice is shown.
extern std::uint16_t LockRetryCount;
extern bool LockNoticeShown;

// Called after every engine call of a retrying wrapper: false means repeat the call (a lock
// conflict, after a wait of 300 to 699 ms, at most 100 times in a row); true means done, with
// the top row as it was. The texts are not shown.
bool DatabaseLockRetry(std::string_view operation, std::string_view file);

// A number below n from the program's random source.
int RandomBelow(int n);

}  // namespace ormb::doorlib
