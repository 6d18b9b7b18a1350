// A started door (node 2 of the doorlib installation, home C:\BBS) with its prompts: prompt n
// of VRTEXT.DAT reads "<Pn>" unless a test writes its own. The caller is on a port with the
// loop-back plug, so what the test puts out on it comes back as the caller's typing; the
// output the door writes is captured.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "door/call_state.h"
#include "door/caller_input.h"
#include "door/caller_output.h"
#include "door/local_ansi.h"
#include "door/prompts.h"
#include "door/run_program.h"
#include "doorlib/config_readers.h"
#include "doorlib/door_data.h"
#include "doorlib/node_info.h"
#include "platform/clock/clock.h"
#include "platform/clock/dates.h"
#include "platform/keyboard/keyboard.h"
#include "promptedit/prompt_file.h"
#include "tests/door/captured_output.h"
#include "tests/doorlib/installation_fixture.h"
#include "tests/serial/serial_fixture.h"

namespace ormb::door::testing {

// The emulated PC's set-up, borrowed from the serial tests.
class PcRig : public serial::SerialTest {
public:
    using SerialTest::BootOne;
    using SerialTest::IdleFor;
    void Start() { SetUp(); }
    void Stop() { TearDown(); }
    void TestBody() override {}
};

class Call : public doorlib::testing::Installation {
protected:
    void SetUp() override {
        rig_.Start();
        Installation::SetUp();
        kbd::ResetForTests();
        WritePrompts({});
        doorlib::CurrentUser.fill(0);
    }

    // Each call starts afresh.
    static void NewCall() {
        InitAnsiUnit();
        InitCallerOutputUnit();
        CallEnded = false;
        EndReason = 99;
        InputInterrupted = false;
        TimeAdjustment = 0;
        TypeAhead.clear();
    }

    void TearDown() override {
        CallerPort = nullptr;
        port_.reset();
        output_.reset();
        kbd::ResetForTests();
        Installation::TearDown();
        rig_.Stop();
    }

    // VRTEXT.DAT of 218 prompts, "<Pn>" but for the ones given.
    void WritePrompts(const std::map<int, std::string>& texts, int count = kPromptCount) {
        std::string file;
        for (int n = 1; n <= count; ++n) {
            const auto own = texts.find(n);
            promptedit::PromptRecord record(own != texts.end() ? own->second
                                                               : "<P" + std::to_string(n) + ">");
            file.append(reinterpret_cast<const char*>(&record), sizeof record);
        }
        MakeFile("BBS/VRTEXT.DAT", file);
    }

    // The caller in memory: name, profile, page length and flags; the call ends in 30 minutes.
    static void SetUpCaller(std::uint8_t page_length = 24, std::uint16_t flags = 0) {
        doorlib::UserRecord user{};
        user.name = "JOHN SMITH";
        user.profile = "NEWUSER";
        user.settings[5] = page_length;  // 413
        user.flags = flags;
        std::memcpy(doorlib::CurrentUser.data(), &user, sizeof user);
        doorlib::LoadSecLevel("NEWUSER");
        auto& node = doorlib::OwnNodeRecord.node;
        node.call_start_day = clock::Today();
        node.call_start_time = clock::SecondsOfDay();
        SetMinutesLeft(30);
    }

    static void SetMinutesLeft(std::int32_t minutes) {
        auto& node = doorlib::OwnNodeRecord.node;
        node.call_end_day = clock::Today();
        // Half a minute more (or less), so that whole minutes come out.
        node.call_end_time = clock::SecondsOfDay() + minutes * 60 + (minutes < 0 ? -30 : 30);
    }

    // Runs `body` in the started door, the prompts loaded, the caller set up and on line unless
    // `local`; the door's output is captured from then on.
    void InCall(const std::function<void()>& body, bool local = false) {
        EXPECT_EQ(RunDoor("C:\\BBS", false, false,
                          [&] {
                              NewCall();
                              LoadPromptTable();
                              SetUpCaller();
                              LocalMode = local;
                              if (!local) {
                                  port_.reset();
                                  rig_.BootOne();
                                  port_ =
                                      serial::ComPort::InitComPort(0, 9600, 0, 8, 1, 256, 256, 0);
                                  ASSERT_TRUE(port_);
                                  port_->SetModem(true, true);
                                  CallerPort = port_.get();
                              }
                              output_ = std::make_unique<CapturedOutput>();
                              body();
                              output_->Stop();
                          }),
                  0)
            << LastLoggedError("BBS");
    }

    // The caller types the text.
    void CallerTypes(const std::string& text) {
        for (char c : text) port_->PutChar(static_cast<std::uint8_t>(c));
        rig_.IdleFor(50);
    }

    bool Dtr() const {
        bool dtr = false, rts = false;
        port_->GetModem(dtr, rts);
        return dtr;
    }

    std::string Output() const { return output_ ? output_->Text() : ""; }

    PcRig rig_;
    std::unique_ptr<serial::ComPort> port_;
    std::unique_ptr<CapturedOutput> output_;
};

}  // namespace ormb::door::testing
