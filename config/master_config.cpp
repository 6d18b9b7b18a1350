#include "config/master_config.h"

#include "config/boxes.h"
#include "config/file_services.h"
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
        p.config = DefaultConfigRecord(p.drive);
        return;
    }
    RecordFile file(sizeof(ConfigRecord));
    if (file.Open(kMasterFile, p.open_mode) != 0) ShowFatalError("Unable to open MAKEORMB.DAT");
    if (file.ReadRecord(0, p.config) != 0) ShowFatalError("Unable to read MAKEORMB.DAT");
    file.Close();
    p.config.version = kConfigVersion;
}

bool SaveMasterConfiguration() {
    const std::string temporary = TemporaryName(kMasterFile);
    RecordFile file(sizeof(ConfigRecord));
    if (file.Create(temporary) != 0 || file.WriteRecord(0, Program().config) != 0 || file.Commit() != 0) {
        file.Close();
        DeleteFileNamed(temporary);
        ShowError("Error saving MAKEORMB.DAT");
        return false;
    }
    if (file.Close() != 0) {
        DeleteFileNamed(temporary);
        ShowError("Error closing MAKEORMB.DAT");
        return false;
    }
    if (dos::ReplaceFile(temporary, kMasterFile) != 0) {
        DeleteFileNamed(temporary);
        ShowError("Error saving MAKEORMB.DAT");
        return false;
    }
    return true;
}

}  // namespace ormb::config
