#include "isam/formats.h"

#include <algorithm>

namespace ormb::isam {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A last "." with no directory separator after it starts an extension, which gives way to the
// default; any other name gets the default appended.
std::string WithExtension(std::string_view name, std::string_view extension) {
    std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos &&
        std::none_of(name.begin() + dot, name.end(), IsSeparator)) {
        name = name.substr(0, dot);
    }
    std::string out(name);
    out += '.';
    out += extension;
    return out;
}

}  // namespace

int KeyLengthOfPageSize(std::int32_t page_size, std::uint16_t& error) {
    // Wide enough for any size a damaged header holds.
    const std::int64_t rest = std::int64_t{page_size} - 564;
    if (rest % 62 != 0) {
        error = kErrMaxKeyLen;
        return 0;
    }
    const std::int64_t length = rest / 62;
    if (length < 1 || length > kMaxKeyLength) {
        error = kErrPageSize;
        return 0;
    }
    return static_cast<int>(length);
}

FileBlockNames SplitFileBlockName(std::string_view name) {
    std::string compact;
    std::copy_if(name.begin(), name.end(), std::back_inserter(compact),
                 [](char c) { return c != ' '; });
    std::string_view rest = compact;
    std::string_view parts[3];
    int count = 0;
    while (count < 3) {
        std::size_t semicolon = rest.find(';');
        parts[count++] = rest.substr(0, semicolon);
        if (semicolon == std::string_view::npos) break;
        rest.remove_prefix(semicolon + 1);
    }
    std::string_view index = count >= 2 ? parts[1] : parts[0];
    std::string_view dialog = count >= 3 ? parts[2] : index;
    return {WithExtension(parts[0], "DAT"), WithExtension(index, "IX"),
            WithExtension(dialog, "DIA")};
}

}  // namespace ormb::isam
