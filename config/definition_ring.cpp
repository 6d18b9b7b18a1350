/*
 * Maps screen numbers to their functions and moves between them by the command each one ends with.
 * The loop holds just the current number; a screen hands back a command code and knows nothing of
 * its neighbours.
 */
#include "config/definition_ring.h"

#include "config/conference_screens.h"
#include "config/door_screens.h"
#include "config/file_area_screens.h"
#include "config/general_screens.h"
#include "config/idle_program_screens.h"
#include "config/menu_screens.h"
#include "config/modem_screens.h"
#include "config/profile_screens.h"
#include "config/screen.h"

namespace ormb::config {

int RunDefinitionScreen(int n) {
    switch (n) {
        case 1: return GeneralDefinitionPart1();
        case 2: return GeneralDefinitionPart2();
        case 3: return GeneralDefinitionPart3();
        case 4: return SecurityDefinitionScreen();
        case 5: return ModemDefinitionPart1();
        case 6: return ModemDefinitionPart2();
        case 7: return ExternalProtocolScreen();
        case 8:
        case 9:
        case 10:
        // Four screens share one function, told apart by a menu index from 0: screen 8 passes 0
        // and screen 11 passes 3.
        case 11: return MenuDefinitionScreen(static_cast<std::uint8_t>(n - 8));
        case 12: return SecurityProfileScreen();
        case 13: return FileAreaDefinitionScreen();
        case 14: return ConferenceDefinitionScreen();
        case 15: return DoorDefinitionScreen();
        // Screen 16, and also where a number outside the ring would end up.
        default: return IdleProgramScreen();
    }
}

void DefinitionScreenLoop(int first) {
    int n = first;
    for (;;) {
        const int c = RunDefinitionScreen(n);
        if (c == command::kLeave || c == command::kEscape) return;
        // 15 % 16 + 1 gives 16, and 16 % 16 + 1 gives 1. Other commands leave n alone, so the same
        // screen runs again.
        if (c == command::kNextScreen) n = n % kScreenCount + 1;
        if (c == command::kPreviousScreen) n = n == 1 ? kScreenCount : n - 1;
    }
}

}  // namespace ormb::config
