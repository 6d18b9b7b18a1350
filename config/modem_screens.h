// Screens 5 and 6 of the definition ring: the modem block of the master configuration, with
// F3 to load it from a .MDM file and F5 to save it as one.
#pragma once

#include <memory>

#include "kit/entry.h"

namespace ormb::config {

int ModemDefinitionPart1();
int ModemDefinitionPart2();

// The FIFO trigger level, stepping 1, 4, 8, 14 and round; shown as the number.
std::unique_ptr<kit::Field> SetFifoTriggerChoice(kit::Var<int> trigger);

// F3 and F5 of both screens. Load answers whether a profile was read.
bool LoadModemProfile();
void SaveModemProfile();

}  // namespace ormb::config
