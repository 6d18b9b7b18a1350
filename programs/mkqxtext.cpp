// MKQXTEXT: the prompt file editor.
#include "platform/runtime/exit_chain.h"
#include "promptedit/editor_program.h"

int main(int argc, char** argv) { return ormb::rt::RunProgram(argc, argv, ormb::promptedit::RunPromptEditor); }
