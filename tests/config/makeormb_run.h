// Runs the MAKEORMB program as a child in a temporary installation mapped as drive C, headless,
// with a key script, and reads back its exit code, standard output and screen dumps.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/built_program.h"
#include "tests/platform/dos_fixture.h"
#include "tests/platform/screen_dump.h"

namespace ormb::config::expected {

namespace fs = std::filesystem;

// One screen of the dump: 25 rows of text (UTF-8), or of attributes (two hex digits a cell).
using ScreenText = std::vector<std::string>;

struct RunResult {
    int exit_code = -1;
    std::string out;
    std::vector<ScreenText> screens;
    std::vector<ScreenText> attributes;  // of each screen

    // The attribute of the cell at (x, y) of screen n.
    int AttrAt(std::size_t n, int x, int y) const {
        return std::stoi(attributes.at(n).at(static_cast<std::size_t>(y - 1)).substr(static_cast<std::size_t>(2 * (x - 1)), 2),
                         nullptr, 16);
    }

    // Whether any screen shows `text` somewhere.
    bool Showed(const std::string& text) const {
        for (const auto& s : screens) {
            for (const auto& row : s) {
                if (row.find(text) != std::string::npos) return true;
            }
        }
        return false;
    }
    // The titles (row 2, the 56 columns of the title box) in order, repeats dropped.
    std::vector<std::string> Titles() const;
};

inline std::string ReadHostFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteHostFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Column `x` (1-based) onwards of a UTF-8 row, `count` glyphs.
inline std::string Glyphs(const std::string& row, int x, int count) {
    std::string out;
    int column = 1;
    for (std::size_t i = 0; i < row.size();) {
        std::size_t len = 1;
        const auto c = static_cast<unsigned char>(row[i]);
        if (c >= 0xF0) len = 4;
        else if (c >= 0xE0) len = 3;
        else if (c >= 0xC0) len = 2;
        if (column >= x && column < x + count) out += row.substr(i, len);
        i += len;
        ++column;
    }
    return out;
}

inline std::vector<std::string> RunResult::Titles() const {
    std::vector<std::string> titles;
    for (const auto& s : screens) {
        std::string t = Glyphs(s[1], 13, 56);
        t.erase(0, t.find_first_not_of(' '));
        t.erase(t.find_last_not_of(' ') + 1);
        if (!t.empty() && (titles.empty() || titles.back() != t)) titles.push_back(t);
    }
    return titles;
}

// A scratch drive C with the installation directory C:\ORMB in it, and the program as built.
class Installation : public dos::testing::ScratchDrive {
protected:
    void SetUp() override {
        ScratchDrive::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        fs::create_directories(home());
        program_ = ormb::testing::BuiltProgram("MAKEORMB");
        ASSERT_TRUE(fs::exists(program_)) << program_;
    }

    // Drive C is the root; the installation is C:\ORMB, the current directory. A test may map
    // the drives otherwise.
    void MapDrives(std::string map) { drive_map_ = std::move(map); }
    fs::path home() const { return root_ / "ORMB"; }
    fs::path drive() const { return root_; }
    fs::path work() const { return root_ / "work"; }
    const fs::path& program() const { return program_; }

    std::string File(const std::string& name) const { return ReadHostFile(home() / name); }
    void Put(const std::string& name, const std::string& bytes) const { WriteHostFile(home() / name, bytes); }

    // Every file under the drive, by path, with its bytes.
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(root_)) {
            if (e.path().string().find("/work") != std::string::npos) continue;
            files[fs::relative(e.path(), root_).string()] = e.is_regular_file() ? ReadHostFile(e.path()) : "<dir>";
        }
        return files;
    }

    RunResult Run(const std::vector<std::string>& args, const std::string& keys) const {
        return RunProgram(program_, args, keys);
    }

    RunResult RunProgram(const fs::path& exe, const std::vector<std::string>& args, const std::string& keys) const {
        const pid_t pid = StartProgram(exe, args, keys);
        RunResult result;
        int status = 0;
        // A guard against a program that never ends: it is killed, and the test fails.
        for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; ++waited) {
            if (waited == 3000) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ADD_FAILURE() << "MAKEORMB did not end";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = ReadHostFile(work() / "out.txt");
        const std::string dumped = ReadHostFile(work() / "screen.txt");
        for (video::testing::DumpedScreen& screen : video::testing::ParseScreenDump(dumped)) {
            result.screens.push_back(std::move(screen.text));
            result.attributes.push_back(std::move(screen.attrs));
        }
        return result;
    }

    // The program started as a child that the caller waits for.
    pid_t StartProgram(const fs::path& exe, const std::vector<std::string>& args, const std::string& keys) const {
        fs::create_directories(work());
        const fs::path script = work() / "keys.txt", dump = work() / "screen.txt", out = work() / "out.txt";
        fs::remove(dump);
        WriteHostFile(script, keys);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::chdir(home().c_str());
            ::setenv("ORMB_DRIVES", (drive_map_.empty() ? DriveMap() : drive_map_).c_str(), 1);
            ::setenv("ORMB_VIDEO", "headless", 1);
            ::setenv("ORMB_KEYS", script.c_str(), 1);
            ::setenv("ORMB_SCREEN_DUMP", dump.c_str(), 1);
            ::setenv("ORMB_CLOCK", "2026-12-21 10:30:00.00", 1);
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            std::vector<std::string> argv_text = {"MAKEORMB"};
            argv_text.insert(argv_text.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& a : argv_text) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(exe.c_str(), argv.data());
            ::_exit(127);
        }
        return pid;
    }

private:
    fs::path program_;
    std::string drive_map_;
};

}  // namespace ormb::config::expected
