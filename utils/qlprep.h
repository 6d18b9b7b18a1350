// QLPREP: prepares an installation's conference descriptions once, setting the check-name byte
// of every record of CONFDESC.DAT in the current directory to "prompt" and the byte after it
// to 0; every other byte is written back as read.
#pragma once

#include <ostream>

namespace ormb::utils {

// Exit code 0 when it ran (also after "Error updating file."), 1 when the file could not be
// opened or sized.
void QlprepMain(std::ostream& out);

}  // namespace ormb::utils
