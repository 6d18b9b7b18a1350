// What the lines must undo however the program ends: a serial device's settings go back and a
// pseudo-terminal's link goes away. A normal end does it as the lines close; SIGTERM, SIGHUP and
// SIGINT do it here, then end the program as the signal would have (after the handler that was
// there before, such as the terminal's).
#pragma once

#include <string>

#include "platform/pc/tty_settings.h"

namespace ormb::pc {

// Each returns a ticket for Forget; -1 when the table is full.
int RestoreOnSignal(int fd, const TtySettings& settings);
int UnlinkOnSignal(const std::string& link);
void Forget(int ticket);

}  // namespace ormb::pc
