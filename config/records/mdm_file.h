// .MDM files: exactly one MdmRecord, no header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/records/mdm_record.h"

namespace ormb::config {

// Reads record 0 of the file over `modem`; on any failure (a file shorter than 321 bytes
// included) `modem` is left as it was. Answers 0 or the error code of the record files.
std::uint16_t LoadMdmFile(std::string_view path, MdmRecord& modem);

// The name a profile is saved under: ".MDM" added when its last component has no extension.
std::string MdmFileName(std::string_view name);

// Writes the file under MdmFileName(name) with the record as its only content, replacing one of
// that name in one step: a failure leaves the old file as it was.
std::uint16_t SaveMdmFile(std::string_view name, const MdmRecord& modem);

}  // namespace ormb::config
