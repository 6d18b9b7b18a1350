// VARNOK run as a program for the tests: a copy of it in a scratch directory, started from a
// directory with an environment of its own, standard output kept, standard input empty.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace ormb::door::testing {

inline std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct VarnokRun {
    int exit_code = -1;  // -1: killed (a run that never ends is ended after 60 seconds)
    std::string out;
};

// Starts `program` with `args` (args[0] is the name it is started under) from `start`, the
// variables of `environment` set and headless video; standard output goes to `out`. With a
// `console` (the slave side of a pseudo-terminal) the program runs in it as in a terminal
// window instead: its controlling terminal, standard input and output, the video on it unless
// `environment` says otherwise, with `out` taking standard error. Answers the child's process id.
inline pid_t StartVarnok(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::filesystem::path& start,
                         const std::map<std::string, std::string>& environment,
                         const std::filesystem::path& out, int console = -1) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(start.c_str()) != 0) ::_exit(127);
        const int written = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (console >= 0) {
            if (::setsid() < 0 || ::ioctl(console, TIOCSCTTY, 0) != 0) ::_exit(127);
            ::unsetenv("ORMB_VIDEO");  // the tests' own setting: the screen is the window's
            ::dup2(console, 0);
            ::dup2(console, 1);
            ::dup2(written, 2);
        } else {
            ::setenv("ORMB_VIDEO", "headless", 1);
            ::dup2(written, 1);
            ::dup2(::open("/dev/null", O_RDONLY), 0);
        }
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        ::alarm(60);
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// The child's exit code once it ended (-1 when it was killed).
inline int ExitCodeOf(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts VARNOK as StartVarnok does and waits for its end.
inline VarnokRun RunVarnok(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const std::filesystem::path& start, const std::map<std::string, std::string>& environment,
                           const std::filesystem::path& out) {
    const int code = ExitCodeOf(StartVarnok(program, args, start, environment, out));
    return {code, ReadFile(out)};
}

}  // namespace ormb::door::testing
