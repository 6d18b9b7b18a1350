// A file read or written as a whole through the DOS layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ormb::promptedit {

// Reads all of `name`; answers the DOS error (a short read counts as a read fault).
std::uint16_t ReadWholeFile(std::string_view name, std::string& bytes);

enum class ReplaceResult : std::uint8_t { kDone, kCreateFailed, kWriteFailed };

// Writes `bytes` to a temporary file beside `name` and renames it over `name` once it is
// complete, so that a failure never leaves `name` half written. A target DOS could not
// create (a directory, a read-only file, a bad name) is refused before anything is written.
ReplaceResult ReplaceWholeFile(std::string_view name, std::string_view bytes);

}  // namespace ormb::promptedit
