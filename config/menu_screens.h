// Screens 8-11 of the definition ring: the call letter, description, sequence and level of
// every activity of the four caller menus.
#pragma once

#include <cstdint>
#include <string_view>

#include "config/records/config_record.h"

namespace ormb::config {

// The menus' activities: their number, names (at most 22 characters) and the screens' titles.
int MenuActivityCount(std::uint8_t menu);
std::string_view MenuActivityName(std::uint8_t menu, int item);  // item from 1
std::string_view MenuTitle(std::uint8_t menu);

// Screen 8 + menu.
int MenuDefinitionScreen(std::uint8_t menu);

// The first item (from 1) whose letter, then whose sequence, an earlier item of the menu
// already has; a blank letter counts like any other.
struct MenuRepeat {
    enum class Kind : std::uint8_t { kNone, kLetter, kSequence } kind = Kind::kNone;
    int item = 0;
};
MenuRepeat ValidateMenu(const MenuBlock& block, int count);

// F2 on a level: the level of a security profile chosen from a list.
void MenuLevelPicker(MenuBlock& block, int item);

}  // namespace ormb::config
