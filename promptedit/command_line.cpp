/*
 * Sorts one command-line argument into a display switch, a help request, an invalid option or a
 * file name, and builds the usage text.
 */
#include "promptedit/command_line.h"

#include "platform/runtime/text.h"
#include "promptedit/file_names.h"
#include "promptedit/prompt_file.h"

namespace ormb::promptedit {

Argument ReadArgument(std::string_view argument) {
    const std::string text = rt::UpperCase(argument);
    // Two characters starting with / or - make an option; anything else is a file name. "-m" gives
    // kMono, while "/MONO" is taken as a file and becomes "/MONO.DAT".
    if (text.size() != 2 || (text[0] != '/' && text[0] != '-')) {
        return {Argument::Kind::kFileName, DefaultExtension(text, "DAT")};
    }
    switch (text[1]) {
    case 'M':
        return {Argument::Kind::kMono, text};
    case 'C':
        return {Argument::Kind::kColour, text};
    case '?':
        return {Argument::Kind::kHelp, text};
    default:
        return {Argument::Kind::kInvalid, text};
    }
}

std::string UsageText() {
    return std::string(kBanner) +
           "\n"
           "\n"
           "Usage MKQXTEXT [options] [filename]\n"
           "\n"
           "  /M             Force mono display\n"
           "  /C             Force color display\n"
           "  /?             Display this help\n";
}

}  // namespace ormb::promptedit
