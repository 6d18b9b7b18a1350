/*
 * Finds and opens the help file at the start and shows single topics from it later. Both functions
 * work on the one help object in Program(), so OpenHelpFile has to succeed before ShowHelpTopic
 * can find a topic.
 */
#include "config/help.h"

#include <filesystem>
#include <string>

#include "config/boxes.h"
#include "config/program.h"
#include "kit/help.h"
#include "platform/dos/dos.h"
#include "platform/runtime/exit_chain.h"

namespace ormb::config {
namespace {

// The help file beside the running program, for an installation that has none of its own.
std::string BesideProgram() {
    const std::filesystem::path directory = rt::ProgramDirectory();
    return directory.empty() ? std::string() : (directory / kHelpFileName).string();
}

}  // namespace

void OpenHelpFile() {
    kit::HelpFile& help = Program().help;
    int status = kit::HelpFile::kNotFound;
    if (const auto here = dos::HostPath(kHelpFileName)) status = help.Open(*here);
    // Tried only when the first place has no file; one that is there but damaged is reported, not
    // passed over.
    if (status == kit::HelpFile::kNotFound) status = help.Open(BesideProgram());
    // Only the last four digits choose the case, so 10008 counts as 8; the default message prints
    // the whole status.
    switch (status % 10000) {
    case 0: return;
    case kit::HelpFile::kNotFound: ConsoleFatal("Help file MAKEORMB.HLP not found");
    case 8: ConsoleFatal("Insufficient memory");
    case kit::HelpFile::kInvalid: ConsoleFatal("Invalid help file");
    default: ConsoleFatal("Help initialization error " + std::to_string(status));
    }
}

void ShowHelpTopic(int topic) {
    static const kit::HelpTopic kNoHelp{0, {"Sorry, no help available for this item"}};
    const kit::HelpTopic* found = Program().help.Find(topic);
    kit::ShowHelpTopic(found ? *found : kNoHelp, kHelpWindow, {}, " Help Index ");
}

}  // namespace ormb::config
