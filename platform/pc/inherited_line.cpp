#include "platform/pc/inherited_line.h"

#include <cstdlib>
#include <fcntl.h>

namespace ormb::pc {

std::unique_ptr<InheritedLine> InheritedLine::Open(const std::string& number, std::string& error) {
    char* end = nullptr;
    long fd = std::strtol(number.c_str(), &end, 10);
    if (number.empty() || *end != '\0' || fd < 0 || fd > 65535) {
        error = "bad descriptor number \"" + number + "\"";
        return nullptr;
    }
    int flags = fcntl(static_cast<int>(fd), F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) != O_RDWR) {
        error = "descriptor " + number + " is not open for reading and writing";
        return nullptr;
    }
    std::unique_ptr<InheritedLine> line(new InheritedLine(static_cast<int>(fd), flags));
    fcntl(line->fd_, F_SETFL, flags | O_NONBLOCK);  // a peer that stops reading must not stop the machine
    line->Attach(line->fd_, line->fd_, false);
    return line;
}

InheritedLine::~InheritedLine() { fcntl(fd_, F_SETFL, flags_); }

}  // namespace ormb::pc
