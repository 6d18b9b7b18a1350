// The door's output window on the local screen: rows 1 to 24, the status line below it.
#pragma once

namespace ormb::door {

constexpr int kOutputLastRow = 24;

// Blanks the window in the current attribute and puts the cursor at its top left.
void ClearOutputWindow();
// Blanks the cursor's row from the cursor to the right edge; the cursor stays.
void ClearToLineEnd();

}  // namespace ormb::door
