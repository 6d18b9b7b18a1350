// F2 and F3 of the record screens: saving the current set-up record (.RAM) or modem definition
// (.MDM) under a name in the current directory, and loading one picked from a list.
#pragma once

namespace ormb::modem {

void SaveRamFile();
void SaveMdmFile();
// Whether a record was read over the current one.
bool LoadRamFile();
bool LoadMdmFile();

}  // namespace ormb::modem
