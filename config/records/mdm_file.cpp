/*
 * Moves one modem record between memory and a .MDM file; loading takes the path as given, while
 * saving first completes the name.
 */
#include "config/records/mdm_file.h"

#include "config/records/record_file.h"

namespace ormb::config {

std::uint16_t LoadMdmFile(std::string_view path, MdmRecord& modem) {
    RecordFile file(sizeof(MdmRecord));
    if (auto e = file.Open(path, dos::mode::kRead | dos::mode::kDenyNone)) return e;
    // Read into a local first, so that a short read cannot leave `modem` half overwritten.
    MdmRecord loaded{};
    if (auto e = file.ReadRecord(0, loaded)) return e;
    modem = loaded;
    return file.Close();
}

std::string MdmFileName(std::string_view name) {
    // A dot in a directory does not count: "C:\A.B\NODE" gets ".MDM", while "NODE." stays as it
    // is.
    const std::size_t last = name.find_last_of("\\:");
    const std::string_view file = last == std::string_view::npos ? name : name.substr(last + 1);
    return std::string(name) + (file.find('.') == std::string_view::npos ? ".MDM" : "");
}

std::uint16_t SaveMdmFile(std::string_view name, const MdmRecord& modem) {
    return ReplaceWithRecord(MdmFileName(name), modem).error;
}

}  // namespace ormb::config
