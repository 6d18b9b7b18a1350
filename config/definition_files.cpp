/*
 * Brings the four definition counts of the configuration in line with the record files on disk.
 * Each opener gives OpenOrCreate a starting count, a filler and its error texts, checks the record
 * count that comes back and stores it over the configured one. The configuration must be loaded
 * before, since the counts and the node directory are taken from it; the files stay open in
 * Program() afterwards.
 */
#include "config/definition_files.h"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include "config/boxes.h"
#include "config/program.h"
#include "config/records/door_state.h"
#include "config/user_resize.h"
#include "platform/dos/dos.h"

namespace ormb::config {
namespace {

// The error texts of OpenOrCreate, one for each step that can fail.
struct FileTexts {
    std::string_view create, fill, open, size;
};
using Failure = std::function<void(std::uint16_t code, std::string_view text)>;
using Filler = std::function<std::uint16_t(RecordFile& file, std::uint32_t records)>;

// Drops the DOS code and shows the text alone; OpenIdleProgramFile passes a handler that uses the
// code as well.
void Fatal(std::uint16_t, std::string_view text) { ShowFatalError(text); }

std::uint16_t FillWithZeros(RecordFile& file, std::uint32_t records) { return file.Resize(records); }

// Creates the file when it is missing, opens it and answers its record count.
std::uint32_t OpenOrCreate(RecordFile& file, const std::string& name, std::uint32_t new_records,
                           const Filler& fill, const FileTexts& texts, const Failure& fail) {
    ConfigProgram& p = Program();
    if (!FileExists(name)) {
        // Refused before anything is created, so read-only mode leaves no new file behind.
        if (p.options.read_only) ShowFatalError(kNeedReadWrite);
        // No return follows a call of fail: a handler has to end the program, or the next step
        // would run on a file that failed.
        if (auto e = file.Create(name)) fail(e, texts.create);
        if (auto e = fill(file, new_records)) {
            file.Close();
            dos::Delete(name);  // a file of fewer records would set the count at the next start
            fail(e, texts.fill);
        }
        // Closed so that a new file goes through the same Open as an existing one and gets the
        // mode in p.open_mode.
        file.Close();
    }
    if (auto e = file.Open(name, p.open_mode)) fail(e, texts.open);
    std::uint32_t records = 0;
    if (auto e = file.Count(records)) fail(e, texts.size);
    return records;
}

// The count a missing file is created with: the configured one, within what the file may hold.
std::uint16_t CountToCreate(std::uint32_t count, std::uint32_t low) {
    // With a low of 1, a configured 0 becomes 1 and 1,500 becomes 1,000, which also keeps the cast
    // to 16 bits from cutting anything off.
    return static_cast<std::uint16_t>(std::clamp<std::uint32_t>(count, low, kMaxDefinitions));
}

}  // namespace

void OpenConfDescFile() {
    ConfigProgram& p = Program();
    // New conference records come from MakeBlankConfDescRecord instead of being plain zeros.
    const auto numbered = [](RecordFile& file, std::uint32_t records) {
        return file.Resize(records, MakeBlankConfDescRecord);
    };
    const std::uint32_t records = OpenOrCreate(
        p.conferences, "CONFDESC.DAT", CountToCreate(p.config.conference_count, 1), numbered,
        {"Error creating CONFDESC.DAT", "Error adding conferences to CONFDESC.DAT", "Error opening CONFDESC.DAT",
         "Error calculating size of CONFDESC.DAT"},
        Fatal);
    // At least one conference must exist, so an empty file counts as damaged here, while
    // FILEAREA.DAT and IDLEPGM.DAT may be empty.
    if (records == 0 || records > kMaxDefinitions) {
        ShowFatalError("CONFDESC.DAT file is damaged, delete and rerun Makeormb");
    }
    // The user database is resized when the file disagrees with the configured count; the new
    // count is stored before the call.
    if (records == p.config.conference_count) return;
    p.config.conference_count = static_cast<std::uint16_t>(records);
    ResizeUserDatabase(false);
}

void OpenFileAreaFile() {
    ConfigProgram& p = Program();
    const std::uint32_t records =
        OpenOrCreate(p.file_areas, "FILEAREA.DAT", CountToCreate(p.config.file_area_count, 0), FillWithZeros,
                     {"Unable to create FILEAREA.DAT", "Unable to create FILEAREA.DAT", "Unable to open FILEAREA.DAT",
                      "Error calculating size of FILEAREA.DAT"},
                     Fatal);
    if (records > kMaxDefinitions) ShowFatalError("FILEAREA.DAT file is damaged, delete and rerun Makeormb");
    p.config.file_area_count = static_cast<std::uint16_t>(records);
}

void OpenDoorFile() {
    ConfigProgram& p = Program();
    // Kept in Program() because the file's place is needed again when saving. The path goes
    // straight in front of the file name, so it must end in its own separator.
    p.door_directory = DirectoryExists(p.config.node_info_path.view()) ? p.config.node_info_path.str() : "";
    const std::uint32_t bytes = OpenOrCreate(
        p.doors, p.door_directory + "DOOR.DAT", CountToCreate(p.config.door_count, 0) + kHookCount, FillWithZeros,
        {"Unable to create DOOR.DAT", "Unable to add record to DOOR.DAT", "Unable to open DOOR.DAT",
         "Error calculating size of DOOR.DAT"},
        Fatal);
    // The hooks' entries come first and are always there, so a valid file holds kHookCount to
    // kHookCount + 1,000 entries.
    if (bytes < kHookCount || bytes > kMaxDefinitions + kHookCount) {
        ShowFatalError("DOOR.DAT file is damaged, delete and rerun Makeormb");
    }
    // Hooks are not doors: a file of kHookCount + 5 entries gives a door count of 5.
    p.config.door_count = static_cast<std::uint16_t>(bytes - kHookCount);
}

void OpenIdleProgramFile() {
    ConfigProgram& p = Program();
    const std::uint32_t records = OpenOrCreate(
        p.idle_programs, "IDLEPGM.DAT", CountToCreate(p.config.idle_program_count, 0), FillWithZeros,
        {"creating IDLEPGM.DAT", "adding record to IDLEPGM.DAT", "opening IDLEPGM.DAT",
         "calculating size of IDLEPGM.DAT"},
        [](std::uint16_t code, std::string_view text) { DosErrorFatal(code, text); });
    if (records > kMaxDefinitions) ShowFatalError("IDLEPGM.DAT file is damaged, delete and rerun Makeormb");
    p.config.idle_program_count = static_cast<std::uint16_t>(records);
}

}  // namespace ormb::config
