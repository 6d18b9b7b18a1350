#include "utils/gabscan.h"

#include <string>

#include "platform/dos/dos.h"
#include "platform/runtime/exit_chain.h"

namespace ormb::utils {
namespace {

std::string RightAligned(std::string_view text, std::size_t width) {
    std::string out(text.size() < width ? width - text.size() : 0, ' ');
    return out.append(text);
}

}  // namespace

std::string ChatLine(const ChatRecord& record) {
    // Stored length bytes above the fields' sizes are clamped by PString.
    return RightAligned(std::to_string(record.number), 3) + " - " +
           RightAligned(record.name.view(), 15) + " : " + record.text.str();
}

void GabscanMain(std::ostream& out) {
    out << "GABSCAN Version 3.50\n\n";
    if (rt::ParamCount() < 1) {
        out << "Usage: GABSCAN [CHAT FILE]\n";
        return;
    }
    const std::string name = rt::ParamStr(1);
    dos::Handle handle = dos::kNoHandle;
    if (dos::Open(name, dos::mode::kRead, handle) != 0) {
        out << "Unable to open chat file: " << name << ".\n";
        return;
    }
    // Whole records only: a trailing partial one is not listed.
    ChatRecord record;
    std::uint32_t done = 0;
    while (dos::Read(handle, &record, sizeof record, done) == 0 && done == sizeof record) {
        out << ChatLine(record) << '\n';
    }
    dos::Close(handle);
}

}  // namespace ormb::utils
