/*
 * Holds the storage behind the door programs' shared data, and opens and reads its record files so
 * that a failed operation, collected from the pending I/O result by IoErr, ends the program.
 */
#include "doorlib/door_data.h"

#include "doorlib/fatal_error.h"

namespace ormb::doorlib {

std::unique_ptr<config::ConfigRecord> ConfigRecord;
std::string HomeDirectory;
std::string WorkDirectory;
std::string ActivityLogName;
std::string DebugLogName;
std::array<std::string, kProtocolNameCount> ProtocolNames;
std::uint16_t NodeCount = 0;
std::uint16_t ProfileCount = 0;
std::vector<std::string> ProfileNames;
dos::RecordFile NodeInfoFile(238);
dos::RecordFile ConfDescFile(600);
dos::RecordFile FileAreaFile(303);
dos::RecordFile SecLevelFile(592);
UserRecordBytes CurrentUser{};
bool CurrentUserLoaded = false;
bool AutoSlotTaken = false;

void ResetWithMode(dos::RecordFile& file, std::uint8_t open_mode) {
    // Set directly before Reset because the mode is global and keeps its value afterwards; the
    // result of Reset stays pending for the caller's IoErr.
    dos::FileMode = open_mode;
    file.Reset();
}

void OpenOrFail(dos::RecordFile& file, std::string_view name, std::uint8_t open_mode,
                std::string_view operation) {
    file.Assign(name);
    ResetWithMode(file, open_mode);
    if (IoErr()) IoFatal(operation);
}

void ReadRecordOrFail(dos::RecordFile& file, std::int32_t n, void* record,
                      std::string_view operation) {
    file.Seek(n);
    file.Read(record);
    // Nothing fetches the result between the seek and the read, so this check answers for both.
    if (IoErr()) IoFatal(operation);
}

}  // namespace ormb::doorlib
