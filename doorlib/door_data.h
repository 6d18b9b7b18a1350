// The door programs' shared data, one set per program: the master configuration with this
// program's node number, the installation's directories and log names, the open configuration
// files and the caller's user record. InitOrmbrin fills it and ShutdownOrmbrin releases it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/records/config_record.h"
#include "doorlib/user_record.h"
#include "platform/dos/rtfile.h"

namespace ormb::doorlib {

// The master configuration; null while the door data is not started. Its node ID (byte 794)
// holds this program's node number once InitOrmbrin has run.
extern std::unique_ptr<config::ConfigRecord> ConfigRecord;

// The home directory with a trailing "\"; the node's work directory (home + "QXWORK\NODEn\");
// the full name of the node's activity log; the debug log in the work directory.
extern std::string HomeDirectory;
extern std::string WorkDirectory;
extern std::string ActivityLogName;
extern std::string DebugLogName;

// Transfer protocol names by number: the built-in ones, then the ten external protocols.
constexpr std::size_t kProtocolNameCount = 21;
extern std::array<std::string, kProtocolNameCount> ProtocolNames;

// Node records of NODEINFO.DAT after record 0.
extern std::uint16_t NodeCount;
// Security profiles by position: entry p - 1 is the name of profile p, and the entry after the
// last one is "<unknown>". Empty while not loaded.
extern std::uint16_t ProfileCount;
extern std::vector<std::string> ProfileNames;

// The configuration files InitOrmbrin keeps open, by their record sizes.
extern dos::RecordFile NodeInfoFile;  // NODEINFO.DAT, 238
extern dos::RecordFile ConfDescFile;  // CONFDESC.DAT, 600
extern dos::RecordFile FileAreaFile;  // FILEAREA.DAT, 303
extern dos::RecordFile SecLevelFile;  // SECLEVEL.DAT, 592

// The caller's user record as the door read it: the first 870 + 4 x conferences bytes.
using UserRecordBytes = std::array<std::uint8_t, sizeof(UserRecord)>;
extern UserRecordBytes CurrentUser;
extern bool CurrentUserLoaded;

// This program took its node from the automatic node table.
extern bool AutoSlotTaken;

// The open modes of the shared files: read only or read/write, both deny none.
constexpr std::uint8_t kSharedRead = dos::mode::kRead | dos::mode::kDenyNone;
constexpr std::uint8_t kSharedReadWrite = dos::mode::kReadWrite | dos::mode::kDenyNone;

// Opens the file (its name assigned) with the DOS open mode given.
void ResetWithMode(dos::RecordFile& file, std::uint8_t open_mode);
// Assigns the name and opens it so; a failure ends the program with IoFatal(operation).
void OpenOrFail(dos::RecordFile& file, std::string_view name, std::uint8_t open_mode,
                std::string_view operation);
// Reads record n of an open file; a failure ends the program with IoFatal(operation).
void ReadRecordOrFail(dos::RecordFile& file, std::int32_t n, void* record,
                      std::string_view operation);

}  // namespace ormb::doorlib
