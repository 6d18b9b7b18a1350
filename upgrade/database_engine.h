// The record-file engine as the conversions use it: single user, started once.
#pragma once

namespace ormb::upgrade {

// Module starts of the engine and the variable-length records, at program start.
void StartDatabaseModules();
// True when the engine runs with its section buffer; a failed start is tried again next time.
bool OpenDatabaseEngine();

}  // namespace ormb::upgrade
