// A descriptor the program was started with, open for reading and writing: the caller's socket or
// tty as a BBS hands it to a door. The connection is the BBS's: DCD is up until the caller goes,
// DTR does not hang up, and the descriptor stays open with its file status flags as they were.
#pragma once

#include <memory>
#include <string>

#include "platform/pc/fd_line.h"

namespace ormb::pc {

class InheritedLine : public FdLine {
public:
    static std::unique_ptr<InheritedLine> Open(const std::string& number, std::string& error);

private:
    InheritedLine() = default;
};

}  // namespace ormb::pc
