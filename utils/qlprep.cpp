#include "utils/qlprep.h"

#include <cstdint>

#include "config/records/conf_desc_record.h"
#include "platform/dos/rtfile.h"
#include "platform/runtime/exit_chain.h"

namespace ormb::utils {
namespace {

constexpr std::uint8_t kCheckNamePrompt = 2;

[[noreturn]] void Fail(std::ostream& out, const char* message) {
    out << message << '\n' << std::flush;
    rt::Halt(1);
}

}  // namespace

void QlprepMain(std::ostream& out) {
    out << "QLPREP Version 1.00\n\n";
    dos::RecordFile file(sizeof(config::ConfDescRecord));
    file.Assign("CONFDESC.DAT");
    dos::FileMode = dos::mode::kReadWrite | dos::mode::kCompatibility;
    file.Reset();
    if (dos::IOResult() != 0) Fail(out, "Unable to open CONFDESC.DAT.");
    const std::int32_t records = file.FileSize();
    if (dos::IOResult() != 0) Fail(out, "Unable to determine size of CONFDESC.DAT.");
    // After a failed transfer the pending error makes the rest do nothing.
    for (std::int32_t index = 0; index < records; ++index) {
        config::ConfDescRecord record;
        file.Seek(index);
        file.Read(&record);
        record.check_name = kCheckNamePrompt;
        record.carried_597 = 0;
        file.Seek(index);
        file.Write(&record);
    }
    // A file without records counts as a failed update. The file closes with `file`.
    const bool failed = dos::IOResult() != 0 || records == 0;
    out << (failed ? "Error updating file." : "File updated!") << '\n';
}

}  // namespace ormb::utils
