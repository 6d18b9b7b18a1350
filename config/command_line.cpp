/*
 * Turns the command line into a ProgramOptions, or prints the usage text and ends the program on
 * the spot.
 */
#include "config/command_line.h"

#include <cstdio>
#include <string>

#include "platform/runtime/exit_chain.h"
#include "platform/runtime/text.h"

namespace ormb::config {

void ShowUsage() {
    std::fputs(
        "\n"
        "Usage: MAKEORMB [Options]\n"
        "\n"
        "Options are:\n"
        "  /C                      force color mode\n"
        "  /K                      disable mouse\n"
        "  /M                      force monocrome mode\n"
        "  /R                      read only mode\n"
        "  /?                      display this help screen\n",
        stdout);
}

void ReportBadOption(std::string_view parameter) {
    std::printf("%.*s is an invalid option.\n", static_cast<int>(parameter.size()), parameter.data());
    ShowUsage();
}

ProgramOptions ParseOptions() {
    ProgramOptions options;
    // Switches are read from left to right and a later one wins: "/C /M" leaves mono. Upper-casing
    // makes "/c" equal "/C", and it also shows in the text that ReportBadOption prints.
    for (int i = 1; i <= rt::ParamCount(); ++i) {
        const std::string parameter = rt::UpperCase(rt::ParamStr(i));
        if (parameter.empty() || (parameter[0] != '/' && parameter[0] != '-')) continue;
        // A lone "/" or "-" has no second character; the '\0' sends it to the default branch as an
        // invalid option.
        switch (parameter.size() > 1 ? parameter[1] : '\0') {
        case 'C': options.colour = ColourChoice::kColour; break;
        case 'K': options.mouse = false; break;
        case 'M': options.colour = ColourChoice::kMono; break;
        case 'R': options.read_only = true; break;
        case '?':
            // This case has no break because rt::Halt does not return.
            ShowUsage();
            std::fflush(stdout);
            rt::Halt(0);
        default:
            ReportBadOption(parameter);
            std::fflush(stdout);
            rt::Halt(0);
        }
    }
    return options;
}

}  // namespace ormb::config
