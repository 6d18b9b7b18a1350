// TCP on the loopback interface, for the lines that take their peers from a port.
#pragma once

#include <string>

namespace ormb::pc {

// A non-blocking socket listening on 127.0.0.1:PORT for the `kind` of line, its port number in
// `bound`; -1 with `error` set when PORT is not a port number or cannot be had. PORT 0 takes any
// free port and writes which to standard error ("tcp line: listening on 127.0.0.1:N").
int ListenOnLoopback(const std::string& port, const char* kind, int& bound, std::string& error);
// The next peer waiting at `listener`, non-blocking, with a small send buffer; -1 when none waits.
int AcceptPeer(int listener);

}  // namespace ormb::pc
