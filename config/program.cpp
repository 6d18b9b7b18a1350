/*
 * Holds the single ConfigProgram in a function-local pointer: Program makes it on first use, while
 * NewProgram and EndProgram destroy the old one, so references taken before either call no longer
 * hold.
 */
#include "config/program.h"

#include <memory>

#include "platform/dos/dos.h"

namespace ormb::config {
namespace {

std::unique_ptr<ConfigProgram>& State() {
    static std::unique_ptr<ConfigProgram> state;
    return state;
}

}  // namespace

ConfigProgram& Program() {
    if (!State()) State() = std::make_unique<ConfigProgram>();
    return *State();
}

ConfigProgram& NewProgram() {
    State() = std::make_unique<ConfigProgram>();
    return *State();
}

void EndProgram() { State().reset(); }

void SetDefaultDrive() { Program().drive = static_cast<char>('A' + dos::CurrentDrive()); }

}  // namespace ormb::config
