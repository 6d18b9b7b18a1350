// Screens 1-4 and 7 of the definition ring: the three general screens, the security screen and
// the external protocols, each editing the master configuration in place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/records/config_record.h"

namespace ormb::config {

int GeneralDefinitionPart1();
int GeneralDefinitionPart2();
int GeneralDefinitionPart3();
int SecurityDefinitionScreen();
int ExternalProtocolScreen();

// What leaving screen 1 does with the counts it edits. The modules of the definition files and
// of the user database install these; a count whose follower is missing returns to the value
// it had when the screen opened, so that no file falls out of step with the configuration.
struct CountFollowers {
    using Adjust = std::function<void(std::uint16_t old_count, std::uint16_t new_count)>;
    Adjust file_areas;     // FILEAREA.DAT records
    Adjust doors;          // DOOR.DAT entries, the ten hooks included
    Adjust idle_programs;  // IDLEPGM.DAT records
    Adjust conferences;    // CONFDESC.DAT records
    // ALLUSERS.DAT to the configured number of conferences; true when that number may stay.
    std::function<bool(bool ask)> resize_user_database;
    // Whether ALLUSERS.DAT's record length fits the configured number of conferences.
    std::function<bool()> user_database_sized;
};
CountFollowers& ScreenOneFollowers();

// Element of the option array for an option bit.
constexpr std::size_t OptionElement(OptionBit bit) {
    const std::size_t n = bit;
    return n < 15 ? n : n - 1;
}

// Where swapped data goes: 0 disk, 1 EMS (bit 11, also when bit 23 is set as well), 2 XMS.
int SwapChoice(const OptionArray& options);
void SetSwapChoice(OptionArray& options, int choice);

// The date and time formats a country may use, in choice order, and how each is shown.
const std::vector<std::string>& DateFormats();
const std::vector<std::string>& TimeFormats();
std::string DateFormatSample(std::string_view format);  // day 24791, then " (" FORMAT ")"
std::string TimeFormatSample(std::string_view format);  // 15:30:00
// The choice of a stored format: its place in the list, or the first when it is not there.
int FormatChoice(const std::vector<std::string>& formats, std::string_view stored);

// The first protocol (1-10) whose letter a later protocol repeats; blanks never count. 0 when
// every letter is unique.
int ValidateProtocolLetters(const ExternalProtocolTable& protocols);
bool ProtocolLetterAllowed(char letter);

}  // namespace ormb::config
