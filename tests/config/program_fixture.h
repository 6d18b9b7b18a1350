// In-process tests of the configuration program: a headless screen, an empty keyboard with the
// mouse on, the kit's default key tables, drive C on a temporary directory with C:\ORMB as the
// current directory, and a fresh program state.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "config/program.h"
#include "kit/command.h"
#include "platform/dos/dos.h"
#include "platform/keyboard/keyboard.h"
#include "platform/video/video.h"
#include "tests/config/makeormb_run.h"

namespace ormb::config::expected {

class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = NewDriveWithHome();
        ASSERT_FALSE(root_.empty());
        old_dir_ = fs::current_path();
        fs::current_path(root_ / "ORMB");
        ::setenv("ORMB_DRIVES", ("C=" + root_.string()).c_str(), 1);
        dos::ResetForTests();
        video::ResetForTests();
        kbd::ResetForTests();
        kbd::EnableMouse(true);
        kit::ResetCommandProcessors();
        NewProgram();
    }
    void TearDown() override {
        EndProgram();
        kbd::ResetForTests();
        kit::ResetCommandProcessors();
        dos::ResetForTests();
        fs::current_path(old_dir_);
        ::unsetenv("ORMB_DRIVES");
        fs::remove_all(root_);
    }

    fs::path Host(const std::string& relative) const { return root_ / relative; }

private:
    fs::path root_, old_dir_;
};

}  // namespace ormb::config::expected
