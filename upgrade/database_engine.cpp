#include "upgrade/database_engine.h"

#include "doorlib/var_records.h"
#include "isam/buffered_entry.h"
#include "isam/isam.h"
#include "platform/runtime/exit_chain.h"
#include "upgrade/upgrade_state.h"

namespace ormb::upgrade {

namespace {

constexpr std::int32_t kPageBufferReserve = 10000;
constexpr std::uint16_t kSectionBuffer = 512;
constexpr std::size_t kFileBuffer = 32 << 20;

}  // namespace

void StartDatabaseModules() {
    isam::InitIsamUnit();
    doorlib::InitVariableRecUnit();
}

bool OpenDatabaseEngine() {
    UpgradeState& state = Upgrade();
    if (state.engine_ready) return true;
    isam::IsamStation = 1;
    // As many page slots as the heap holds beyond the reserve, which the message sort pages in.
    isam::InitIsam(isam::kSingleUser, kPageBufferReserve, 0);
    const bool started = isam::IsamOK;
    if (!started && isam::IsamError != isam::kErrAlreadyInitialised) return false;
    if (!doorlib::AllocSectionBuffer(kSectionBuffer)) return false;
    if (started) {
        // The upgrade has the new databases to itself: their files go through buffers.
        static isam::BufferedDosEntry files(kFileBuffer);
        isam::SetDosEntry(&files);
        rt::AddExitHandler([] {
            isam::ExitIsam();
            isam::SetDosEntry(nullptr);
            doorlib::FreeSectionBuffer();
        });
    }
    state.engine_ready = true;
    return true;
}

}  // namespace ormb::upgrade
