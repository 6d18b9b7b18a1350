/*
 * Runs the whole configuration session, from start-up through the main menu to saving.
 * RunConfigurationProgram creates the shared program state, reads the options, loads the files,
 * and hands control to MainMenu, which starts the definition screens until the user confirms the
 * exit. SaveConfiguration then closes the data files and saves the rest. A fatal error on the way
 * ends the program without reaching that save.
 */
#include "config/configuration_program.h"

#include <array>

#include "config/boxes.h"
#include "config/command_line.h"
#include "config/conference_screens.h"
#include "config/definition_files.h"
#include "config/definition_ring.h"
#include "config/door_screens.h"
#include "config/exit_dialog.h"
#include "config/file_services.h"
#include "config/help.h"
#include "config/master_config.h"
#include "config/program.h"
#include "config/screen.h"
#include "config/security_profiles.h"
#include "kit/pick_list.h"
#include "kit/window.h"
#include "platform/dos/dos.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/exit_chain.h"
#include "platform/video/video.h"

namespace ormb::config {
namespace {

struct MenuEntry {
    const char* text;
    int first_screen;
};
// `first_screen` is the number at which DefinitionScreenLoop starts; the position in the table is
// the menu position.
constexpr std::array<MenuEntry, 10> kMenu = {{
    {" General Definition", 1},
    {" Security Definition", 4},
    {" Modem Definition", 5},
    {" External Protocol Definition", 7},
    {" Menu Definition", 8},
    {" Security Profile Definition", 12},
    {" File Area Definition", 13},
    {" Conference Definition", 14},
    {" Door Definition", 15},
    {" Idle Screen Program Definition", 16},
}};
constexpr int kMenuHelp = 2;
constexpr int kMenuWidth = 32;

void CloseOrReport(RecordFile& file, std::string_view failure) {
    // Uses the non-fatal box, so one file that fails to close does not keep the others from being
    // closed and saved.
    if (file.Close() != 0) ShowError(failure);
}

void BindKeys() {
    BindExitKeys(kit::EntryCommands());
    BindExitKeys(kit::EditorCommands());
    BindPageKeys(kit::EntryCommands());
}

}  // namespace

std::string MainMenuEntryText(int entry) {
    // Entries count from 1; at() throws for one outside 1 to 10. Padding to 32 makes each entry
    // fill the window, 34 columns wide with its frame.
    std::string text = kMenu.at(static_cast<std::size_t>(entry - 1)).text;
    text.resize(kMenuWidth, ' ');
    return text;
}

void LoadConfiguration() {
    LoadMasterConfiguration();
    OpenConfDescFile();
    OpenFileAreaFile();
    LoadSecurityProfiles();
    OpenDoorFile();
    OpenIdleProgramFile();
}

void MainMenu() {
    kit::Window window({24, 7, 57, 19}, kit::FrameStyle::Double, {});
    kit::PickList list(window, static_cast<int>(kMenu.size()), kMenuWidth,
                       [](int item, bool) { return MainMenuEntryText(item); });
    list.SetHelpTopic(kMenuHelp);
    for (;;) {
        // Repeated on each pass, because the definition screens run in between and the window was
        // closed for them.
        ShowTitle("Makeormb 3.50M (06/21/92)");
        ShowStatusLine2(std::string("[F1] Help - [") + glyph::kUpArrow + glyph::kDownArrow +
                        "] select screen - [ESC] Exit");
        window.Open();
        const int c = list.Run();
        if (c == command::kSelect) {
            window.Close();
            DefinitionScreenLoop(kMenu.at(static_cast<std::size_t>(list.Current() - 1)).first_screen);
        } else if (c == command::kEscape && ConfirmExit()) {
            return;
        }
    }
}

void SaveConfiguration() {
    ConfigProgram& p = Program();
    CloseOrReport(p.conferences, "Error closing CONFDESC.DAT");
    CloseOrReport(p.file_areas, "Error closing FILEAREA.DAT");
    CloseOrReport(p.doors, "Error closing DOOR.DAT");
    // Comes after the doors file is closed, so the copy holds everything written to it. With equal
    // directories the file would be copied onto itself, hence the test.
    if (p.config.node_info_path.view() != p.door_directory &&
        !CopyFileTo(p.door_directory + "DOOR.DAT", p.config.node_info_path.str() + "DOOR.DAT")) {
        ShowError("Error copying DOOR.DAT to NODE directory");
    }
    CloseOrReport(p.idle_programs, "Error closing IDLEPGM.DAT");
    SaveSecurityProfiles();
    if (!p.options.read_only) SaveMasterConfiguration();
    EndSecurityProfiles();
}

void RunConfigurationProgram() {
    ConfigProgram& p = NewProgram();
    rt::AddExitHandler(EndProgram);
    rt::AddExitHandler(EndSecurityProfiles);  // before EndProgram, which drops the state
    SetDefaultDrive();
    // Parsed before the screen is touched, so the usage text goes to the user's own display.
    p.options = ParseOptions();
    // Must be set before LoadConfiguration opens the data files.
    p.open_mode = p.options.read_only ? dos::mode::kReadWrite | dos::mode::kDenyNone : dos::mode::kReadWrite;
    OpenHelpFile();

    // Saved before the colour choice and the frame alter the display, and restored only after
    // SaveConfiguration, which may still show error boxes.
    const video::CursorState cursor = video::SaveCursor();
    const video::Image screen = video::SaveScreen();
    ApplyColourChoice();
    LoadConfiguration();
    FollowConferenceAndFileAreaCounts();
    FollowDoorAndIdleProgramCounts();
    BindKeys();
    DrawFrame();
    InstallClockHook();
    MainMenu();
    kbd::EnableMouse(false);
    SaveConfiguration();
    video::RestoreScreen(screen);
    video::RestoreCursor(cursor);
}

}  // namespace ormb::config
