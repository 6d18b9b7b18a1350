// The door's start on a damaged installation: the master configuration, the definition files,
// the profiles, AUTONODE.DAT and NODEINFO.DAT, the door settings VARNOK.CFG and VRNODE.CFG, the
// prompts VRTEXT.DAT and the drop file USERINFO.DAT, as the input gives them. The door starts in
// its node work directory, reads its settings and prompts, rewrites the drop file and its
// settings as at the end of a call, and reads every conference and file area.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/door_files.h"
#include "door/prompts.h"
#include "doorlib/config_readers.h"
#include "doorlib/door_config.h"
#include "doorlib/door_data.h"
#include "doorlib/node_info.h"
#include "doorlib/startup.h"
#include "doorlib/utilities.h"
#include "fuzz/harness.h"
#include "isam/isam.h"
#include "platform/dos/dos.h"
#include "platform/runtime/exit_chain.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ormb;
    static constexpr std::array<const char*, 11> kFiles = {
        "BBS\\MAKEORMB.DAT",       "BBS\\CONFDESC.DAT", "BBS\\FILEAREA.DAT",
        "BBS\\SECLEVEL.DAT",       "BBS\\SECLEVEL.IX",  "BBS\\AUTONODE.DAT",
        "BBS\\DATA\\NODEINFO.DAT", "BBS\\VARNOK.CFG",   "BBS\\QXWORK\\NODE2\\VRNODE.CFG",
        "BBS\\VRTEXT.DAT",         "BBS\\QXWORK\\NODE2\\USERINFO.DAT"};
    fuzz::NewRun();
    const auto parts = fuzz::Parts(data, size, kFiles.size() + 1);
    fuzz::WriteFiles(kFiles, parts);
    fuzz::MakeDirectory("BBS\\QXWORK\\NODE2");
    fuzz::MakeDirectory("BBS\\DATA");
    // The last part's first byte: whether the node asks for an automatic slot.
    const bool auto_slot = !parts.back().empty() && (parts.back().front() & 1);
    if (dos::ChDir("C:\\BBS\\QXWORK\\NODE2") != 0) std::abort();
    rt::RunProgram({"VARNOK"}, [&] {
        doorlib::InitUtilityUnit();
        isam::InitIsamUnit();
        doorlib::InitConfigUnit();
        doorlib::InitDoorConfigUnit();
        doorlib::InitOrmbrin(false, auto_slot);
        doorlib::ReadDoorConfig(false, true);
        for (std::uint16_t n = 0; n <= 260; ++n) doorlib::NodeStatusText(n);
        door::LoadPromptTable();
        std::string prompt;
        for (int n = 1; n <= door::kPromptCount; ++n) door::GetPrompt(prompt, n);
        door::UpdateUserInfo();
        doorlib::WriteDoorConfig();
        // Last, as a record the files do not have ends the program.
        for (std::uint16_t n = 0; n < doorlib::ConfigRecord->conference_count; ++n) {
            doorlib::LoadConfDesc(n);
            doorlib::ConferenceAllowed(n);
        }
        for (std::uint16_t n = 1; n <= doorlib::ConfigRecord->file_area_count; ++n) doorlib::LoadFileArea(n);
    });
    return 0;
}
