/*
 * Runs an entry screen again after each command until leave or quit ends it, and tells the caller
 * whether the edits may be stored.
 */
#include "config/edit_box.h"

#include <string>

#include "config/boxes.h"
#include "config/program.h"
#include "config/screen.h"

namespace ormb::config {

bool RunEditBox(kit::EntryScreen& box) {
    if (ReadOnlyMode()) box.SetAllProtected(true);
    box.SetErrorHandler([](const std::string& message) { ShowFieldError(message); });
    int c = 0;
    do {
        c = box.Run();
    } while (c != command::kLeave && c != kit::cmd::kQuit);
    return c == command::kLeave && !ReadOnlyMode();
}

}  // namespace ormb::config
