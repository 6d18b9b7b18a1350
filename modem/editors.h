// The record screens: the two-part modem definition editor (.MDM) and the "Initialize Port"
// screen that edits the set-up record (.RAM). F2 saves, F3 loads; the kit's done command is
// Ctrl-Enter here; the key labels at the bottom can be clicked.
#pragma once

namespace ormb::modem {

void EditModemDefinition();
// Whether the user asked to open the port (F10 or done).
bool EditPortRecord();

}  // namespace ormb::modem
