// A temporary directory mapped as drive C, with C:\NEW as the current directory, a fresh DOS
// layer and the default heap budget.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dos/dos.h"
#include "platform/runtime/heap.h"

namespace ormb::upgrade::testing {

namespace fs = std::filesystem;

class DriveFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ormb-upgrade-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = fs::canonical(pattern);
        fs::create_directories(root_ / "NEW");
        old_dir_ = fs::current_path();
        fs::current_path(root_ / "NEW");
        ::setenv("ORMB_DRIVES", ("C=" + root_.string()).c_str(), 1);
        dos::ResetForTests();
        rt::SetHeapBudget(0);
    }
    void TearDown() override {
        dos::InjectFailure(0, 0);
        dos::ResetForTests();
        rt::SetHeapBudget(0);
        fs::current_path(old_dir_);
        ::unsetenv("ORMB_DRIVES");
        fs::remove_all(root_);
    }

    // A path under the drive's root, as the host sees it.
    fs::path Host(const std::string& relative) const { return root_ / relative; }
    fs::path Home(const std::string& name) const { return root_ / "NEW" / name; }

    static std::string ReadHost(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void WriteHost(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

private:
    fs::path root_, old_dir_;
};

}  // namespace ormb::upgrade::testing
