// Conversions run in-process as the program runs them: a headless screen, a key for every
// message box, and the texts of the boxes collected while they wait.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kit/command.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/exit_chain.h"
#include "platform/video/video.h"
#include "tests/upgrade/drive_fixture.h"
#include "upgrade/upgrade_state.h"
#include "upgrade/utilities.h"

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
    // code. Every wait for a key gets one, after the screen has been copied.
    int Run(const std::function<void()>& body, int keys = 40) {
        std::string script;
        for (int i = 0; i < keys; ++i) script += "<Idle> ";
        return RunScript(body, script);
    }
    // The same with a key script; each <Idle> in it keeps a copy of the screen.
    int RunScript(const std::function<void()>& body, const std::string& script,
                  const std::vector<std::string>& argv = {"UPGRADE"}) {
        ResetUpgradeState();
        screens_.clear();
        kbd::UseKeyScript(script);
        const auto keep_screen = [this] {
            std::vector<std::string> rows;
            for (int y = 1; y <= video::kRows; ++y)
                rows.push_back(video::ReadText(1, y, video::kColumns));
            screens_.push_back(rows);
        };
        // The kit's objects wait with their own processors' hooks.
        kbd::SetIdleHook(keep_screen);
        for (kit::CommandProcessor* p :
             {&kit::MenuCommands(), &kit::PickListCommands(), &kit::EditorCommands()}) {
            p->SetIdleHook(keep_screen);
        }
        const int code = rt::RunProgram(argv, body);
        kbd::SetIdleHook(nullptr);
        kit::ResetCommandProcessors();
        return code;
    }

    // The texts of the message boxes shown, in order.
    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (const auto& screen : screens_) texts.emplace_back(Trimmed(screen[19].substr(20, 39)));
        return texts;
    }
    // The screens copied, 25 rows each (CP437).
    const std::vector<std::vector<std::string>>& screens() const { return screens_; }

private:
    std::vector<std::vector<std::string>> screens_;
};

}  // namespace ormb::upgrade::testing
