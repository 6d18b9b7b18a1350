// MKQXTEXT's command line: display switches, help and prompt file names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ormb::promptedit {

struct Argument {
    enum class Kind : std::uint8_t { kMono, kColour, kHelp, kInvalid, kFileName };
    Kind kind = Kind::kFileName;
    std::string text;  // the argument upper-cased; for a file name with ".DAT" when it had none
};

// One argument, taken as the program reads it.
Argument ReadArgument(std::string_view argument);

// The lines written for /? and after an invalid option.
std::string UsageText();

// The program's name and version, as the banner and the usage show it.
inline constexpr std::string_view kBanner = "MKQXTEXT Version 3.50";

}  // namespace ormb::promptedit
