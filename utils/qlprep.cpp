#include "utils/qlprep.h"

#include <cstdint>

#include "config/records/conf_desc_record.h"
#include "platform/dos/dos.h"
#include "platform/runtime/exit_chain.h"

namespace ormb::utils {
namespace {

constexpr std::uint8_t kCheckNamePrompt = 2;
constexpr std::uint32_t kRecordSize = sizeof(config::ConfDescRecord);

// Reads and writes records in place; after the first failure nothing more happens, as with
// the run-time's file routines while an I/O error is pending.
class ConfDescFile {
public:
    explicit ConfDescFile(dos::Handle handle) : handle_(handle) {}
    ~ConfDescFile() { dos::Close(handle_); }
    ConfDescFile(const ConfDescFile&) = delete;
    ConfDescFile& operator=(const ConfDescFile&) = delete;

    void Read(std::uint32_t index, config::ConfDescRecord& record) {
        AtRecord(index, [&](std::uint32_t& done) {
            return dos::Read(handle_, &record, kRecordSize, done);
        });
    }
    void Write(std::uint32_t index, const config::ConfDescRecord& record) {
        AtRecord(index, [&](std::uint32_t& done) {
            return dos::Write(handle_, &record, kRecordSize, done);
        });
    }
    bool Failed() const { return failed_; }

private:
    template <typename Transfer>
    void AtRecord(std::uint32_t index, Transfer transfer) {
        if (failed_) return;
        std::uint32_t position = 0, done = 0;
        failed_ = dos::Seek(handle_, static_cast<std::int32_t>(index * kRecordSize),
                            dos::SeekOrigin::kStart, position) != 0 ||
                  transfer(done) != 0 || done != kRecordSize;
    }

    dos::Handle handle_;
    bool failed_ = false;
};

[[noreturn]] void Fail(std::ostream& out, const char* message) {
    out << message << '\n' << std::flush;
    rt::Halt(1);
}

}  // namespace

void QlprepMain(std::ostream& out) {
    out << "QLPREP Version 1.00\n\n";
    dos::Handle handle = dos::kNoHandle;
    if (dos::Open("CONFDESC.DAT", dos::mode::kReadWrite, handle) != 0) {
        Fail(out, "Unable to open CONFDESC.DAT.");
    }
    ConfDescFile file(handle);
    std::uint32_t size = 0;
    if (dos::Seek(handle, 0, dos::SeekOrigin::kEnd, size) != 0) {
        Fail(out, "Unable to determine size of CONFDESC.DAT.");
    }
    const std::uint32_t records = size / kRecordSize;
    for (std::uint32_t index = 0; index < records; ++index) {
        config::ConfDescRecord record;
        file.Read(index, record);
        record.check_name = kCheckNamePrompt;
        record.carried_597 = 0;
        file.Write(index, record);
    }
    // A file without records counts as a failed update.
    out << (records == 0 || file.Failed() ? "Error updating file." : "File updated!") << '\n';
}

}  // namespace ormb::utils
