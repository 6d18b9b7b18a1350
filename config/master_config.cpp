/*
 * Moves the master record between its file and Program().config, which the screens edit in memory.
 * Loading uses the program's options, drive and open mode, so these must be set before it.
 */
#include "config/master_config.h"

#include "config/boxes.h"
#include "platform/dos/dos.h"
#include "config/program.h"
#include "config/records/record_file.h"

namespace ormb::config {
namespace {

constexpr char kMasterFile[] = "MAKEORMB.DAT";

}  // namespace

void LoadMasterConfiguration() {
    ConfigProgram& p = Program();
    if (!FileExists(kMasterFile)) {
        if (p.options.read_only) ShowFatalError(kNeedReadWrite);
        // The defaults exist only in memory until SaveMasterConfiguration runs.
        p.config = DefaultConfigRecord(p.drive);
        return;
    }
    RecordFile file(sizeof(ConfigRecord));
    if (file.Open(kMasterFile, p.open_mode) != 0) ShowFatalError("Unable to open MAKEORMB.DAT");
    if (file.ReadRecord(0, p.config) != 0) ShowFatalError("Unable to read MAKEORMB.DAT");
    file.Close();
    // Replaces whatever version the file held, so the next save writes the current one.
    p.config.version = kConfigVersion;
}

bool SaveMasterConfiguration() {
    const ReplaceResult saved = ReplaceWithRecord(kMasterFile, Program().config);
    if (saved.error == dos::kOk) return true;
    ShowError(saved.in_close ? "Error closing MAKEORMB.DAT" : "Error saving MAKEORMB.DAT");
    return false;
}

}  // namespace ormb::config
