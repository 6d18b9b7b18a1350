// A program for the signal tests: starts its serial lines (ORMB_COM1..ORMB_COM8) and the screen in
// the order the first argument names ("lines" or "screen" first), shows "ready", writes its
// process id to the file named by the second argument and waits until a signal ends it.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/clock/clock.h"
#include "platform/pc/machine.h"
#include "platform/runtime/exit_chain.h"
#include "platform/video/video.h"

int main(int argc, char** argv) {
    using namespace ormb;
    return rt::RunProgram(argc, argv, [] {
        const auto lines = [] { pc::CurrentMachine(); };
        const auto screen = [] { video::WriteText(1, 1, "ready", 0x07); };
        if (rt::ParamStr(1) == "lines") {
            lines();
            screen();
        } else {
            screen();
            lines();
        }
        const std::string pid_file = rt::ParamStr(2);
        std::ofstream(pid_file + ".new") << getpid() << '\n';
        std::rename((pid_file + ".new").c_str(), pid_file.c_str());
        for (;;) clock::SleepMilliseconds(1000);
    });
}
