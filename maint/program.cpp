/*
 * Starts the maintenance program, runs its main menu until the user leaves and then puts the
 * screen back. RunMaintenance sets the order: the module starts come first, because
 * InitBrowserUnit replaces a command processor that HookAllCommandKeys binds keys on, then the
 * keys, the data and the first drawing. RunMenu hands a choice to one of the full screens and
 * comes back to the menu afterwards. The program's keys are bound on shared command processors, so
 * code that reads its commands from those needs no bindings of its own.
 */
#include "maint/program.h"

#include <cstdio>
#include <string>

#include "door/caller_output.h"
#include "door/local_ansi.h"
#include "doorlib/door_config.h"
#include "doorlib/fatal_error.h"
#include "doorlib/net_notice.h"
#include "doorlib/startup.h"
#include "doorlib/tick_timer.h"
#include "doorlib/utilities.h"
#include "doorlib/var_records.h"
#include "isam/isam.h"
#include "isam/multitasker.h"
#include "kit/attr.h"
#include "kit/menu.h"
#include "maint/bios_serial.h"
#include "maint/dialogs.h"
#include "maint/door_config_screen.h"
#include "maint/net_user_screen.h"
#include "maint/record_browser.h"
#include "maint/security_screen.h"
#include "platform/runtime/exit_chain.h"
#include "platform/video/video.h"
#include "serial/port_registry.h"

