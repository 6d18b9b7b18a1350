// A small installation on drive C for the door data's tests: home C:\BBS with MAKEORMB.DAT,
// CONFDESC.DAT, FILEAREA.DAT, SECLEVEL.IX/.DAT and AUTONODE.DAT, NODEINFO.DAT in C:\BBS\DATA\,
// and a node work directory C:\BBS\QXWORK\NODE3. Door programs run in-process through
// RunProgram.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "config/records/conf_desc_record.h"
#include "config/records/config_record.h"
#include "config/records/file_area_record.h"
#include "config/records/sec_level_record.h"
#include "doorlib/door_data.h"
#include "doorlib/node_info.h"
#include "doorlib/startup.h"
#include "isam/isam.h"
#include "platform/runtime/exit_chain.h"
#include "tests/doorlib/doorlib_fixture.h"

namespace ormb::doorlib::testing {

class Installation : public DoorDrive {
protected:
    static constexpr std::uint16_t kNodes = 10;

    void SetUp() override {
        DoorDrive::SetUp();
        ClearEnvironment();
        std::filesystem::create_directories(Host("BBS/QXWORK/NODE3"));
        std::filesystem::create_directories(Host("BBS/DATA"));
        std::filesystem::create_directories(Host("OTHER"));
        config_ = config::DefaultConfigRecord('C');
        config_.node_info_path = "C:\\BBS\\DATA\\";
        config_.node_id = 2;
        config_.conference_count = 3;
        WriteConfig();
        WriteNodes(kNodes);
        std::vector<config::ConfDescRecord> conferences;
        for (std::uint16_t n = 0; n < 3; ++n) {
            conferences.push_back(config::DefaultConfDescRecord('C', n));
            conferences.back().name = "CONFERENCE " + std::to_string(n);
        }
        WriteRecords("BBS/CONFDESC.DAT", conferences);
        std::vector<config::FileAreaRecord> areas(2);
        areas[0].name = "FIRST AREA";
        areas[1].name = "SECOND AREA";
        WriteRecords("BBS/FILEAREA.DAT", areas);
        WriteProfiles({"NEWUSER", "SYSOP", "Guest"});
        WriteAutoNodes(std::vector<std::uint8_t>(250, 0));
    }

    void TearDown() override {
        ClearEnvironment();
        DoorDrive::TearDown();
    }

    // A new installation in a new directory, for the next case of a table.
    void Reinstall() {
        TearDown();
        SetUp();
    }

    static void ClearEnvironment() {
        for (const char* name :
             {"QXHOME", "QXNODEID", "QXMDM", "QXPORTID", "QXBASEID", "QXIRQID"}) {
            ::unsetenv(name);
        }
    }

    template <typename T>
    void WriteRecords(const std::string& relative, const std::vector<T>& records) {
        MakeFile(relative, std::string(reinterpret_cast<const char*>(records.data()),
                                       records.size() * sizeof(T)));
    }

    void WriteConfig() { WriteRecords("BBS/MAKEORMB.DAT", std::vector{config_}); }

    void SetAutonode(bool on) {
        const auto bit = config::OptionFlags{1} << config::kOptAutonode;
        config_.option_flags = on ? config_.option_flags | bit : config_.option_flags & ~bit;
        WriteConfig();
    }

    // Record 0 and `count` node records; node n has the caller "CALLER n".
    void WriteNodes(std::uint16_t count) {
        std::vector<NodeInfoRecord> records(count + 1u);
        records[0].system.release = "3.00";
        for (std::uint16_t n = 1; n <= count; ++n) {
            records[n].node.state = kNodeWaiting;
            records[n].node.caller_name = "CALLER " + std::to_string(n);
        }
        WriteRecords("BBS/DATA/NODEINFO.DAT", records);
    }

    // Profile p has the name given and its own first conference p - 1.
    void WriteProfiles(const std::vector<std::string>& names) {
        std::vector<config::SecLevelRecord> profiles;
        std::vector<config::SecLevelIndex> index;
        for (const std::string& name : names) {
            profiles.push_back(config::NewSecLevelRecord(name));
            profiles.back().conferences.Set(profiles.size() - 1);
            index.push_back(config::IndexOf(profiles.back()));
        }
        WriteRecords("BBS/SECLEVEL.DAT", profiles);
        WriteRecords("BBS/SECLEVEL.IX", index);
    }

    void WriteAutoNodes(const std::vector<std::uint8_t>& slots) {
        MakeFile("BBS/AUTONODE.DAT", std::string(slots.begin(), slots.end()));
    }

    std::string AutoNodes() const { return HostContent("BBS/AUTONODE.DAT"); }

    // Runs a door program started in `start`: the units set up, InitOrmbrin, then `body`; the
    // exit handler shuts the data down. Answers the exit code.
    static int RunDoor(const std::string& start, bool read_modem, bool always_auto_slot,
                       const std::function<void()>& body = {}) {
        EXPECT_EQ(ChangeDirectory(start), 0) << start;
        return rt::RunProgram(std::vector<std::string>{"VARNOK"}, [&] {
            InitUtilityUnit();
            isam::InitIsamUnit();
            InitConfigUnit();
            InitOrmbrin(read_modem, always_auto_slot);
            if (body) body();
        });
    }

    // A door program that ends with a fatal error after its start: what it does, and the
    // message its error log must end with.
    struct FatalCase {
        std::string what;
        std::function<void()> body;
        std::string message;
    };
    // Runs each case from C:\BBS in an installation of its own, first changed by `prepare`:
    // exit code 1, the message logged, the data shut down.
    void ExpectFatalErrors(const std::vector<FatalCase>& cases,
                           const std::function<void()>& prepare = {}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            if (prepare) prepare();
            EXPECT_EQ(RunDoor("C:\\BBS", false, false, c.body), 1);
            EXPECT_EQ(LastLoggedError("BBS"), c.message);
            EXPECT_EQ(ConfigRecord, nullptr);
            Reinstall();
        }
    }

    // The last message of the error log in the DOS directory given ("" when there is none).
    std::string LastLoggedError(const std::string& host_directory) const {
        const std::string log = HostContent(host_directory + "/ERROR.LOG");
        const std::size_t start = log.rfind(">>> ");
        const std::size_t end = log.rfind(" <<<");
        if (start == std::string::npos || end == std::string::npos || end < start) return "";
        return log.substr(start + 4, end - start - 4);
    }

    config::ConfigRecord config_{};
};

}  // namespace ormb::doorlib::testing
