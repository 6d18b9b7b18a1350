#include "config/definition_ring.h"

#include <array>
#include <string>

#include "config/conference_screens.h"
#include "config/file_area_screens.h"
#include "config/general_screens.h"
#include "config/menu_screens.h"
#include "config/modem_screens.h"
#include "config/screen.h"
#include "kit/window.h"

namespace ormb::config {
namespace {

constexpr std::array<std::string_view, kScreenCount> kTitles = {
    "General Definition - Part 1", "General Definition - Part 2", "General Definition - Part 3",
    "Security Definition",         "Modem Definition - Part 1",   "Modem Definition - Part 2",
    "External Protocol Definition", "Main Menu Definition",       "Message Menu Definition",
    "File Menu Definition",        "Sysop Menu Definition",       "Security Profile Definition",
    "File Area Definition",        "Conference Definition",       "Door Definition",
    "Idle Screen Program Definition",
};

}  // namespace

int PlaceholderScreen(std::string_view title) {
    ShowTitle(title);
    ShowStatusLine2("[F1] Help - [ESC] Exit");
    const int width = static_cast<int>(title.size()) + 6;
    const int left = (video::kColumns - width) / 2;
    kit::Window box({left, 11, left + width - 1, 13}, kit::FrameStyle::Double, {});
    box.Open();
    box.WriteCentred(1, title);
    kit::CommandProcessor& commands = kit::EntryCommands();
    for (;;) {
        const int c = commands.GetCommand();
        if (c == command::kNextScreen || c == command::kPreviousScreen || c == command::kLeave) return c;
    }
}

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
        case 11: return MenuDefinitionScreen(static_cast<std::uint8_t>(n - 8));
        case 13: return FileAreaDefinitionScreen();
        case 14: return ConferenceDefinitionScreen();
        default: return PlaceholderScreen(kTitles.at(static_cast<std::size_t>(n - 1)));
    }
}

void DefinitionScreenLoop(int first) {
    int n = first;
    for (;;) {
        const int c = RunDefinitionScreen(n);
        if (c == command::kLeave || c == command::kEscape) return;
        if (c == command::kNextScreen) n = n % kScreenCount + 1;
        if (c == command::kPreviousScreen) n = n == 1 ? kScreenCount : n - 1;
    }
}

}  // namespace ormb::config
