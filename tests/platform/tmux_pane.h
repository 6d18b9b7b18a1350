// A program on a real terminal: a tmux session of 80x25 of its own runs a shell command line
// and keeps the pane after it ends; tests read the pane back and type keys. Everything the
// command line writes to the terminal is recorded from its first byte, so that a test can see
// what a fast program showed for only a moment. The program gets the terminal, not the tests'
// headless settings.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace ormb::testing {

class TmuxPane {
public:
    // The text the pane shows once the command line has ended.
    static constexpr const char* kEnded = "#ended";

    // Whether tmux runs here, for ASSERT_TRUE: the tests that need it fail without it, never
    // skip (.ci/run installs it).
    static ::testing::AssertionResult Installed() {
        if (std::system("command -v tmux >/dev/null 2>&1") == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "tmux is not installed (.ci/run installs it)";
    }

    explicit TmuxPane(const std::string& command)
        : socket_("ormb-pane-" + std::to_string(::getpid()) + "-" + std::to_string(++Count())),
          output_(std::filesystem::temp_directory_path() / (socket_ + ".out")),
          start_(std::filesystem::temp_directory_path() / (socket_ + ".go")) {
        // The command line waits for the recording to start.
        const std::string line = "until [ -e " + Quoted(start_.string()) + " ]; do sleep 0.01; done; " +
                                 "unset ORMB_VIDEO ORMB_KEYS ORMB_SCREEN_DUMP; " + command + "; echo '" + kEnded +
                                 "'" + "; sleep 600";
        Tmux("-f /dev/null new-session -d -x 80 -y 25 -s pane " + Quoted(line));
        Tmux("pipe-pane -o -t pane " + Quoted("cat > " + Quoted(output_.string())));
        std::ofstream(start_).put('\n');
    }
    ~TmuxPane() {
        Tmux("kill-server");
        std::error_code ignored;
        std::filesystem::remove(output_, ignored);
        std::filesystem::remove(start_, ignored);
    }
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    // The pane's rows, one line each (with the terminal's colours as escape sequences).
    std::string Text() const { return Tmux("capture-pane -p -t pane"); }
    std::string Coloured() const { return Tmux("capture-pane -p -e -t pane"); }
    void Keys(const std::string& keys) const { Tmux("send-keys -t pane " + keys); }
    // A tmux format expanded for the pane, such as "#{alternate_on}".
    std::string Format(const std::string& format) const { return Tmux("display-message -p -t pane " + Quoted(format)); }
    // Closes the pane: its terminal goes away, as when the window is closed.
    void Close() const { Tmux("kill-pane -t pane"); }
    void Resize(int columns, int rows) const {
        Tmux("resize-window -t pane -x " + std::to_string(columns) + " -y " + std::to_string(rows));
    }

    // Reads the pane every 20 ms until `done` holds for it, for at most about 15 seconds.
    bool Until(const std::function<bool(const std::string&)>& done) const {
        for (int i = 0; i < 750; ++i) {
            if (done(Text())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    bool Shows(const std::string& text) const {
        return Until([&text](const std::string& pane) { return pane.find(text) != std::string::npos; });
    }

    // Every byte the command line has written to the terminal so far, escape sequences included.
    std::string Output() const {
        std::ifstream in(output_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static std::string Quoted(const std::string& s) {
        std::string quoted = "'";
        for (char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }

private:
    static int& Count() {
        static int count = 0;
        return count;
    }

    std::string Tmux(const std::string& args) const {
        std::string out;
        if (FILE* pipe = ::popen(("tmux -L " + socket_ + " " + args + " 2>/dev/null").c_str(), "r")) {
            char buffer[4096];
            while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
            ::pclose(pipe);
        }
        return out;
    }

    std::string socket_;
    std::filesystem::path output_;
    std::filesystem::path start_;
};

}  // namespace ormb::testing
