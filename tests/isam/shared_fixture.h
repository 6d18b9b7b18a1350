// A drive on which several stations (real processes) share one file block: records of 40
// bytes with a unique key of 10 bytes (index 1) and a key of 6 bytes with duplicates (index 2).
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "isam/isam.h"
#include "platform/clock/clock.h"
#include "tests/isam/isam_fixture.h"
#include "tests/platform/child_process.h"

namespace ormb::isam::testing {

class SharedBlock : public DriveTest {
public:
    static constexpr std::int32_t kLength = 40;
    static constexpr const char* kName = "C:\\SH";

protected:
    void SetUp() override {
        DriveTest::SetUp();
        rt::SetHeapBudget(1 << 20);
        CreateBlock();
    }

    // Makes the block anew, empty.
    static void CreateBlock() {
        ASSERT_GT(InitIsam(kSingleUser, 0, 0), 0);
        IsamKeyDescr keys{};
        keys[0] = {10, 0};
        keys[1] = {6, 1};
        BTCreateFileBlock(kName, kLength, 2, keys);
        ASSERT_TRUE(IsamOK) << IsamError;
        ExitIsam();
    }

    void TearDown() override {
        // A test that stopped early may have left its engine running.
        BTCloseAllFileBlocks();
        ExitIsam();
        clock::UseRealClock();
        DriveTest::TearDown();
    }

    // Starts this process's engine as a station of the network type; NetWare takes the
    // station as its connection number from the shell stand-in's setting.
    static bool StartStation(std::uint8_t net_type, std::uint16_t station) {
        if (net_type == kNetWare) ::setenv("ORMB_NETWARE", std::to_string(station).c_str(), 1);
        IsamStation = station;
        return InitIsam(net_type, 0, 0) > 0;
    }

    static IsamFileBlock* OpenShared(bool save_mode) {
        IsamFileBlock* block = nullptr;
        BTOpenFileBlock(block, kName, false, false, save_mode, true);
        return IsamOK ? block : nullptr;
    }

    // Retries what a lock conflict refused, as the database layer does. The bound is a time,
    // not a count: on a loaded machine a holder may sleep long between its steps, while a lock
    // that is never let go still ends the retries.
    template <typename Step>
    static bool Retrying(Step step) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            step();
            if (IsamOK) return true;
            if (IsamErrorClass() != 2 || std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::yield();
        }
    }
};

}  // namespace ormb::isam::testing
