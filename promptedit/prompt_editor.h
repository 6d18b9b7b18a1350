// The prompt editor window: one prompt at a time in a one-line field, moved through with the
// editor's keys, with the goto and find dialogs and the restoring of defaults.
#pragma once

#include "promptedit/prompt_file.h"

namespace ormb::promptedit {

// Edits the prompts from prompt `current` until Esc; `current` is left on the last one shown.
void EditPrompts(PromptSet& prompts, int& current);

}  // namespace ormb::promptedit
