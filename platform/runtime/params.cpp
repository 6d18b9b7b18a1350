/*
 * Keeps the program's command line and the descriptors its children are to find open, and reads
 * settings from the environment. Until the arguments are set, the count is 0 and every argument is
 * empty. Neither store takes a lock.
 */
#include <algorithm>
#include <charconv>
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
std::vector<int> g_handed_on;
}  // namespace

void SetProgramArguments(std::vector<std::string> argv) { Arguments() = std::move(argv); }

int ParamCount() { return Arguments().empty() ? 0 : static_cast<int>(Arguments().size()) - 1; }

std::string ParamStr(int index) {
    const auto& args = Arguments();
    if (index < 0 || static_cast<std::size_t>(index) >= args.size()) return {};
    return args[static_cast<std::size_t>(index)];
}

// When the link cannot be read, the path comes back empty and nothing is thrown.
std::filesystem::path ProgramDirectory() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
}

void HandOnToChildren(int fd) {
    if (std::find(g_handed_on.begin(), g_handed_on.end(), fd) == g_handed_on.end()) g_handed_on.push_back(fd);
}

void StopHandingOn(int fd) { std::erase(g_handed_on, fd); }

// This is the live list, so a later change can invalidate a caller's iterators.
const std::vector<int>& HandedOnToChildren() { return g_handed_on; }

std::string GetEnv(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::string(value) : std::string();
}

std::optional<std::uint32_t> NumberSetting(std::string_view text, std::uint32_t least, std::uint32_t most,
                                           int radix) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes digits alone: no blank, sign or radix prefix gets through.
    const auto [last, ec] = std::from_chars(text.data(), end, value, radix);
    // "12x" stops at the x and leaves `last` short of `end`; a number beyond 32 bits sets `ec`.
    if (text.empty() || ec != std::errc() || last != end || value < least || value > most) {
        return std::nullopt;
    }
    return value;
}

}  // namespace ormb::rt
