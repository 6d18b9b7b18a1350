// The ring of the sixteen definition screens: PgDn goes to the next (16 to 1), PgUp to the
// previous (1 to 16).
#pragma once

namespace ormb::config {

constexpr int kScreenCount = 16;

// Runs screen n (1-16) and answers the command that ended it.
int RunDefinitionScreen(int n);

// From screen `first` until a screen ends with ESC (47) or a list's escape (4).
void DefinitionScreenLoop(int first);

}  // namespace ormb::config
