// What the door's databases share: the key number check of their key builders, and the erasing
// of files that their records name.
#pragma once

#include <cstdint>
#include <string_view>

namespace ormb::doorlib {

// Ends the program ("Invalid key number in <type>.BuildKey: <key>") unless 1 <= key <= indexes.
void CheckKeyNumber(std::string_view type, std::uint16_t key, std::uint16_t indexes);

// A name that stays inside the directory it is put after: not empty, no drive or directory
// part, and not "." or "..".
bool IsPlainFileName(std::string_view name);
// Erases directory + name when the name is plain; a failed erase is ignored.
void EraseInDirectory(std::string_view directory, std::string_view name);

}  // namespace ormb::doorlib
