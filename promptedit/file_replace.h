// Replacing a file whole: the new contents go to a temporary file beside it, which is renamed
// over it once complete, so that a failure never leaves the file half written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ormb::promptedit {

enum class ReplaceResult : std::uint8_t { kDone, kCreateFailed, kWriteFailed };

// Creates an empty temporary file beside `target` and has `write` fill it (true on success);
// then renames it over `target`. A target DOS could not create (a directory, a read-only file,
// a bad name) is refused before anything is written. On failure the temporary file is deleted
// and `target` is as it was.
ReplaceResult ReplaceFile(std::string_view target, const std::function<bool(const std::string& temporary)>& write);

}  // namespace ormb::promptedit
