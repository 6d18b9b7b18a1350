// The old file list made into (or added to) the file database ALLFILES of the new file-database
// path, with search keywords taken from each description.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "doorlib/file_record.h"
#include "upgrade/old_record.h"
#include "upgrade/upgrade_state.h"

namespace ormb::upgrade {

constexpr std::size_t kMostDescriptionWords = 20;
constexpr std::size_t kMostWord = 15;
constexpr std::size_t kMostKeyword = 10;

// The word table of a description: its first `count` words are in use.
struct DescriptionWords {
    std::array<PString<kMostWord>, kMostDescriptionWords> words{};
    std::size_t count = 1;

    std::span<PString<kMostWord>> used() { return std::span(words).first(count); }
    std::span<const PString<kMostWord>> used() const { return std::span(words).first(count); }
};

// The words of a description (at most 20 of 15 characters).
DescriptionWords SplitDescriptionWords(std::string_view text);
// Turns the words into at most six keywords, in their order, in the keyword area (which is
// cleared first).
void SelectKeywords(DescriptionWords& words,
                    std::span<PString<kMostKeyword>, doorlib::kFileKeywords> keywords);

// The new record of an old file of the layout, keywords included.
doorlib::FileRecord FileFromOld(const OldRecord& old, ListLayout layout);

// Adds the files of the old list `old_file` (its path and name) to ALLFILES.
void ConvertFileDatabase(std::uint8_t release, const std::string& old_file);

}  // namespace ormb::upgrade
