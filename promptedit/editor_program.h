// MKQXTEXT: the prompt editor program.
#pragma once

namespace ormb::promptedit {

// Reads the command line, then runs the main menu until Exit or Esc.
void RunPromptEditor();

}  // namespace ormb::promptedit
