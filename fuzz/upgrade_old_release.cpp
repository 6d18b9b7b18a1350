// The upgrade on a damaged old installation in C:\OLD: the old configuration, user and file
// lists of both layouts, the release 1 message files, the release 2 message file block, the
// old door file, and a new MAKEORMB.DAT already in the home directory. The last part's first
// byte chooses the release; the run then answers the screens as a sysop would: the release,
// the path, start, and a key for every box.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/harness.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/exit_chain.h"
#include "upgrade/upgrade_program.h"
#include "upgrade/upgrade_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ormb;
    static constexpr std::array<const char*, 12> kFiles = {
        "OLD\\CONFIGQX.BBS", "OLD\\USERINFO.DAT", "OLD\\USERFILE.DAT", "OLD\\FILEINFO.DAT",
        "OLD\\FILESPEC.DAT", "OLD\\MSGHEADR.DAT", "OLD\\MSGINFO.DAT",  "OLD\\MSGFILE.DAT",
        "OLD\\MSGFILE.IX",   "OLD\\MSGFILE.DIA",  "OLD\\DOOR.DAT",     "MAKEORMB.DAT"};
    fuzz::NewRun();
    const auto parts = fuzz::Parts(data, size, kFiles.size() + 1);
    fuzz::WriteFiles(kFiles, parts);
    const int release = parts.back().empty() ? 0 : parts.back().front() % (upgrade::kV2x + 1);
    std::string keys = "<Idle> ";
    for (int n = 0; n < release; ++n) keys += "<Down>";
    keys += "<Enter>CC:\\OLD<Enter>S";
    for (int n = 0; n < 20; ++n) keys += "<Idle> ";
    kbd::UseKeyScript(keys);
    upgrade::ResetUpgradeState();
    fuzz::InDriveC([] { rt::RunProgram({"UPGRADE"}, upgrade::RunUpgradeProgram); });
    return 0;
}
