// MAKEORMB: the configuration editor of an installation.
#include "config/configuration_program.h"
#include "platform/runtime/exit_chain.h"

int main(int argc, char** argv) { return ormb::rt::RunProgram(argc, argv, ormb::config::RunConfigurationProgram); }
