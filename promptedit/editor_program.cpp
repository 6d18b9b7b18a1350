/*
 * Runs the editor from the command line to the return to DOS. One PromptSet, owned by
 * RunPromptEditor, is passed by reference through the command line, the menu loop and the load,
 * edit and save steps. The set reports its own troubles through ShowStatus, and the functions here
 * add a message where a load just answers false.
 */
#include "promptedit/editor_program.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "kit/attr.h"
#include "kit/menu.h"
#include "platform/runtime/exit_chain.h"
#include "promptedit/command_line.h"
#include "promptedit/editor_screen.h"
#include "promptedit/file_names.h"
#include "promptedit/prompt_editor.h"

namespace ormb::promptedit {
namespace {

// Numbered from 1, because the menu's dividers carry the id 0.
enum MenuChoice : int { kEdit = 1, kLoad, kLoadAscii, kSave, kSaveAscii, kExit };

constexpr kit::Rect kFileNameInside{20, 12, 62, 14};

void WriteConsole(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Reads the command line; false when the program is to end there.
bool ReadCommandLine(PromptSet& prompts) {
    // Arguments act in order, and each load replaces the one before: of two file names, the second
    // stays loaded. An option that ends the program does so even after a file was loaded.
    for (int i = 1; i <= rt::ParamCount(); ++i) {
        const Argument argument = ReadArgument(rt::ParamStr(i));
        switch (argument.kind) {
        case Argument::Kind::kMono:
            kit::SetColourMode(false);
            break;
        case Argument::Kind::kColour:
            kit::SetColourMode(true);
            break;
        case Argument::Kind::kInvalid:
            WriteConsole(argument.text + " is an invalid option.\n");
            [[fallthrough]];
        case Argument::Kind::kHelp:
            WriteConsole(UsageText());
            return false;
        case Argument::Kind::kFileName:
            // A failed load does not end the program; the menu then opens on an empty set, with
            // editing and saving disabled.
            prompts.LoadPromptsDat(argument.text);
            break;
        }
    }
    return true;
}

// The load and save box: the name entered with `extension` forced, or empty on Esc or when
// no name was entered.
std::string AskFileName(const char* title, std::string name, std::string_view extension) {
    kit::Window box(AroundInside(kFileNameInside), kit::FrameStyle::Single, kEditorColours, title);
    box.Open();
    const std::string ask = "Enter name of prompt file : ";
    box.Write(2, 2, ask);
    // Column 2 of the box is screen column x1 + 1, and the question is 28 characters long, so the
    // field starts at 20 + 1 + 28 = 49.
    const int x = kFileNameInside.x1 + 1 + static_cast<int>(ask.size());
    const int width = box.Width() - 2 - static_cast<int>(ask.size());
    // The test for an empty name must come before ForceExtension, which would turn "" into ".DAT",
    // and the callers would no longer see that the dialog was cancelled.
    if (!AskUpperCase(x, kFileNameInside.y1 + 1, name, 79, width) || name.empty()) return {};
    return ForceExtension(name, extension);
}

// The loaders empty the set before they open the file, so after a failed load no prompts are left
// and the file line shows NONE.
void LoadPrompts(PromptSet& prompts, bool ascii) {
    const std::string name = AskFileName(ascii ? " LOAD PROMPTS (ASCII) " : " LOAD PROMPTS ", {}, ascii ? "ASC" : "DAT");
    if (name.empty()) return;
    if (!(ascii ? prompts.LoadPromptsAsc(name) : prompts.LoadPromptsDat(name))) ShowStatus("Error loading prompt file");
}

// A save that fails keeps the modified flag, so that the changes do not look saved.
void SavePrompts(PromptSet& prompts, bool ascii) {
    const std::string_view extension = ascii ? "ASC" : "DAT";
    // Offers the loaded file's name with the extension of the chosen form: PROMPTS.DAT is offered
    // as PROMPTS.ASC for an ASCII save.
    const std::string name = AskFileName(ascii ? " SAVE PROMPTS (ASCII) " : " SAVE PROMPTS ",
                                         ForceExtension(prompts.FileName(), extension), extension);
    if (name.empty()) return;
    if (ascii ? prompts.SavePromptsAsc(name) : prompts.SavePromptsDat(name)) prompts.SetModified(false);
}

kit::Menu MainMenu() {
    using Kind = kit::MenuItem::Kind;
    return kit::Menu(30, 9,
                     {
                         {Kind::Divider, "", 0},
                         {Kind::Item, "Edit Prompts", kEdit},
                         {Kind::Item, "Load Prompts", kLoad},
                         {Kind::Item, "Load Prompts (ascii)", kLoadAscii},
                         {Kind::Item, "Save Prompts", kSave},
                         {Kind::Item, "Save Prompts (ascii)", kSaveAscii},
                         {Kind::Divider, "", 0},
                         {Kind::Item, "Exit", kExit},
                     },
                     kEditorColours, "Main Menu");
}

void RunMainMenu(PromptSet& prompts) {
    kit::Menu menu = MainMenu();
    // Kept outside the loop so that editing resumes at the prompt last shown; EditPrompts brings
    // it back into range when a shorter file was loaded meanwhile.
    int current = 1;
    for (;;) {
        DrawFileLine(prompts);
        const bool loaded = prompts.Count() > 0;
        // EditPrompts needs at least one prompt, since it clamps the current number to 1..Count().
        for (const int id : {kEdit, kSave, kSaveAscii}) menu.SetEnabled(id, loaded);
        if (menu.Run() != kit::cmd::kSelect) return;
        switch (menu.Chosen()) {
        case kEdit:
            EditPrompts(prompts, current);
            break;
        case kLoad:
        case kLoadAscii:
            LoadPrompts(prompts, menu.Chosen() == kLoadAscii);
            break;
        case kSave:
        case kSaveAscii:
            SavePrompts(prompts, menu.Chosen() == kSaveAscii);
            break;
        default:
            return;
        }
    }
}

}  // namespace

void RunPromptEditor() {
    PromptSet prompts(ShowStatus);
    if (!ReadCommandLine(prompts)) return;
    // Taken after the command line is read, so the usage text goes to the plain console and is not
    // wiped by a restore.
    const video::Image screen = video::SaveScreen();
    DrawEditorScreen();
    RunMainMenu(prompts);
    video::RestoreScreen(screen);
}

}  // namespace ormb::promptedit
