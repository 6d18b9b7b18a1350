#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/runtime/exit_chain.h"

namespace ormb::rt {
namespace {
std::vector<std::string>& Arguments() {
    static std::vector<std::string> args;
    return args;
}
}  // namespace

void SetProgramArguments(std::vector<std::string> argv) { Arguments() = std::move(argv); }

int ParamCount() { return Arguments().empty() ? 0 : static_cast<int>(Arguments().size()) - 1; }

std::string ParamStr(int index) {
    const auto& args = Arguments();
    if (index < 0 || static_cast<std::size_t>(index) >= args.size()) return {};
    return args[static_cast<std::size_t>(index)];
}

std::filesystem::path ProgramDirectory() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
}

std::string GetEnv(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::string(value) : std::string();
}

}  // namespace ormb::rt
