// Files, directories, paths and bit sets as the conversions share them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/records/bit_set.h"
#include "platform/runtime/pstring.h"
#include "platform/runtime/text.h"

namespace ormb::upgrade {

// A name DOS accepts for the text: DOS ends a name at a blank, so trailing blanks go.
std::string DosName(std::string_view name);

// True for an existing file that is neither a directory nor a volume label.
bool IsPlainFile(std::string_view name);
// Whether DOS can change into the path; the current drive and directories stay as they were.
bool DirectoryExists(std::string_view path);
// Makes every missing directory of the path (cut to 79 characters); false on a failure.
bool ForceDirectories(std::string_view path);

// The text up to the last "\" or ":", a final "\" dropped unless it follows a ":".
std::string DirectoryPart(std::string_view name);
// The path with a "\" added unless it is empty or ends in "\" or ":".
std::string WithBackslash(std::string_view path);
// The current directory of the current drive, with its drive and a trailing "\" ("C:\NEW\").
std::string CurrentDirectory();

// Sets the first (n + 8) div 8 bytes of the set to FFh.
void SetAllBits(config::AccessSet& set, std::size_t n);
// Sets bit n; a bit outside the set's 1,000 is ignored.
void SetMaskBit(config::AccessSet& set, long n);

// The letters a to z of the text in upper case, in place; every other character stays.
template <std::size_t N>
void MakeUpperCase(PString<N>& text) {
    for (std::size_t i = 0; i < text.size(); ++i) text.chars[i] = rt::UpperChar(text.chars[i]);
}
// The text cut or padded with blanks to `width`.
std::string PadRight(std::string_view text, std::size_t width);
// The text with blanks before it to `width`; a longer text stays whole.
std::string RightAligned(std::string_view text, std::size_t width);
// The part of the text without blanks (and, with `controls`, control characters) at both ends.
constexpr std::string_view Trimmed(std::string_view text, bool controls = false) {
    const auto trimmed = [controls](char c) {
        return c == ' ' || (controls && static_cast<unsigned char>(c) < 0x20);
    };
    while (!text.empty() && trimmed(text.front())) text.remove_prefix(1);
    while (!text.empty() && trimmed(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace ormb::upgrade
