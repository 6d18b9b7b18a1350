/*
 * Turns the program's arguments into a set of conferences, a quick flag and an outcome. Each
 * argument is upper-cased and taken as a two-character switch or else as a number or range, and
 * the conferences add up over the arguments. The first argument that fits neither form ends the
 * reading and is kept for the caller. Nothing is printed here.
 */
#include "renum/command_line.h"

#include <algorithm>
#include <optional>

#include "platform/runtime/text.h"

namespace ormb::renum {
namespace {

// A conference number: decimal digits only, below 1000.
std::optional<unsigned> ConferenceNumber(const std::string& text) {
    // Refuses a range with one end left out: "5-" and "-12" each give an empty half.
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Past the limit the value stays there, so leading zeros of any number are allowed.
        value = std::min(value * 10 + static_cast<unsigned>(c - '0'), kConferences);
    }
    // "1234" runs 1, 12, 123 and is then held at 1000, so it is refused here; "0012" gives 12.
    if (value >= kConferences) return std::nullopt;
    return value;
}

// "n" or "n-m" with n <= m: adds the conferences and answers true.
bool AddConferences(const std::string& arg, ConferenceSet& set) {
    const std::size_t hyphen = arg.find('-');
    const auto first = ConferenceNumber(arg.substr(0, hyphen));
    // A lone "7" becomes the range 7 to 7. In "1-2-3" the second half is "2-3", whose hyphen is
    // refused as a non-digit.
    const auto last = hyphen == std::string::npos ? first : ConferenceNumber(arg.substr(hyphen + 1));
    if (!first || !last || *last < *first) return false;
    for (unsigned c = *first; c <= *last; ++c) set.Set(c);
    return true;
}

// Tested before the number form, so "-5" is an unknown switch and not a range.
bool IsSwitch(const std::string& arg) { return arg.size() == 2 && (arg[0] == '/' || arg[0] == '-'); }

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    bool named = false;
    for (const std::string& raw : args) {
        const std::string arg = rt::UpperCase(raw);
        bool valid = true;
        if (IsSwitch(arg)) {
            switch (arg[1]) {
                case 'A':
                    for (unsigned c = 0; c < kConferences; ++c) line.conferences.Set(c);
                    named = true;
                    break;
                case 'Q':
                    line.quick = true;
                    break;
                case '?':
                    line.outcome = CommandLine::Outcome::kUsage;
                    return line;
                default:
                    valid = false;
            }
        } else {
            valid = AddConferences(arg, line.conferences);
            named = named || valid;
        }
        if (!valid) {
            line.outcome = CommandLine::Outcome::kInvalidOption;
            line.invalid = arg;
            return line;
        }
    }
    // "-Q" alone names no conference and so ends as usage.
    line.outcome = named ? CommandLine::Outcome::kRun : CommandLine::Outcome::kUsage;
    return line;
}

const std::vector<std::string>& UsageLines() {
    static const std::vector<std::string> lines = {
        "",
        "Usage: QXRENUM [options] [conference]",
        "",
        "  -A      Renumber all conferences",
        "  -Q      Quick (large disk space) renumber",
        "  -?      Display help",
    };
    return lines;
}

}  // namespace ormb::renum
