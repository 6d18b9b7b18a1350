// QXMODEM with a damaged DEFAULT.RAM and modem profile beside it, run by the input's key script
// with the input's command line.
#include <array>
#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"
#include "modem/program.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/exit_chain.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ormb;
    static constexpr std::array<const char*, 3> kFiles = {"DEFAULT.RAM", "MODEM.RAM", "MODEM.MDM"};
    fuzz::NewRun();
    const auto parts = fuzz::Parts(data, size, kFiles.size() + 2);
    fuzz::WriteFiles(kFiles, parts);
    kbd::UseKeyScript(parts[kFiles.size()]);
    rt::RunProgram(fuzz::CommandLine("QXMODEM", parts.back()), modem::RunModemProgram);
    return 0;
}
