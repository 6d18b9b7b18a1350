// MAKEORMB's command line: switches start with "/" or "-" and only their second character
// counts; anything else is ignored.
#pragma once

#include <string_view>

#include "config/program.h"

namespace ormb::config {

// Reads the parameters. "/?" and an unknown switch print their text and end the program with
// exit code 0.
ProgramOptions ParseOptions();

// The usage text, on standard output.
void ShowUsage();
// The parameter, " is an invalid option." and the usage text.
void ReportBadOption(std::string_view parameter);

}  // namespace ormb::config
