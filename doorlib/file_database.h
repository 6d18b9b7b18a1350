// ALLFILES as a door database: variable-length file records under six indexes, index 6 holding
// one entry for each keyword of a file.
#pragma once

#include <cstdint>
#include <string>

#include "doorlib/database.h"
#include "doorlib/file_record.h"

namespace ormb::doorlib {

class FileDatabase : public Database {
public:
    FileDatabase() : Database(RecordKind::kVariable) {}
    Key BuildKey(std::uint16_t key, RecordBytes record) override;
    void AddRecKey(std::uint16_t key, std::int32_t reference, RecordBytes record) override;
    void DeleteRecKey(std::uint16_t key, std::int32_t reference, RecordBytes record) override;
};

// Removes the file record found by its name key, with its keys; with `delete_files`, also
// erases the file from each directory of its file area (missing copies are no error). A record
// whose area is not in FILEAREA.DAT, or whose name is not a plain file name, erases nothing.
void DeleteFileRecord(FileDatabase& files, std::int32_t reference, RecordBytes record,
                      bool delete_files);

}  // namespace ormb::doorlib
