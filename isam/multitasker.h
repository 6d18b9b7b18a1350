// The multitasker module and the engine's network log module. No multitasker runs here, so
// the module answers as absent.
#pragma once

namespace ormb::isam {

// Module start: looks for the multitasker.
void InitMultitaskerUnit();
// Gives the processor away for a moment; a waiting loop that calls it does not spin.
void GiveUpTimeSlice();
// Module start of the network log release. The release is disabled in this system, so there
// is nothing to chain to the program's end.
void InitIsamLogUnit();

}  // namespace ormb::isam
