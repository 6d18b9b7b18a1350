/*
 * Takes the upgrade from the first screen to the exit code. RunUpgradeProgram readies the database
 * modules and the screen, ChooseSourceVersion settles the release and the options, and RunUpgrade
 * starts only when the options screen is accepted. The steps share the one UpgradeState behind
 * Upgrade(): the configuration is converted first because the user and file steps take their new
 * paths from it, and the totals gathered on the way end up in NODEINFO.DAT. A failed configuration
 * ends the program at once, while a failed list is only noted and turns the exit code into 1.
 */
#include "upgrade/upgrade_program.h"

#include <vector>

#include "config/records/record_file.h"
#include "doorlib/node_info.h"
#include "kit/menu.h"
#include "platform/clock/clock.h"
#include "platform/clock/dates.h"
#include "platform/dos/dos.h"
#include "platform/runtime/exit_chain.h"
#include "platform/video/video.h"
#include "upgrade/config_conversion.h"
#include "upgrade/database_engine.h"
#include "upgrade/file_conversion.h"
#include "upgrade/message_conversion.h"
#include "upgrade/old_files.h"
#include "upgrade/options_screen.h"
#include "upgrade/screens.h"
#include "upgrade/user_conversion.h"
#include "upgrade/utilities.h"

namespace ormb::upgrade {

namespace {

// The text must not be longer than the width, or the unsigned subtraction wraps. "ORMBRIN!" in 24
// columns gets 8 line characters on each side; an odd remainder goes to the right.
std::string Banner(std::string_view text, std::size_t width) {
    const std::size_t left = (width - text.size()) / 2;
    return std::string(left, '\xC4') + std::string(text) +
           std::string(width - left - text.size(), '\xC4');
}

std::vector<kit::MenuItem> ReleaseItems() {
    struct Release {
        const char* text;
        std::uint8_t code;
    };
    // The order here is the order on the screen, not that of the codes: the third line carries
    // code 6. Each item therefore returns its code and not its position.
    const Release releases[] = {
        {"Upgrade from v1.00", kV100},           {"Upgrade from v1.03SW", kV103SW},
        {"Upgrade from SAMPLE-RUN", kSampleRun}, {"Upgrade from v1.10", kV110},
        {"Upgrade from v1.11", kV111},           {"Upgrade from v1.12", kV112},
        {"Upgrade from v1.13", kV113},           {"Upgrade from v2.x", kV2x},
    };
    std::vector<kit::MenuItem> items{{kit::MenuItem::Kind::Label, Banner("ORMBRIN!", 24), -1}};
    for (const Release& r : releases) items.push_back({kit::MenuItem::Kind::Item, r.text, r.code});
    return items;
}

}  // namespace

void RunUpgradeProgram() {
    StartDatabaseModules();
    InitScreen();
    DrawTitle();
    // The new installation goes into the current directory, which must have a DOS name.
    if (!dos::StartedInsideDrive()) ShowFatalMessage("This directory is outside every drive");
    ShowAttention();
    ChooseSourceVersion();
    RestoreScreen();
    // Leaving the options screen without starting notes nothing, so that way out does not halt
    // with code 1.
    if (!Upgrade().not_converted.empty()) rt::Halt(1);
}

std::optional<std::uint8_t> ShowVersionMenu() {
    kit::Menu menu(27, 8, ReleaseItems(), kit::ColourSet{});
    const int command = menu.Run();
    menu.Close();
    if (command != kit::cmd::kSelect) return std::nullopt;
    return static_cast<std::uint8_t>(menu.Chosen());
}

void ChooseSourceVersion() {
    // Esc in the release menu does not end the program: the options screen still opens, with the
    // release the state already holds, kV100 at start.
    if (const auto release = ShowVersionMenu()) SetRelease(*release);
    if (EditUpgradeOptions()) RunUpgrade(SelectConfigConverter(Upgrade().release));
}

ConfigFamily SelectConfigConverter(std::uint8_t release) { return ConfigFamilyOf(release); }

void RunUpgrade(ConfigFamily family) {
    UpgradeState& s = Upgrade();
    // Must come before the first file is written, since later steps check their targets against
    // the old installation's files.
    NoteOldInstallation();
    DrawProgressFrame();
    const video::CursorShape cursor = video::GetCursorShape();
    video::SetCursorShape(video::CursorShape::Hidden);
    if (!ConvertConfig(family)) ShowFatalMessage("Unable to Convert CONFIGQX.BBS");
    // An old database without a path is none to convert; one whose new directory cannot be
    // made is not converted.
    if (s.convert_users && !s.user_path.empty()) {
        if (ForceDirectories(DirectoryPart(s.config.user_database_path.view()))) {
            ConvertUserDatabase(s.release, WithBackslash(s.user_path) + s.user_file);
        } else {
            NotConverted("Users");
        }
    }
    if (s.convert_files && !s.file_path.empty()) {
        if (ForceDirectories(DirectoryPart(s.config.file_database_path.view()))) {
            ConvertFileDatabase(s.release, WithBackslash(s.file_path) + s.file_list);
        } else {
            NotConverted("Files");
        }
    }
    if (s.convert_messages && !s.message_path.empty()) {
        // Every code but kV2x, SAMPLE-RUN included, takes the release 1 path.
        if (s.release == kV2x) {
            ConvertMessagesFromV2();
        } else {
            ConvertMessagesFromV1();
        }
    }
    CreateNodeInfo();
    // One of one fills both bars to the end, and the empty name blanks the item column.
    ShowProgress("", 1, 1, 1, 1);
    ShowCompletion();
    video::SetCursorShape(cursor);
}

void CreateNodeInfo() {
    if (IsPlainFile("NODEINFO.DAT")) return;
    const UpgradeState& s = Upgrade();
    doorlib::NodeInfoRecord record;
    record.system.release = "3.00";
    record.system.total_users = s.user_total;
    record.system.total_files = s.file_total;
    record.system.total_messages = s.message_total;
    record.system.stamp_day = clock::Today();
    record.system.stamp_time = clock::SecondsOfDay();
    config::RecordFile file(doorlib::kNodeInfoRecordLength);
    if (file.Create("NODEINFO.DAT") == 0) file.Write(0, record.bytes);
}

}  // namespace ormb::upgrade
