// DOS file names taken apart: directory, name and extension.
#pragma once

#include <string>
#include <string_view>

namespace ormb::promptedit {

// The name after its drive and directory.
std::string_view NameWithoutDirectory(std::string_view name);
// The drive and directory part, with its final separator ("" for a bare name).
std::string_view DirectoryOf(std::string_view name);
// The name with its extension replaced by (or, without one, given) `extension`.
std::string ForceExtension(std::string_view name, std::string_view extension);
// The name with `extension` added when it has none.
std::string DefaultExtension(std::string_view name, std::string_view extension);

}  // namespace ormb::promptedit
