/*
 * Connects file records to the database's generic key handling. An ordinary index takes one key
 * per record from BuildKey, while the keyword index is expanded here into one entry per filled
 * keyword slot, on adding as on deleting. DeleteFileRecord removes the record with its keys first
 * and then, on request, the copies on disk.
 */
#include "doorlib/file_database.h"

#include "config/records/file_area_record.h"
#include "doorlib/config_readers.h"
#include "doorlib/database_support.h"
#include "doorlib/door_data.h"
#include "doorlib/fatal_error.h"
#include "doorlib/record_view.h"

namespace ormb::doorlib {
namespace {

// Whether FILEAREA.DAT has a record for area n.
bool AreaExists(std::uint16_t n) {
    const std::int32_t areas = FileAreaFile.FileSize();
    // Called to clear the pending result, so that an error here is not taken for one of a later
    // file operation; its answer is dropped.
    IoErr();
    return n >= 1 && n <= areas;
}

}  // namespace

Key FileDatabase::BuildKey(std::uint16_t key, RecordBytes record) {
    CheckKeyNumber("FileDatabase", key, kFileIndexes);
    return FileKey(key, RecordFrom<FileRecord>(record));
}

void FileDatabase::AddRecKey(std::uint16_t key, std::int32_t reference, RecordBytes record) {
    if (key != kFileKeywordIndex) return Database::AddRecKey(key, reference, record);
    for (const Key& keyword : FileKeywordKeys(RecordFrom<FileRecord>(record))) {
        AddKey(key, reference, keyword);
    }
}

void FileDatabase::DeleteRecKey(std::uint16_t key, std::int32_t reference, RecordBytes record) {
    if (key != kFileKeywordIndex) return Database::DeleteRecKey(key, reference, record);
    for (const Key& keyword : FileKeywordKeys(RecordFrom<FileRecord>(record))) {
        std::int32_t found = 0;
        // A keyword without an entry is skipped. The deletion passes the record's own reference,
        // not the one found, because several files can share a keyword.
        if (FindKey(key, found, keyword)) DeleteKey(key, reference, keyword);
    }
}

void DeleteFileRecord(FileDatabase& files, std::int32_t reference, RecordBytes record,
                      bool delete_files) {
    files.DeleteRecAndKeys(reference, 1, record);
    const auto file = RecordFrom<FileRecord>(record);
    // The area number comes from the stored record, so it is checked before it selects a record to
    // read; area 0 stops here too.
    if (!delete_files || !AreaExists(file.area)) return;
    config::FileAreaRecord area;
    ReadFileArea(file.area, area);
    for (const auto* path : {&area.path, &area.alternate_paths[0], &area.alternate_paths[1],
                             &area.alternate_paths[2]}) {
        if (!path->empty()) EraseInDirectory(path->view(), file.name.view());
    }
}

}  // namespace ormb::doorlib
