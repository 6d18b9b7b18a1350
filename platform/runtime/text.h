// Upper case as the run-time library's UpCase gives it: the letters "a" to "z" alone, so that
// names, commands and keys compare alike whatever the host's locale.
#pragma once

#include <string>
#include <string_view>

namespace ormb::rt {

constexpr char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string UpperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = UpperChar(c);
    return upper;
}

}  // namespace ormb::rt
