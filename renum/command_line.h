// QXRENUM's command line: switches and the conferences to renumber.
#pragma once

#include <string>
#include <vector>

#include "config/records/bit_set.h"

namespace ormb::renum {

// Conferences 0-999.
using ConferenceSet = config::AccessSet;
constexpr unsigned kConferences = 1000;

struct CommandLine {
    enum class Outcome { kRun, kUsage, kInvalidOption };
    Outcome outcome = Outcome::kUsage;
    std::string invalid;  // the upper-cased argument refused
    ConferenceSet conferences;
    bool quick = false;
};

// Reads the arguments (without the program name) in order; "?" or a bad argument ends the
// reading at once. With nothing to renumber the outcome is the usage text.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The usage text, one line to an element.
const std::vector<std::string>& UsageLines();

}  // namespace ormb::renum
