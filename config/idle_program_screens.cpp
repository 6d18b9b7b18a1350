/*
 * Keeps the idle program records and the screen that lists and edits them. Everything goes through
 * the file object in Program(); the list reads a record anew for each item text it is asked for,
 * so no copy of the records has to be kept in step. Selecting an item opens EditIdleProgram, which
 * changes a local copy and writes it back.
 */
#include "config/idle_program_screens.h"

#include <string>

#include "config/boxes.h"
#include "config/definition_layout.h"
#include "config/definition_list.h"
#include "config/edit_box.h"
#include "config/program.h"
#include "config/screen.h"

namespace ormb::config {
namespace {

constexpr int kListHelp = 189;
constexpr int kNameHelp = 190;
constexpr int kPathHelp = 191;

std::string IdleItem(std::uint32_t n) {
    return RightAligned(n, 4) + " - " + ReadIdleProgram(n).description.str();
}

}  // namespace

IdleProgramRecord ReadIdleProgram(std::uint32_t n) {
    IdleProgramRecord program{};
    // Program 1 is record 0; n must not be 0, as the unsigned subtraction would wrap.
    if (Program().idle_programs.ReadRecord(n - 1, program) != 0) ShowFatalError("Unable to load dos hook record");
    return program;
}

void WriteIdleProgram(std::uint32_t n, const IdleProgramRecord& program) {
    if (Program().idle_programs.WriteRecord(n - 1, program) != 0) ShowFatalError("Unable to save dos hook record");
}

void AdjustIdleProgramFile(std::uint16_t old_count, std::uint16_t new_count) {
    if (new_count != old_count && Program().idle_programs.Resize(new_count) != 0) {
        ShowFatalError("Unable to adjust IDLEPGM.DAT");
    }
}

int IdleProgramScreen() {
    const DefinitionList list{"Idle Screen Program Definition", "[F1] Help - [ESC] Exit", "Hook            Description",
                              22, 58, 1, 37, kListHelp, {}};
    // The length comes from the configuration, not from the file. The file must hold that many
    // records, or showing an item ends in the fatal read error.
    return RunDefinitionList(list, Program().config.idle_program_count,
                             [](int item, bool) { return IdleItem(static_cast<std::uint32_t>(item)); },
                             [](int c, int item) {
                                 if (c == command::kSelect) EditIdleProgram(static_cast<std::uint32_t>(item));
                             });
}

void EditIdleProgram(std::uint32_t n) {
    IdleProgramRecord program = ReadIdleProgram(n);
    kit::Window box({12, 11, 69, 14}, kit::FrameStyle::Double, {}, " EDIT DOS HOOK " + std::to_string(n) + " ");
    kit::EntryScreen screen(box);
    screen.Add(TextEntry(program.description), 1, 11, "1. Name : ", 1, kNameHelp);
    screen.Add(TextEntry(program.program, "!", 45), 2, 11, "2. Path : ", 1, kPathHelp);
    // The fields edit the local copy, so the file stays untouched unless RunEditBox answers true.
    if (RunEditBox(screen)) WriteIdleProgram(n, program);
}

}  // namespace ormb::config
