// A temporary directory mapped as drive C, with C:\NEW as the current directory, a fresh DOS
// layer and the default heap budget.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dos/dos.h"
#include "platform/runtime/heap.h"
#include "tests/platform/dos_fixture.h"

namespace ormb::upgrade::testing {

namespace fs = std::filesystem;

class DriveFixture : public dos::testing::DosDrive {
protected:
    void SetUp() override {
        DosDrive::SetUp();
        EnterHost("NEW");
        rt::SetHeapBudget(0);
    }
    void TearDown() override {
        dos::InjectFailure(0, 0);
        rt::SetHeapBudget(0);
        DosDrive::TearDown();
    }

    fs::path Home(const std::string& name) const { return root_ / "NEW" / name; }

    static std::string ReadHost(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void WriteHost(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
};

}  // namespace ormb::upgrade::testing
