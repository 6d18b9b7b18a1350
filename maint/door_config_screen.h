// The door configuration screen: every setting of DoorConfig in one scrolling entry screen,
// written to VARNOK.CFG when accepted with F10.
#pragma once

#include "doorlib/door_config.h"

namespace ormb::maint {

void DoorConfigurationScreen();
// The pick list of the short conference names of `config`, each editable in place.
void EditShortNames(doorlib::DoorConfigRecord& config);

}  // namespace ormb::maint
