// QXRENUM: renumbers the messages of the chosen conferences to 1, 2, 3 ... with their reply-to
// numbers, the bases' status records and the users' last-read pointers. It runs in the
// installation's home directory while no node is on line. Exit code 0 in every case.
#pragma once

namespace ormb::renum {

void QxrenumMain();

}  // namespace ormb::renum
