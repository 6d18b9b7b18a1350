#include "utils/gabscan.h"

#include <string>

#include "platform/dos/rtfile.h"
#include "platform/runtime/exit_chain.h"
#include "platform/video/cp437.h"

namespace ormb::utils {
namespace {

std::string RightAligned(std::string_view text, std::size_t width) {
    std::string out(text.size() < width ? width - text.size() : 0, ' ');
    return out.append(text);
}

}  // namespace

std::string ChatLine(const ChatRecord& record) {
    // Stored length bytes above the fields' sizes are clamped by PString. The callers' bytes are
    // shown as the glyphs the screen has for them, so that none reaches the terminal as a control.
    return video::Cp437ToUtf8(RightAligned(std::to_string(record.number), 3) + " - " +
                              RightAligned(record.name.view(), 15) + " : " + record.text.str());
}

void GabscanMain(std::ostream& out) {
    out << "GABSCAN Version 3.50\n\n";
    if (rt::ParamCount() < 1) {
        out << "Usage: GABSCAN [CHAT FILE]\n";
        return;
    }
    const std::string name = rt::ParamStr(1);
    dos::RecordFile file(sizeof(ChatRecord));
    file.Assign(name);
    dos::FileMode = dos::mode::kRead | dos::mode::kCompatibility;
    file.Reset();
    if (dos::IOResult() != 0) {
        out << "Unable to open chat file: " << name << ".\n";
        return;
    }
    // Whole records only: a trailing partial one is not listed; a read error ends quietly.
    while (!file.Eof()) {
        ChatRecord record;
        file.Read(&record);
        if (dos::IOResult() != 0) break;
        out << ChatLine(record) << '\n';
    }
    dos::IOResult();  // nothing is left pending; the file closes with `file`
}

}  // namespace ormb::utils
