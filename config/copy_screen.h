// The copy screens of the profile and conference lists: one source in the "From" list, the
// chosen destinations in the "To" list, F10 to copy and ESC to leave.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kit/pick_list.h"
#include "kit/window.h"

namespace ormb::config {

struct CopyScreen {
    kit::Rect window;
    std::string title;
    kit::Rect from, to;  // the lists' rows; their titles stand on the row above
    std::string from_title, to_title;
    // " ESC-Exit " on row 3 and " F10-Copy " on row 5, in the window's columns and rows counted
    // from its frame.
    int button_column;
    int count;
    kit::PickList::ItemText from_text;
    std::function<std::string(int item)> to_text;  // behind the mark
    std::string no_destination;                    // the refusal of F10 without a destination
    // Copies item `from` over item `to`; called in ascending order, never for the source.
    std::function<void(int from, int to)> copy;
};

// Runs until ESC; each copy clears the destinations afterwards.
void RunCopyScreen(const CopyScreen& screen);

}  // namespace ormb::config
