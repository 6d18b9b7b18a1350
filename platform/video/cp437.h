// Code page 437, the character set of the text screen, and its UTF-8 form for the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ormb::video {

// The glyph a cell shows; 00h shows as a blank, 01h-1Fh and 7Fh as the screen's symbols.
char32_t Cp437ToUnicode(std::uint8_t ch);

// The code page 437 character for a Unicode character; none when it has no glyph there.
// ASCII maps to itself, control characters included.
std::optional<std::uint8_t> UnicodeToCp437(char32_t cp);

void AppendUtf8(std::string& out, char32_t cp);
// The length of the UTF-8 sequence that `lead` begins; 0 for a byte that begins none.
std::size_t Utf8SequenceLength(std::uint8_t lead);
// The character of a whole UTF-8 sequence, its continuation bytes checked by the caller.
char32_t Utf8CodePoint(std::string_view sequence);
// Each byte's glyph, as UTF-8.
std::string Cp437ToUtf8(std::string_view text);
// The code page 437 bytes of UTF-8 text; none when the text is not UTF-8 or holds a character
// that the code page lacks.
std::optional<std::string> Utf8ToCp437(std::string_view text);

}  // namespace ormb::video
