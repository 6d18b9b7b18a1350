// What every step of a QXRENUM run shares: the log, the number tables, the window and the way
// the run ends on an error that leaves nothing sensible to do.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "renum/number_map.h"
#include "renum/progress_screen.h"
#include "renum/renum_log.h"

namespace ormb::renum {

// A line on the console (the screen at the cursor; without a terminal, standard output too).
void ConsoleLine(std::string_view text = {});

// Text of an engine error for the console and the log: "Error " + the error number + rest.
std::string EngineError(std::string_view rest);

struct Run {
    explicit Run(NumberMap& number_map) : map(number_map) {}

    NumberMap& map;
    RenumLog log;
    std::unique_ptr<ProgressScreen> screen;  // open while conferences are worked
    bool quick = false;

    // Puts the screen back, writes the message and "." on the console and ends with code 0.
    [[noreturn]] void Fatal(std::string_view message);
};

}  // namespace ormb::renum
