// Makes a small installation in which VARNOK with the sample overlay serves a caller on node 1:
//   demo_installation DIR
// DIR is drive C. Home C:\BBS\ holds the master configuration (node 1, modem port COM1), one
// conference, one file area, the profiles NEWUSER and SYSOP, the door's prompts VRTEXT.DAT and
// its VARNOK.CFG; C:\BBS\DATA\ the node information (the caller on node 1 at 38400), ALLUSERS
// with the sysop and the caller, and an empty ALLFILES; C:\BBS\DISPLAY\ the display files
// WELCOME (with a part for the sysop's profile), NEWS, GOODBYE and the chat's BEGPAGE and
// ENDPAGE; C:\BBS\QXWORK\NODE1\ the node's work directory.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "config/records/conf_desc_record.h"
#include "config/records/config_record.h"
#include "config/records/file_area_record.h"
#include "config/records/sec_level_record.h"
#include "doorlib/database.h"
#include "doorlib/door_config.h"
#include "doorlib/door_data.h"
#include "doorlib/file_record.h"
#include "doorlib/node_info.h"
#include "doorlib/record_view.h"
#include "doorlib/startup.h"
#include "doorlib/user_database.h"
#include "doorlib/utilities.h"
#include "isam/isam.h"
#include "platform/dos/dos.h"
#include "platform/runtime/exit_chain.h"
#include "promptedit/prompt_file.h"

