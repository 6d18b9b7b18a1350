// Start and end of the door programs' data. Not started -> InitOrmbrin -> engine running
// (InitOrmbrinEngine; CloseDatabases stops it, InitOrmbrinEngine starts it again) -> not
// started after ShutdownOrmbrin. A call in the wrong state ends the program.
#pragma once

#include <cstdint>

namespace ormb::doorlib {

// The module start: nothing loaded, and an exit handler that runs ShutdownOrmbrin when the
// program ends with the data started (so an automatic node is given back after a fatal error).
void InitConfigUnit();

// Finds the home directory, reads the configuration, settles the node number (QXNODEID, the
// node work directory, a free automatic node or the configuration), applies the modem settings
// of the environment when `read_modem`, opens the shared configuration files and reads node
// records 0 and own. `always_auto_slot` takes an automatic node even in a node work directory.
// Ends in the start directory, or two levels above it when that is a node work directory.
void InitOrmbrin(bool read_modem, bool always_auto_slot);
// Starts the engine: the configuration's network type, the node as station.
void InitOrmbrinEngine(std::int32_t page_buffer_size);
// Closes every open file block and stops the engine, as before running another program.
void CloseDatabases();
// Gives back the automatic node, closes the configuration files and frees the data.
void ShutdownOrmbrin();

}  // namespace ormb::doorlib
