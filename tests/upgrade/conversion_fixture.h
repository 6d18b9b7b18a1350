// Conversions run in-process as the program runs them: a headless screen, a key for every
// message box, and the texts of the boxes collected while they wait.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/keyboard/keyboard.h"
#include "platform/runtime/exit_chain.h"
#include "platform/video/video.h"
#include "tests/upgrade/drive_fixture.h"
#include "upgrade/upgrade_state.h"

namespace ormb::upgrade::testing {

class ConversionFixture : public DriveFixture {
protected:
    void SetUp() override {
        DriveFixture::SetUp();
        video::ResetForTests();
        kbd::ResetForTests();
        ResetUpgradeState();
    }
    void TearDown() override {
        kbd::ResetForTests();
        ResetUpgradeState();
        DriveFixture::TearDown();
    }

    // Runs `body` as the program's main routine, from a fresh program state; answers the exit
    // code. Every wait for a key gets one, after the text on the message box's line is noted.
    int Run(const std::function<void()>& body, int keys = 40) {
        ResetUpgradeState();
        messages_.clear();
        std::string script;
        for (int i = 0; i < keys; ++i) script += "<Idle> ";
        kbd::UseKeyScript(script);
        kbd::SetIdleHook([this] { messages_.push_back(MessageLine()); });
        const int code = rt::RunProgram(std::vector<std::string>{"UPGRADE"}, body);
        kbd::SetIdleHook(nullptr);
        return code;
    }

    // The texts of the message boxes shown, in order.
    const std::vector<std::string>& messages() const { return messages_; }

private:
    static std::string MessageLine() {
        std::string line = video::ReadText(21, 20, 39);
        const std::size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) return {};
        return line.substr(first, line.find_last_not_of(' ') - first + 1);
    }

    std::vector<std::string> messages_;
};

}  // namespace ormb::upgrade::testing
