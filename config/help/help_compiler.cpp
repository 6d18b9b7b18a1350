// Build tool: compiles the help source into MAKEORMB.HLP.
//   ormb_helpc SOURCE OUTPUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "config/help_file.h"

// Exit code 2 means wrong usage, 1 a failed read, compile or write. The output is opened only
// after the source compiled, so a faulty source leaves an existing help file as it was.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ormb_helpc SOURCE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string file, error;
    if (!ormb::config::CompileHelpSource(source, file, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << file;
    // Catches a failed open as well as a failed write, as both leave the stream in a failed state.
    if (!out.flush()) {
        std::fprintf(stderr, "%s: cannot write\n", argv[2]);
        return 1;
    }
    return 0;
}
