// The help window of the configuration program over MAKEORMB.HLP.
#pragma once

#include "kit/window.h"

namespace ormb::config {

constexpr char kHelpFileName[] = "MAKEORMB.HLP";
constexpr kit::Rect kHelpWindow{9, 8, 72, 18};

// Reads MAKEORMB.HLP from the current directory, else from beside the program. Failure ends
// the program on the console with exit code 1.
void OpenHelpFile();

// F1: the topic in the help window, or "Sorry, no help available for this item".
void ShowHelpTopic(int topic);

}  // namespace ormb::config
