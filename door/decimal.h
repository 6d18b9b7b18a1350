// Decimal numbers as the caller types them: digits only, no sign, no blanks.
#pragma once

#include <cstdint>
#include <string_view>

namespace ormb::door {

// False for an empty text, any other character or a value beyond a longint.
bool ReadDecimal(std::string_view text, std::int32_t& value);

}  // namespace ormb::door
