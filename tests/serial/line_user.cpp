// A program for the line tests. `line_user use SETTING [TEXT]` opens the serial line SETTING (as
// ORMB_COMn names one), sends TEXT through it and exits 0, or writes why the line did not open to
// standard error and exits 1. `line_user drop SETTING [TEXT]` does the same after lowering DTR
// for a pass, and exits 3 unless the carrier was up before and down while DTR was low.
// `line_user hold SETTING` opens the line, starts `line_user use SETTING` and exits with that
// program's code (2 when it could not open the line itself).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/pc/line.h"

int main(int argc, char** argv) {
    using namespace ormb;
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    std::string error;
    auto line = pc::MakeLine(argv[2], error);
    if (!line) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return mode == "hold" ? 2 : 1;
    }
    if (mode == "hold") {
        const pid_t user = fork();
        if (user == 0) {
            execl(argv[0], argv[0], "use", argv[2], static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        if (user < 0 || waitpid(user, &status, 0) != user || !WIFEXITED(status)) return 2;
        return WEXITSTATUS(status);
    }
    bool carrier_as_it_should = true;
    if (mode == "drop") {
        line->Exchange(0);
        const bool before = line->Inputs().dcd;
        line->SetOutputs(false, true, 0);
        line->Exchange(0);
        carrier_as_it_should = before && !line->Inputs().dcd;
        line->SetOutputs(true, true, 0);
        line->Exchange(0);
    }
    const std::string text = argc > 3 ? argv[3] : "";
    for (char c : text) line->Transmit(static_cast<std::uint8_t>(c), 0);
    line->Exchange(0);
    return carrier_as_it_should ? 0 : 3;
}