namespace ormb {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kNodes = 2;
constexpr std::int32_t kCallerSpeed = 38400;
const char* const kSysop = "JOHN DOE";
const char* const kCaller = "JANE CALLER";

fs::path g_root;

void WriteBytes(const std::string& relative, const void* bytes, std::size_t size) {
    std::ofstream out(g_root / relative, std::ios::binary);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    if (!out) {
        std::fprintf(stderr, "demo_installation: cannot write %s\n", relative.c_str());
        std::exit(1);
    }
}

template <typename T>
void WriteRecords(const std::string& relative, const std::vector<T>& records) {
    WriteBytes(relative, records.data(), records.size() * sizeof(T));
}

// Display files end their lines with CR LF, as the sysop's editor leaves them.
void WriteText(const std::string& relative, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    WriteBytes(relative, text.data(), text.size());
}

config::ConfigRecord Configuration() {
    config::ConfigRecord c = config::DefaultConfigRecord('C');
    c.sysop_first_name = "John";
    c.sysop_last_name = "Doe";
    c.node_id = 1;
    c.node_info_path = "C:\\BBS\\DATA\\";
    c.user_database_path = "C:\\BBS\\DATA\\";
    c.file_database_path = "C:\\BBS\\DATA\\";
    c.conference_count = 1;
    c.active_conferences.Set(0);  // the conference has a name
    c.file_area_count = 1;
    c.safety_mode = 0;
    c.modem.port = 1;
    return c;
}

void WriteDefinitions() {
    WriteRecords("BBS/MAKEORMB.DAT", std::vector{Configuration()});
    config::ConfDescRecord main = config::DefaultConfDescRecord('C', 0);
    main.name = "MAIN BOARD";
    main.display_path = "C:\\BBS\\DISPLAY\\";
    WriteRecords("BBS/CONFDESC.DAT", std::vector{main});
    std::vector<config::FileAreaRecord> areas(1);
    areas[0].name = "UPLOADS";
    areas[0].path = "C:\\BBS\\FILES\\";
    WriteRecords("BBS/FILEAREA.DAT", areas);
    std::vector<config::SecLevelRecord> profiles;
    std::vector<config::SecLevelIndex> index;
    for (const char* name : {"NEWUSER", "SYSOP"}) {
        profiles.push_back(config::NewSecLevelRecord(name));
        profiles.back().conferences.Set(0);
        profiles.back().daily_time = 60;
        index.push_back(config::IndexOf(profiles.back()));
    }
    WriteRecords("BBS/SECLEVEL.DAT", profiles);
    WriteRecords("BBS/SECLEVEL.IX", index);
    WriteRecords("BBS/AUTONODE.DAT", std::vector<std::uint8_t>(250, 0));
}

void WriteNodeInformation() {
    std::vector<doorlib::NodeInfoRecord> records(kNodes + 1u);
    records[0].system.release = "3.50";
    for (std::uint16_t n = 1; n <= kNodes; ++n) records[n].node.state = doorlib::kNodeWaiting;
    records[1].node.state = doorlib::kNodeCallerOnLine;
    records[1].node.caller_name = kCaller;
    records[1].node.caller_city = "SPRINGFIELD";
    records[1].node.line_speed = kCallerSpeed;
    WriteRecords("BBS/DATA/NODEINFO.DAT", records);
}

// The prompts the door's resident part and the sample overlay show; the rest stay empty.
void WritePrompts() {
    const std::map<int, std::string> texts = {
        {9, "@0C@Your saved mail packet was removed."},
        {10, "@0B@Thank you for calling, @FIRST@!"},
        {11, "@0C@Are you still there?  The line drops in one minute."},
        {12, "@0C@Your time for today is used up."},
        {13, "@0A@Minutes on: @0F@@SUB@"},
        {14, "@0A@   Minutes left: @0F@@SUB@"},
        {15, "@0E@More [C]ontinue, [N]onstop, [S]top? "},
        {96, "@0E@Logging off."},
        {97, "@0E@Press H to hang up now or Enter to stay:"},
        {98, "@0E@Hanging up."},
        {99, "@0E@Logoff cancelled."},
    };
    std::vector<promptedit::PromptRecord> prompts(218);
    for (const auto& [n, text] : texts) prompts[static_cast<std::size_t>(n - 1)] = text;
    WriteRecords("BBS/VRTEXT.DAT", prompts);
}

void WriteDisplayFiles() {
    WriteText("BBS/DISPLAY/WELCOME.BBS",
              {"@0F@Welcome to the Varnok demonstration board, @FIRST@!",
               "@IFSEC=SYSOP@",
               "@0C@You are the sysop: the console keys F6 (chat), F7 and F8 (time) work here.",
               "@ELSEIF@",
               "@0A@You are on node @NODE@ at @BAUD@ bps; it is @TIME@ on @DATE@.",
               "@ENDIF@",
               "@07@Choices: D news, P page the sysop, T your time, Q quit."});
    WriteText("BBS/DISPLAY/NEWS.BBS",
              {"@0B@News of the board", "@07@The door's sample overlay answers a few choices."});
    WriteText("BBS/DISPLAY/GOODBYE.BBS", {"@0B@Goodbye, @FIRST@.  Call again soon."});
    WriteText("BBS/DISPLAY/BEGPAGE.BBS", {"@0E@The sysop is paged: type away once the chat begins."});
    WriteText("BBS/DISPLAY/ENDPAGE.BBS", {"@0E@The chat is over; back to the board."});
}

doorlib::UserRecord User(const char* name, const char* profile) {
    doorlib::UserRecord user{};
    user.name = name;
    user.profile = profile;
    user.city = "SPRINGFIELD";
    user.expiration_day = 65535;
    user.settings[5] = 24;  // page length
    return user;
}

// ALLUSERS with the sysop and the caller, an empty ALLFILES and VARNOK.CFG, made through the
// door's own library so that their formats are the door's.
void WriteDatabases() {
    const std::size_t length = doorlib::UserRecordLength(1);
    const int code = rt::RunProgram(std::vector<std::string>{"DEMO"}, [&] {
        doorlib::InitUtilityUnit();
        isam::InitIsamUnit();
        doorlib::InitConfigUnit();
        if (doorlib::ChangeDirectory("C:\\BBS") != 0) std::exit(1);
        doorlib::InitOrmbrin(false, false);
        doorlib::InitOrmbrinEngine(40000);
        isam::BTCreateFileBlock("C:\\BBS\\DATA\\ALLUSERS", static_cast<std::uint16_t>(length),
                                doorlib::kUserIndexes, doorlib::UserIndexKeys());
        isam::BTCreateFileBlock("C:\\BBS\\DATA\\ALLFILES", doorlib::kFileSectionLength,
                                doorlib::kFileIndexes, doorlib::FileIndexKeys());
        auto users = doorlib::OpenDatabase<doorlib::UserDatabase>("", "C:\\BBS\\DATA\\ALLUSERS", false);
        if (!users) std::exit(1);
        users->LockFileBlock();
        for (const auto& user : {User(kSysop, "SYSOP"), User(kCaller, "NEWUSER")}) {
            std::int32_t reference = 0;
            users->AddRecAndKeys(reference, doorlib::StoredBytes(user, length));
        }
        users->UnlockFileBlock();
        users.reset();
        doorlib::ReadDoorConfig(false, false);
        doorlib::WriteDoorConfig();
    });
    if (code != 0) std::exit(code);
}

}  // namespace
}  // namespace ormb

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_installation DIR\n");
        return 2;
    }
    ormb::g_root = fs::absolute(argv[1]);
    for (const char* dir : {"BBS/DATA", "BBS/DISPLAY", "BBS/FILES", "BBS/QXWORK/NODE1"}) {
        fs::create_directories(ormb::g_root / dir);
    }
    ::setenv("ORMB_DRIVES", ("C=" + ormb::g_root.string()).c_str(), 1);
    ::setenv("ORMB_VIDEO", "headless", 1);
    ormb::WriteDefinitions();
    ormb::WriteNodeInformation();
    ormb::WritePrompts();
    ormb::WriteDisplayFiles();
    ormb::WriteDatabases();
    return 0;
}
