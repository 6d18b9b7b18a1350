// Program start and end as the run-time library gives them: an exit chain that runs in reverse
// order of installation, Halt with an exit code, Ctrl-Break and run-time errors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ormb::rt {

using ExitHandler = std::function<void()>;

// Installs a handler at the head of the exit chain. Handlers run once, newest first, when the
// program ends by returning from its main routine or by Halt.
void AddExitHandler(ExitHandler handler);

// The code the program is ending with; exit handlers may read it.
int ExitCode();

// Ends the program with `code` after the exit handlers ran. It unwinds to RunProgram; a handler
// that halts again changes the code and the remaining handlers still run.
[[noreturn]] void Halt(int code = 0);

// `message` (a line) on standard error at the process's exit, once the terminal has its own
// screen back, where the sysop sees it.
void SayAtExit(const std::string& message);

// A setting the program cannot run with: SayAtExit(message), then Halt(1).
[[noreturn]] void RefuseSetting(const std::string& message);

// Ctrl-Break when break checking is on: the program ends with code 255.
[[noreturn]] void CtrlBreakHalt();

// A run-time error: "Runtime error N at 0000:0000." on standard output, then Halt(N).
[[noreturn]] void RunError(int number);

// Runs a program's main routine with its command line (argv[0] is the program) and returns the
// exit code. Tests call it in-process: the exit chain has run and is empty again afterwards.
int RunProgram(const std::vector<std::string>& argv, const std::function<void()>& main_routine);
int RunProgram(int argc, char** argv, const std::function<void()>& main_routine);

// The command line of the running program, as ParamCount and ParamStr give it.
int ParamCount();
std::string ParamStr(int index);
// The directory of the running program's own image, whatever name or link it was started by;
// the program's files (help, overlay) lie there.
std::filesystem::path ProgramDirectory();

// An environment variable, empty when it is not set.
std::string GetEnv(const std::string& name);

// Descriptors that the programs this one starts find open under the same numbers, as the
// caller's connection a BBS handed on (a transfer program talks through it); every other one
// beyond the standard handles is closed for them.
void HandOnToChildren(int fd);
// A descriptor closed is handed on no more: its number may come back for another file.
void StopHandingOn(int fd);
const std::vector<int>& HandedOnToChildren();

// The number a setting gives in digits alone (decimal, or hexadecimal digits for radix 16), from
// `least` to `most`; nothing for any other text, blanks, signs and "0x" included. Every number
// in a setting is read here.
std::optional<std::uint32_t> NumberSetting(std::string_view text, std::uint32_t least, std::uint32_t most,
                                           int radix = 10);

}  // namespace ormb::rt
