// File areas: the records of FILEAREA.DAT (record n - 1 is area n), their count, and screen 13
// of the definition ring with the list, the edit box, the copy screen and the access screen.
#pragma once

#include <cstdint>

#include "config/records/file_area_record.h"

namespace ormb::config {

// Truncates after record new - 1 (the areas above are lost), or appends zero records. Fatal on
// failure, the file then as it was.
void AdjustFileAreaFile(std::uint16_t old_count, std::uint16_t new_count);

// The " FILE AREA n " box on area n, once; every field is protected in read-only mode.
void EditFileArea(int area, FileAreaRecord& record);

// Which profiles may upload to and download from area n, and which conferences hold it.
void FileAreaAccessScreen(int area);

// Copies one area's paths onto the chosen others, which keep their names.
void CopyFileAreaScreen();

// Screen 13; answers 4, 42 or 43.
int FileAreaDefinitionScreen();

}  // namespace ormb::config
