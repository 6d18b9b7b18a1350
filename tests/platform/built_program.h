// Where the build put the programs: bin/ beside the tests' directory.
#pragma once

#include <filesystem>
#include <string_view>

namespace ormb::testing {

inline std::filesystem::path BuiltProgramsDir() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
}

inline std::filesystem::path BuiltProgram(std::string_view name) { return BuiltProgramsDir() / name; }

}  // namespace ormb::testing
