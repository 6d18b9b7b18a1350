// The old installation's files, which the upgrade only reads: they are noted before anything is
// written, and every file the upgrade writes is checked against them by its identity on the
// disk, so that no name, drive or link that leads to an old file gets it overwritten.
#pragma once

#include <string>
#include <string_view>

namespace ormb::upgrade {

// Notes the old files the paths and the release name (a missing one is passed over).
void NoteOldInstallation();
void NoteOldFile(std::string_view name);

// Whether the name leads to one of the old files.
bool IsOldFile(std::string_view name);
// The same for any of the three files of the engine's file block `name`; answers the first.
bool IsOldFileBlock(std::string_view name, std::string& old_file);

// The message that a new file was not written over an old one.
std::string OldFileText(std::string_view name);

}  // namespace ormb::upgrade
