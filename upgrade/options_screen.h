// The options screen: where the old files lie, what to convert, the disk space it needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ormb::upgrade {

// True when "Start upgrade" was chosen; Esc gives false.
bool EditUpgradeOptions();

// Asks for the directory of `file_name`; a directory that holds no such file is refused.
void PromptForPath(std::string& path, std::string_view file_name);
// The four switches in a pick list; Tab flips the highlighted one.
void EditConvertOptions();
std::string DescribeConvertOptions();
// Bytes the new files take: MAKEORMB.DAT and the old lists' sizes times their growth.
std::int64_t EstimateDiskSpace();
// The current drive's free bytes, right-aligned in 12 columns.
std::string DescribeFreeDisk();

// The database paths from the old release 2 record, or all set to the configuration path.
void TakePathsFromOldConfig();
void TakePathsFromConfigPath();

}  // namespace ormb::upgrade
