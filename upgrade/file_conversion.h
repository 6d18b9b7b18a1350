// The old file list made into (or added to) the file database ALLFILES of the new file-database
// path, with search keywords taken from each description.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "doorlib/file_record.h"
#include "upgrade/old_record.h"
#include "upgrade/upgrade_state.h"

namespace ormb::upgrade {

constexpr std::size_t kMostDescriptionWords = 20;

// The words of a description (at most 20 of 15 characters).
std::vector<std::string> SplitDescriptionWords(std::string_view text);
// At most six keywords from the words, in their order.
std::vector<std::string> SelectKeywords(std::vector<std::string> words);

// The new record of an old file of the layout, keywords included.
doorlib::FileRecord FileFromOld(const OldRecord& old, ListLayout layout);

// Adds the files of the old list `old_file` (its path and name) to ALLFILES.
void ConvertFileDatabase(std::uint8_t release, const std::string& old_file);

}  // namespace ormb::upgrade
