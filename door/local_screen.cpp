/*
 * Blanks parts of the local screen by filling cells with spaces in the current text attribute.
 */
#include "door/local_screen.h"

#include "platform/video/video.h"

namespace ormb::door {

void ClearOutputWindow() {
    video::FillRect(1, 1, video::kColumns, kOutputLastRow, video::Cell{' ', video::TextAttr()});
    video::GotoXY(1, 1);
}

void ClearToLineEnd() {
    const int x = video::WhereX();
    // The + 1 counts the cursor's own cell, so at the last column one cell is still blanked.
    video::FillCells(x, video::WhereY(), video::kColumns - x + 1,
                     video::Cell{' ', video::TextAttr()});
}

}  // namespace ormb::door
