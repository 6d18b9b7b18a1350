#include "platform/runtime/exit_chain.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace ormb::rt {
namespace {

struct HaltSignal {
    int code;
};

std::vector<ExitHandler>& Chain() {
    static std::vector<ExitHandler> chain;
    return chain;
}

int g_exit_code = 0;
int g_depth = 0;  // RunProgram nesting; Halt outside a program ends the process

void RunExitChain() {
    auto& chain = Chain();
    while (!chain.empty()) {
        ExitHandler handler = std::move(chain.back());
        chain.pop_back();
        try {
            handler();
        } catch (const HaltSignal& h) {
            g_exit_code = h.code;
        }
    }
}

void IgnoreFileSizeSignal(int) {}

// SayAtExit's lines, written at the process's exit. The writer is installed when the first
// program starts, before the screen, whose restore of the terminal at exit then runs first.
std::string g_said_at_exit;

void WriteSaidAtExit() {
    if (!g_said_at_exit.empty()) std::fputs(g_said_at_exit.c_str(), stderr);
}

void InstallExitWriter() {
    static const bool installed = std::atexit(WriteSaidAtExit) == 0;
    (void)installed;
}

}  // namespace

void AddExitHandler(ExitHandler handler) { Chain().push_back(std::move(handler)); }

int ExitCode() { return g_exit_code; }

void Halt(int code) {
    if (g_depth == 0) {
        g_exit_code = code;
        RunExitChain();
        std::fflush(nullptr);
        std::exit(g_exit_code);
    }
    throw HaltSignal{code};
}

void SayAtExit(const std::string& message) {
    InstallExitWriter();
    g_said_at_exit += message + "\n";
}

void RefuseSetting(const std::string& message) {
    SayAtExit(message);
    Halt(1);
}

void CtrlBreakHalt() { Halt(255); }

void RunError(int number) {
    std::printf("Runtime error %d at 0000:0000.\n", number);
    std::fflush(stdout);
    Halt(number);
}

void SetProgramArguments(std::vector<std::string> argv);  // params.cpp

int RunProgram(const std::vector<std::string>& argv, const std::function<void()>& main_routine) {
    InstallExitWriter();
    SetProgramArguments(argv);
    g_exit_code = 0;
    ++g_depth;
    try {
        main_routine();
    } catch (const HaltSignal& h) {
        g_exit_code = h.code;
    }
    RunExitChain();
    --g_depth;
    std::fflush(nullptr);
    return g_exit_code;
}

int RunProgram(int argc, char** argv, const std::function<void()>& main_routine) {
    // A write past the file size limit (ulimit -f) fails as one on a full disk does, instead of
    // ending the program with the screen and the files as they are; a handler, unlike an
    // ignored signal, does not pass to the programs it starts.
    struct sigaction action {};
    action.sa_handler = IgnoreFileSizeSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGXFSZ, &action, nullptr);
    return RunProgram(std::vector<std::string>(argv, argv + argc), main_routine);
}

}  // namespace ormb::rt
