// A temporary directory mapped as drive C (and optionally more drives) for the DOS layer tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/dos/dos.h"

namespace ormb::dos::testing {

class DosDrive : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ormb-dos-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = std::filesystem::canonical(pattern);
        MapDrives("C=" + root_.string());
    }

    void TearDown() override {
        SetCriticalErrorHandler({});
        ResetForTests();
        ::unsetenv("ORMB_DRIVES");
        std::filesystem::remove_all(root_);
    }

    void MapDrives(const std::string& map) {
        ::setenv("ORMB_DRIVES", map.c_str(), 1);
        ResetForTests();
    }

    std::filesystem::path Host(const std::string& relative) const { return root_ / relative; }

    void MakeFile(const std::string& relative, const std::string& content) const {
        std::filesystem::create_directories(Host(relative).parent_path());
        std::ofstream(Host(relative), std::ios::binary) << content;
    }

    std::string HostContent(const std::string& relative) const {
        std::ifstream in(Host(relative), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Runs `body` in a forked child, which gets a fresh DOS layer; answers its exit code.
    static int InChild(const std::function<int()>& body) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ResetForTests();
            ::_exit(body());
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::filesystem::path root_;
};

}  // namespace ormb::dos::testing
