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
    std::unique_ptr<InheritedLine> line(new InheritedLine);
    line->Attach(static_cast<int>(fd), static_cast<int>(fd), false);
    return line;
}

}  // namespace ormb::pc
