#include "renum/run.h"

#include <cstdio>
#include <string>

#include "isam/isam.h"
#include "platform/runtime/exit_chain.h"
#include "platform/video/video.h"

namespace ormb::renum {

void ConsoleLine(std::string_view text) {
    video::TtyWrite(text);
    video::TtyWrite("\r\n");
    // Without a terminal no one sees the screen: the line goes to standard output as well, for
    // a run from a batch file or with its output sent to a file.
    if (video::Headless()) {
        std::fputs((std::string(text) + '\n').c_str(), stdout);
        std::fflush(stdout);
    }
}

std::string EngineError(std::string_view rest) {
    return "Error " + std::to_string(isam::IsamError) + std::string(rest);
}

void Run::Fatal(std::string_view message) {
    screen.reset();
    ConsoleLine(std::string(message) + ".");
    rt::Halt(0);
}

}  // namespace ormb::renum
