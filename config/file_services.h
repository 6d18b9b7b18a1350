// File services of the configuration program: delete, copy and directory creation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ormb::config {

// Deletes the file; errors are ignored.
void DeleteFileNamed(std::string_view name);

// Copies `source` over `destination`. True when the two name the same file, false when the
// source cannot be found or the copy fails.
bool CopyFileTo(std::string_view source, std::string_view destination);

// Creates each missing level of `path` ("C:\A\B\C" makes C:\A, C:\A\B, C:\A\B\C); false at
// the first level that cannot be made.
bool CreatePathLevels(std::string_view path);

}  // namespace ormb::config