namespace ormb::maint {

namespace {

struct KeyBinding {
    kbd::KeyCode key;
    int command;
};

// Extended keys (scan code times 256) every command processor of the program answers to.
constexpr KeyBinding kProgramCommandKeys[] = {{0x3C00, code::kPick},
                                              {0x1F00, code::kSetAll},
                                              {0x2100, code::kFind},
                                              {0x3200, code::kNoAction},
                                              {0x1600, 204},
                                              {0x2F00, 205},
                                              {0x3D00, 206},
                                              {0x1E00, code::kAdd},
                                              {0x2000, code::kDelete},
                                              {0x1100, 209},
                                              {0x2600, code::kList},
                                              {0x1300, code::kReport},
                                              {0x1400, 214},
                                              {0x2E00, code::kClearAll},
                                              {0x2D00, 216},
                                              {0x2300, 106},
                                              {0x2500, 217}};

// Menu::Chosen gives these ids back. RunMenu has no case for kExit but leaves it to the default,
// so a new item without a case there would end the program.
enum MenuItemId { kConfiguration = 1, kNetworkSecurity, kNetworkUsers, kExit };

void Bind(kit::CommandProcessor& commands, std::initializer_list<KeyBinding> bindings) {
    for (const KeyBinding& b : bindings) commands.Bind(kit::KitKeyOf(b.key), b.command);
}

// The shared keys go on all six processors first; the lists below add the keys whose meaning
// depends on where they are pressed.
void HookAllCommandKeys() {
    using namespace kbd::keys;
    for (kit::CommandProcessor* p :
         {&kit::PickListCommands(), &kit::MenuCommands(), &kit::HelpCommands(),
          &kit::EntryCommands(), &kit::EditorCommands(), &BrowserCommands()}) {
        HookCommandKeys(*p);
    }
    Bind(kit::PickListCommands(), {{kEsc, code::kAbort},
                                   {kMouseRight, code::kAbort},
                                   {kF10, code::kAccept},
                                   {kIns, code::kAdd},
                                   {kDel, code::kDelete}});
    // F10 finishes an entry with the kit's own kDone, while in a pick list it gives the program's
    // kAccept.
    Bind(kit::EntryCommands(),
         {{kEsc, code::kAbort}, {kMouseRight, code::kAbort}, {kF10, kit::cmd::kDone}});
    Bind(BrowserCommands(), {{kIns, code::kAdd}, {kDel, code::kDelete}});
}

void RunModuleStarts() {
    doorlib::InitUtilityUnit();
    isam::InitIsamUnit();
    isam::InitIsamLogUnit();
    doorlib::InitVariableRecUnit();
    InitBrowserUnit();
    isam::InitMultitaskerUnit();
    doorlib::InitNetNoticeUnit();
    doorlib::InitConfigUnit();
    InitDialogUnit();
    serial::InitPortRegistryUnit();
    doorlib::InitTimerUnit();
    serial::InitUartUnit();
    InitBiosSerialUnit();
    // Of the door's own modules only these initialisations run; the overlay set-up has
    // nothing to open in this program.
    door::InitAnsiUnit();
    door::InitCallerOutputUnit();
    doorlib::InitDoorConfigUnit();
}

// `hot` is the one-based place of the hot letter in `text`, 0 for none: 9 in "Network Security" is
// the S and 9 in "Network User Database" the U, which keeps the two items apart.
kit::MenuItem Entry(kit::MenuItem::Kind kind, std::string text, int hot = 0, int id = 0) {
    kit::MenuItem item;
    item.kind = kind;
    item.text = std::move(text);
    item.hot = hot;
    item.id = id;
    return item;
}

kit::MenuItem Label(std::string text) {
    return Entry(kit::MenuItem::Kind::Label, std::move(text));
}

kit::MenuItem Item(std::string text, int hot, int id) {
    return Entry(kit::MenuItem::Kind::Item, std::move(text), hot, id);
}

// The menu's rows inside its frame: the title, the separator, then the items on every second
// row from the third.
kit::Menu BuildMenu() {
    const kit::Rect inner{25, 7, 55, 17};
    const std::string title = "VRMAINT Menu";
    const std::size_t width = static_cast<std::size_t>(inner.Width());
    // The 12-character title gets (31 - 12) / 2 - 1 = 8 spaces in columns 25 to 55. The arithmetic
    // is unsigned, so a title must stay at least two characters shorter than the width or the
    // count wraps.
    const std::string centred = std::string((width - title.size()) / 2 - 1, ' ') + title;
    return kit::Menu(
        FramedRect(inner),
        {Label(centred), Entry(kit::MenuItem::Kind::Divider, ""), Label(""),
         Item("Configuration", 1, kConfiguration), Label(""),
         Item("Network Security", 9, kNetworkSecurity), Label(""),
         Item("Network User Database", 9, kNetworkUsers), Label(""), Item("Exit", 2, kExit)},
        ProgramColours(), {}, kit::FrameStyle::Single, kit::ColourMode());
}

// Commands other than select, quit and error are ignored and the menu simply runs again. An error
// from the menu is reported as lack of memory and ends the loop.
void RunMenu(kit::Menu& menu) {
    for (bool quit = false; !quit;) {
        const int command = menu.Run();
        if (command == kit::cmd::kSelect) {
            switch (menu.Chosen()) {
                case kConfiguration:
                    DoorConfigurationScreen();
                    break;
                case kNetworkSecurity:
                    NetworkSecurityScreen();
                    break;
                case kNetworkUsers:
                    NetworkUserDatabaseScreen();
                    break;
                default:
                    quit = true;
                    break;
            }
            DrawBanner();
        } else if (command == kit::cmd::kQuit) {
            quit = true;
        } else if (command == kit::cmd::kError) {
            MessageBox(kNoMemory);
            quit = true;
        }
    }
}

}  // namespace

void HookCommandKeys(kit::CommandProcessor& commands) {
    commands.SetKeyReader(ReadKeyHot);
    for (const KeyBinding& b : kProgramCommandKeys) commands.Bind(kit::KitKeyOf(b.key), b.command);
}

void DrawBanner() {
    const std::uint8_t attr = kit::ColourMode() ? 0x31 : 0x70;
    const std::string line(78, '\xC4');
    video::WriteText(1, 1, "\xDA" + line + "\xBF", attr);
    const std::string title = kTitleLine;
    // The left margin is rounded down and the resize below fills up the right side, so the row
    // keeps its 78 columns for an odd title too: 21 characters get 28 spaces before and 29 after.
    // A title over 78 characters would wrap the unsigned subtraction.
    const std::size_t left = (78 - title.size()) / 2;
    std::string middle = std::string(left, ' ') + title;
    middle.resize(78, ' ');
    video::WriteText(1, 2, "\xB3" + middle + "\xB3", attr);
    video::WriteText(1, 3, "\xC0" + line + "\xD9", attr);
}

void DrawMainScreen() {
    // The background covers the whole screen, so it has to be drawn before the banner.
    video::FillRect(1, 1, video::kColumns, video::kRows, {0xB0, 0x07});
    DrawBanner();
}

void RunMaintenance() {
    RunModuleStarts();
    // Taken before the first output of this function, to be put back after the menu closes.
    const std::uint8_t saved_attr = video::TextAttr();
    const video::CursorShape saved_cursor = video::GetCursorShape();
    std::printf("Initializing...\n");
    // Without the flush the message could stay in the stdout buffer while the start-up below is
    // running.
    std::fflush(stdout);
    HookAllCommandKeys();
    kbd::EnableMouse(true);  // the browser's bars and rows take clicks; the right button aborts
    // The log's name is set ahead of the data start-up, so it is in place for the calls that
    // follow.
    doorlib::ErrorLogName = "VRMAINT.ERR";
    doorlib::InitOrmbrin(false, true);
    doorlib::InitOrmbrinEngine(0x40000000);
    doorlib::ReadDoorConfig(false, false);
    BuildActiveTables();
    kit::Menu menu = BuildMenu();
    DrawMainScreen();
    PushStatusLine(KeyHints({{"ESC", "Exit"}}));
    RunMenu(menu);
    // The menu and the status line are taken down before the screen is cleared with the saved
    // attribute.
    menu.Close();
    PopStatusLine();
    video::SetTextAttr(saved_attr);
    video::ClearScreen(saved_attr);
    video::SetCursorShape(saved_cursor);
    rt::Halt(0);
}

}  // namespace ormb::maint
