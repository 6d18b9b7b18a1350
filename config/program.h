// The configuration program's state: one instance from start to exit, shared by its screens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/records/record_file.h"
#include "config/records/conf_desc_record.h"
#include "config/records/config_record.h"
#include "config/records/file_area_record.h"
#include "config/records/idle_program_record.h"
#include "config/records/sec_level_record.h"
#include "kit/help.h"

namespace ormb::config {

enum class ColourChoice : std::uint8_t { kAutomatic, kColour, kMono };

struct ProgramOptions {
    bool read_only = false;
    bool mouse = true;
    ColourChoice colour = ColourChoice::kAutomatic;
};

// The working copy of the security profiles, SECLEVEL.TMP: none made by this run (read-only, or
// not loaded yet), this run's own, or holding changes that no save took, kept for the next start.
enum class WorkCopy : std::uint8_t { kNone, kOurs, kUnsaved };

struct ConfigProgram {
    ProgramOptions options;
    std::uint8_t open_mode = 0;  // DOS open mode of every file the program opens
    char drive = 'C';            // the current drive, for the default paths
    bool clock_suspended = false;
    ConfigRecord config{};
    kit::HelpFile help;

    RecordFile conferences{sizeof(ConfDescRecord)};
    RecordFile file_areas{sizeof(FileAreaRecord)};
    RecordFile doors{1};
    RecordFile idle_programs{sizeof(IdleProgramRecord)};
    RecordFile profiles{sizeof(SecLevelRecord)};  // the working copy
    WorkCopy work_copy = WorkCopy::kNone;
    int work_copy_ticket = -1;  // removal of this run's own working copy by a signal that ends it

    std::string door_directory;                // where DOOR.DAT was opened, "" or ending in "\"
    std::vector<std::uint32_t> profile_list;   // list position - 1 -> record of the working copy
};

// The current drive's letter into the default paths of new records.
void SetDefaultDrive();

// The running program's state.
ConfigProgram& Program();
// A fresh state for a new run.
ConfigProgram& NewProgram();
// Closes what the run left open; the program's exit chain runs it, on every way out.
void EndProgram();
inline bool ReadOnlyMode() { return Program().options.read_only; }

}  // namespace ormb::config
