// VRMAINT run in-process over the maintenance installation: a key script, the screens it
// waited on (the screen dump), its standard output and its exit code.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "doorlib/net_user_database.h"
#include "doorlib/record_view.h"
#include "doorlib/startup.h"
#include "doorlib/var_records.h"
#include "kit/command.h"
#include "maint/program.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/heap.h"
#include "tests/maint/maint_fixture.h"
#include "tests/platform/screen_dump.h"

namespace ormb::maint::testing {

// Gives each test fresh keyboard, command processor and engine state around an installation on
// drive C. Run leaves a screen dump for Screens and Shown and the captured text in output_, while
// the net user helpers reach the database through door runs of their own, before or after it.
class VrmaintRun : public MaintInstallation {
protected:
    void SetUp() override {
        MaintInstallation::SetUp();
        // Must be set before WriteConfig stores it; a derived fixture that changes config_ later
        // has to write it again.
        config_.user_database_path = "C:\\BBS\\DATA\\";
        WriteConfig();
        rt::SetHeapBudget(1 << 20);
        kit::ResetCommandProcessors();
        kbd::ResetForTests();
        // The same file that Screens reads back through HostContent.
        dump_ = Host("SCREENS.TXT").string();
        ::setenv("ORMB_SCREEN_DUMP", dump_.c_str(), 1);
    }

    void TearDown() override {
        ::unsetenv("ORMB_SCREEN_DUMP");
        // File blocks are closed while the engine is still up, and both steps come before the base
        // class takes the installation down.
        isam::BTCloseAllFileBlocks();
        isam::ExitIsam();
        doorlib::FreeSectionBuffer();
        rt::SetHeapBudget(0);
        kit::ResetCommandProcessors();
        kbd::ResetForTests();
        MaintInstallation::TearDown();
    }

    // Runs VRMAINT from C:\BBS with the keys; answers the exit code.
    int Run(std::string_view keys) {
        // A test may call Run several times in one process, so screen, keyboard and command
        // processors start afresh on each call. The key script is set after the keyboard reset,
        // not before it.
        video::ResetForTests();
        kbd::ResetForTests();
        kit::ResetCommandProcessors();
        kbd::UseKeyScript(keys);
        EXPECT_EQ(doorlib::ChangeDirectory("C:\\BBS"), 0);
        ::testing::internal::CaptureStdout();
        // Standard output is captured around the program alone; fetching the text below also ends
        // the capture.
        const int code = rt::RunProgram(std::vector<std::string>{"VRMAINT"}, RunMaintenance);
        output_ = ::testing::internal::GetCapturedStdout();
        return code;
    }

    // The screens the run waited on, each as its 25 rows of text.
    std::vector<std::vector<std::string>> Screens() const {
        std::vector<std::vector<std::string>> screens;
        // The parsed dump lives until the loop ends, so each screen's rows can be moved out
        // instead of copied.
        for (video::testing::DumpedScreen& screen : video::testing::ParseScreenDump(HostContent("SCREENS.TXT"))) {
            screens.push_back(std::move(screen.text));
        }
        return screens;
    }

    // Ends each row with a newline, the last one too: rows "a" and "b" give "a\nb\n".
    static std::string Joined(const std::vector<std::string>& screen) {
        std::string text;
        for (const std::string& row : screen) text += row + "\n";
        return text;
    }

    // Whether any screen of the run showed the text.
    bool Shown(const std::string& text) const {
        // The search stays within one row, so text that runs over a row's end is not found. Each
        // call reads and parses the dump again.
        for (const auto& screen : Screens()) {
            for (const std::string& row : screen) {
                if (row.find(text) != std::string::npos) return true;
            }
        }
        return false;
    }

    std::string LoggedError() const {
        const std::string log = HostContent("BBS/VRMAINT.ERR");
        // Searching from the end picks the latest entry. For "x >>> Disk full <<<" start is 2 and
        // end is 15, so 9 characters from offset 6 are answered: "Disk full". A missing marker, or
        // a last closing one before the last opening one, gives an empty string.
        const std::size_t start = log.rfind(">>> ");
        const std::size_t end = log.rfind(" <<<");
        if (start == std::string::npos || end == std::string::npos || end < start) return "";
        return log.substr(start + 4, end - start - 4);
    }

    using NetUsers = std::vector<std::pair<std::string, std::int32_t>>;

    // Runs `body` on VRNETUSR opened as the door opens it.
    void WithNetUsers(const std::function<void(doorlib::NetUserDatabase&)>& body) {
        // A door run that ends with another code fails the test with the logged error, but the
        // assertion returns from this helper only and the caller goes on.
        ASSERT_EQ(RunDoor("C:\\BBS", false, false,
                          [&] {
                              // The engine is initialised before the database is opened on it, and
                              // `body` may use the reference only during the call.
                              doorlib::InitOrmbrinEngine(0x40000000);
                              body(*doorlib::NetUserDatabase::Init());
                          }),
                  0)
            << LastLoggedError("BBS");
    }

    void AddNetUsers(const NetUsers& users) {
        WithNetUsers([&](doorlib::NetUserDatabase& db) {
            // One lock spans all the additions and is released after the last.
            db.LockFileBlock();
            for (const auto& [name, node] : users) {
                doorlib::NetUserRecord record{};
                record.name = name;
                record.node = node;
                std::int32_t reference = 0;
                db.AddRecAndKeys(reference, doorlib::StoredBytes(record));
            }
            db.UnlockFileBlock();
        });
    }

    // Every record of VRNETUSR in key order.
    NetUsers StoredNetUsers() {
        NetUsers users;
        WithNetUsers([&](doorlib::NetUserDatabase& db) {
            // Clears the position in key 1, so that NextKey starts from the first entry.
            db.ClearKey(1);
            std::int32_t reference = 0;
            std::string key;
            while (db.NextKey(1, reference, key)) {
                doorlib::NetUserRecord record{};
                db.GetRec(reference, doorlib::BufferOf(record));
                // Copied to a local so that emplace_back binds to a plain integer and not to the
                // record's field.
                const std::int32_t node = record.node;
                users.emplace_back(record.name.str(), node);
            }
        });
        return users;
    }

    std::string dump_;
    // Standard output of the latest Run.
    std::string output_;
};

}  // namespace ormb::maint::testing
