/*
 * Splits DOS names by position. The directory ends at the last separator, and the extension starts
 * at the last dot behind it; the other functions build on these two places.
 */
#include "promptedit/file_names.h"

namespace ormb::promptedit {
namespace {

// Where the extension's dot is in `name`, or npos.
std::size_t ExtensionDot(std::string_view name) {
    const std::size_t base = name.size() - NameWithoutDirectory(name).size();
    const std::size_t dot = name.rfind('.');
    // A dot in the directory part does not count: in "C:\A.B\FILE" the dot is at 4 and the name
    // starts at 7, so there is no extension.
    return dot != std::string_view::npos && dot >= base ? dot : std::string_view::npos;
}

}  // namespace

std::string_view NameWithoutDirectory(std::string_view name) {
    const std::size_t separator = name.find_last_of("\\/:");
    return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

std::string_view DirectoryOf(std::string_view name) {
    return name.substr(0, name.size() - NameWithoutDirectory(name).size());
}

std::string ForceExtension(std::string_view name, std::string_view extension) {
    // Without an extension the position is npos, and substr then takes the whole name.
    std::string result(name.substr(0, ExtensionDot(name)));
    result += '.';
    result += extension;
    return result;
}

std::string DefaultExtension(std::string_view name, std::string_view extension) {
    // A final dot counts as an extension, so "NAME." stays as it is.
    return ExtensionDot(name) == std::string_view::npos ? ForceExtension(name, extension) : std::string(name);
}

}  // namespace ormb::promptedit
