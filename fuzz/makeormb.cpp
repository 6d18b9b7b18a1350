// MAKEORMB on a damaged installation: its help file, the master configuration, the definition
// files, the security profiles with their index and a modem profile as the input gives them,
// then the program run by the input's key script (the tour of the seeds, mutated) with the
// input's command line.
#include <array>
#include <cstddef>
#include <cstdint>

#include "config/configuration_program.h"
#include "fuzz/harness.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/exit_chain.h"

namespace {

constexpr std::array<const char*, 9> kFiles = {
    "MAKEORMB.HLP", "MAKEORMB.DAT", "CONFDESC.DAT", "FILEAREA.DAT", "SECLEVEL.DAT",
    "SECLEVEL.IX",  "DOOR.DAT",     "IDLEPGM.DAT",  "MODEM.MDM"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ormb;
    fuzz::NewRun();
    const auto parts = fuzz::Parts(data, size, kFiles.size() + 2);
    fuzz::WriteFiles(kFiles, parts);
    kbd::UseKeyScript(parts[kFiles.size()]);
    rt::RunProgram(fuzz::CommandLine("MAKEORMB", parts.back()), config::RunConfigurationProgram);
    return 0;
}
