#include "platform/pc/inherited_line.h"

#include <fcntl.h>

#include "platform/runtime/exit_chain.h"

namespace ormb::pc {

std::unique_ptr<InheritedLine> InheritedLine::Open(const std::string& number, std::string& error) {
    const auto fd = rt::NumberSetting(number, 0, 65535);
    if (!fd) {
        error = "bad descriptor number \"" + number + "\"";
        return nullptr;
    }
    int flags = fcntl(static_cast<int>(*fd), F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) != O_RDWR) {
        error = "descriptor " + number + " is not open for reading and writing";
        return nullptr;
    }
    std::unique_ptr<InheritedLine> line(new InheritedLine);
    line->Attach(static_cast<int>(*fd), static_cast<int>(*fd), false);
    // The programs the door runs while the caller is on (transfer programs) talk through it too.
    rt::HandOnToChildren(static_cast<int>(*fd));
    return line;
}

}  // namespace ormb::pc
