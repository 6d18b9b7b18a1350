/*
 * Forwards the time-slice yield to the platform clock; both start routines do nothing.
 */
#include "isam/multitasker.h"

#include "platform/clock/clock.h"

namespace ormb::isam {

void InitMultitaskerUnit() {}

void GiveUpTimeSlice() { clock::GiveUpTimeSlice(); }

void InitIsamLogUnit() {}

}  // namespace ormb::isam
