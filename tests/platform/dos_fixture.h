// A temporary directory as drive C for the tests: ScratchDriveOn makes it and removes it at the
// end, for programs run as children with the drive map in their environment; DosDriveOn maps it
// in this process too, with a fresh DOS layer. `Base` is the fixture the test builds on, whose
// set-up runs first and whose tear-down runs last.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/dos/dos.h"
#include "tests/platform/child_process.h"

namespace ormb::dos::testing {

template <class Base = ::testing::Test>
class ScratchDriveOn : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        char pattern[] = "/tmp/ormb-drive-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = std::filesystem::canonical(pattern);
    }

    void TearDown() override {
        if (!old_dir_.empty()) std::filesystem::current_path(old_dir_);
        std::filesystem::remove_all(root_);
        Base::TearDown();
    }

    // The drive map with the directory as drive C.
    std::string DriveMap() const { return "C=" + root_.string(); }

    std::filesystem::path Host(const std::string& relative) const { return root_ / relative; }

    // Makes the directory under the drive the host's current directory until the test ends.
    void EnterHost(const std::string& relative) {
        std::filesystem::create_directories(Host(relative));
        if (old_dir_.empty()) old_dir_ = std::filesystem::current_path();
        std::filesystem::current_path(Host(relative));
    }

    void MakeFile(const std::string& relative, const std::string& content) const {
        std::filesystem::create_directories(Host(relative).parent_path());
        std::ofstream(Host(relative), std::ios::binary) << content;
    }

    std::string HostContent(const std::string& relative) const {
        std::ifstream in(Host(relative), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path root_;

private:
    std::filesystem::path old_dir_;
};

template <class Base = ::testing::Test>
class DosDriveOn : public ScratchDriveOn<Base> {
protected:
    void SetUp() override {
        ScratchDriveOn<Base>::SetUp();
        if (::testing::Test::HasFatalFailure()) return;
        MapDrives(this->DriveMap());
    }

    void TearDown() override {
        SetCriticalErrorHandler({});
        ResetForTests();
        ::unsetenv("ORMB_DRIVES");
        ScratchDriveOn<Base>::TearDown();
    }

    void MapDrives(const std::string& map) {
        ::setenv("ORMB_DRIVES", map.c_str(), 1);
        ResetForTests();
    }

    // Runs `body` in a forked child, which gets a fresh DOS layer; answers its exit code.
    static int InChild(const std::function<int()>& body) {
        return ormb::testing::ChildProcess([&](ormb::testing::ChildProcess&) {
                   ResetForTests();
                   return body();
               }).Wait();
    }
};

class ScratchDrive : public ScratchDriveOn<> {};
class DosDrive : public DosDriveOn<> {};

}  // namespace ormb::dos::testing
