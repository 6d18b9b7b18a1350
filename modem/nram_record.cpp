/*
 * Moves one set-up record between memory and disk. A load reads into a local copy first, so a
 * failed open or read leaves the caller's record untouched.
 */
#include "modem/nram_record.h"

#include "config/records/record_file.h"

namespace ormb::modem {

std::uint16_t LoadNramFile(std::string_view path, NramRecord& record) {
    config::RecordFile file(sizeof(NramRecord));
    if (auto e = file.Open(path, dos::mode::kRead | dos::mode::kDenyNone)) return e;
    NramRecord loaded;
    if (auto e = file.ReadRecord(0, loaded)) return e;
    record = loaded;
    return file.Close();
}

std::uint16_t SaveNramFile(std::string_view path, const NramRecord& record) {
    return config::ReplaceWithRecord(path, record).error;
}

}  // namespace ormb::modem
