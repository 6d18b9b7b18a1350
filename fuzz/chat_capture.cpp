// GABSCAN listing a damaged chat capture file.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "fuzz/harness.h"
#include "platform/runtime/exit_chain.h"
#include "utils/gabscan.h"

// Writes the whole input as CHAT.DAT on the emptied drive and has GabscanMain list it into a
// string stream whose text is then dropped.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ormb;
    fuzz::NewRun();
    fuzz::WriteFile("CHAT.DAT", fuzz::Text(data, size));
    std::ostringstream listing;
    rt::RunProgram({"GABSCAN", "CHAT.DAT"}, [&] { utils::GabscanMain(listing); });
    return 0;
}
