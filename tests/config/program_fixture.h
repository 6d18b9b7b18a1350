// In-process tests of the configuration program: a headless screen, an empty keyboard with the
// mouse on, the kit's default key tables, drive C on a temporary directory with C:\ORMB as the
// current directory, and a fresh program state.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>

#include "config/access_pick_lists.h"
#include "config/program.h"
#include "kit/command.h"
#include "platform/dos/dos.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/exit_chain.h"
#include "platform/video/video.h"
#include "tests/config/makeormb_run.h"
#include "tests/platform/dos_fixture.h"

namespace ormb::config::expected {

class ProgramFixture : public dos::testing::DosDrive {
protected:
    void SetUp() override {
        DosDrive::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        EnterHost("ORMB");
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
        DosDrive::TearDown();
    }

    // Keeps every screen shown while a key is awaited, for Showed.
    void RecordScreens() {
        const auto seen = [this] {
            for (const video::Cell& cell : video::SaveScreen()) shown_ += static_cast<char>(cell.ch);
        };
        kbd::SetIdleHook(seen);
        for (kit::CommandProcessor* c : {&kit::EntryCommands(), &kit::PickListCommands(), &kit::EditorCommands()}) {
            c->SetIdleHook(seen);
        }
    }
    bool Showed(const std::string& text) const { return shown_.find(text) != std::string::npos; }
    void ForgetScreens() { shown_.clear(); }

    // Runs as the program would, so that running out of keys ends the run, not the test.
    int Run(const std::function<void()>& routine, const std::string& keys) {
        kbd::UseKeyScript(keys);
        return rt::RunProgram({"MAKEORMB"}, routine);
    }

    static SecLevelRecord Profile(std::size_t place) {
        SecLevelRecord profile{};
        EXPECT_TRUE(ReadProfileAt(place, profile));
        return profile;
    }
    static ConfDescRecord Conference(std::uint16_t n) {
        ConfDescRecord c{};
        EXPECT_EQ(Program().conferences.ReadRecord(n, c), 0);
        return c;
    }

private:
    std::string shown_;
};

}  // namespace ormb::config::expected
