// QXRENUM on a damaged installation: MAKEORMB.DAT and CONFDESC.DAT in the home directory,
// conference 1's message base with the journal a run cut short may leave beside it and the
// TEMP copy of a quick run, and ALLUSERS, as the input gives them; the last part is the
// command line.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz/harness.h"
#include "platform/runtime/exit_chain.h"
#include "renum/qxrenum.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ormb;
    static constexpr std::array<const char*, 9> kFiles = {
        "MAKEORMB.DAT",  "CONFDESC.DAT", "MSG\\MSG001.DAT",    "MSG\\MSG001.IX",   "MSG\\MSG001.RNJ",
        "MSG\\TEMP.DAT", "MSG\\TEMP.IX", "DATA\\ALLUSERS.DAT", "DATA\\ALLUSERS.IX"};
    // Without a terminal QXRENUM writes its console lines to standard output as well.
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    static_cast<void>(quiet);
    fuzz::NewRun();
    const auto parts = fuzz::Parts(data, size, kFiles.size() + 1);
    fuzz::MakeDirectory("MSG");
    fuzz::MakeDirectory("DATA");
    fuzz::WriteFiles(kFiles, parts);
    rt::RunProgram(fuzz::CommandLine("QXRENUM", parts.back()), renum::QxrenumMain);
    return 0;
}
