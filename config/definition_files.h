// Opening the definition files at start: CONFDESC.DAT, FILEAREA.DAT, DOOR.DAT and IDLEPGM.DAT.
// A missing file is created for the configured count (fatal in read-only mode); the file then
// decides the count. Every failure is fatal.
#pragma once

#include <cstdint>

namespace ormb::config {

// Counts above this in a file mean the file is damaged: the access sets hold 1,000 entries.
constexpr std::uint32_t kMaxDefinitions = 1000;

void OpenConfDescFile();
void OpenFileAreaFile();
// In the node-information directory when it exists, else in the current directory.
void OpenDoorFile();
void OpenIdleProgramFile();

}  // namespace ormb::config
