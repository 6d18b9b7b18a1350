// The build's help compiler: the help source (config/help/makeormb_help.txt, described in
// config/help/FORMAT.md) into the kit's help file format.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ormb::config {

constexpr std::size_t kHelpTextWidth = 60;  // the help window's row of text

// False with `error` naming the source line on a fault.
bool CompileHelpSource(std::string_view source, std::string& file, std::string& error);

}  // namespace ormb::config
