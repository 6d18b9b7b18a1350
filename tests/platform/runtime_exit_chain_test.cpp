/*
 * Checks the runtime around a program: how it ends, its parameters, its bounded strings and its
 * heap budget. RunProgram runs a body, then the exit handlers from newest to oldest, and returns
 * the exit code. Halt and the calls like it end the body where they stand, and the code they set
 * is already visible to the handlers. The heap budget outlasts a single test, so the tests that
 * change it put it back to 0.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/exit_chain.h"
#include "platform/runtime/heap.h"
#include "platform/runtime/pstring.h"

namespace ormb::rt {
namespace {

struct ExitCase {
    const char* name;
    void (*body)();
    int code;
};

void ReturnNormally() {}
void HaltOne() { Halt(1); }
void CtrlBreak() { CtrlBreakHalt(); }
void RuntimeError() { RunError(204); }

TEST(ExitChain, HandlersRunNewestFirstWithTheExitCode) {
    const ExitCase cases[] = {
        {"normal", ReturnNormally, 0},
        {"halt 1", HaltOne, 1},
        {"ctrl-break", CtrlBreak, 255},
        {"run-time error", RuntimeError, 204},
    };
    for (const auto& c : cases) {
        std::vector<std::string> order;
        int seen_code = -1;
        int code = RunProgram({"PROG"}, [&] {
            AddExitHandler([&] { order.push_back("first"); });
            AddExitHandler([&] {
                order.push_back("second");
                seen_code = ExitCode();
            });
            c.body();
            order.push_back("after body");
        });
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(seen_code, c.code) << c.name;
        std::vector<std::string> expected;
        // Only the body that returns normally, with code 0, reaches the line after c.body().
        if (c.code == 0) expected.push_back("after body");
        expected.push_back("second");
        expected.push_back("first");
        EXPECT_EQ(order, expected) << c.name;
    }
}

TEST(ExitChain, HaltInsideAHandlerChangesTheCodeAndTheChainGoesOn) {
    bool older_ran = false;
    int code = RunProgram({"PROG"}, [&] {
        AddExitHandler([&] { older_ran = true; });
        // Registered last, so it runs first: its 7 replaces the 0 of the normal end, and the older
        // handler must still run.
        AddExitHandler([] { Halt(7); });
    });
    EXPECT_EQ(code, 7);
    EXPECT_TRUE(older_ran);
    // The chain is empty again for the next program run in this process.
    EXPECT_EQ(RunProgram({"PROG"}, [] {}), 0);
}

// The screen's restore runs at exit, installed at its first use inside the program; a
// message written before it lands on the screen the restore takes away.
TEST(ExitChainDeathTest, ARefusedSettingIsSaidOnceTheTerminalHasItsScreenBack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RunProgram({"PROG"},
                                     [] {
                                         // This function runs only as the process exits, so the
                                         // expected order means that RefuseSetting's message is
                                         // held back rather than written at the call. The anchored
                                         // pattern also fails if the message appears twice.
                                         std::atexit([] { std::fputs("[screen back]\n", stderr); });
                                         RefuseSetting("ORMB_X: \"y\" is not understood.");
                                     })),
                testing::ExitedWithCode(1), "^\\[screen back\\]\nORMB_X: \"y\" is not understood.\n$");
}

TEST(ExitChain, ParametersComeFromTheCommandLine) {
    RunProgram({"MAKEORMB", "/C", "x"}, [] {
        // The count leaves out the program's name, which is parameter 0.
        EXPECT_EQ(ParamCount(), 2);
        EXPECT_EQ(ParamStr(0), "MAKEORMB");
        EXPECT_EQ(ParamStr(2), "x");
        EXPECT_EQ(ParamStr(3), "");
    });
}

TEST(PString, AssignmentKeepsNCharactersAndStoredLengthIsClamped) {
    PString<5> s;
    s = "ABCDEFG";
    EXPECT_EQ(s.str(), "ABCDE");
    // One length byte and five characters, with no terminator.
    EXPECT_EQ(sizeof(s), 6u);
    s.len = 200;  // as read from a damaged record
    EXPECT_EQ(s.size(), 5u);
    EXPECT_EQ(s.view(), "ABCDE");
}

TEST(Heap, ReservationsComeOffTheBudget) {
    SetHeapBudget(1000);
    EXPECT_EQ(MemAvail(), 1000);
    EXPECT_TRUE(HeapReserve(600));
    // Only 400 are left, so this is refused and must take nothing from the budget, as the next
    // check shows.
    EXPECT_FALSE(HeapReserve(600));
    EXPECT_EQ(MaxAvail(), 400);
    HeapRelease(600);
    EXPECT_EQ(MemAvail(), 1000);
    SetHeapBudget(0);
}

class HeapSetting : public ::testing::Test {
protected:
    void TearDown() override {
        unsetenv("ORMB_HEAP");
        SetHeapBudget(0);
    }
    // MemAvail in a program started with ORMB_HEAP = `setting`, and its exit code.
    static std::pair<std::int32_t, int> StartWith(const char* setting) {
        setenv("ORMB_HEAP", setting, 1);
        SetHeapBudget(0);
        // Stays -1 if the body never runs, which tells a refused setting (-1 with exit code 1)
        // from a program that started.
        std::int32_t avail = -1;
        const int code = RunProgram({"PROG"}, [&] { avail = MemAvail(); });
        return {avail, code};
    }
};

TEST_F(HeapSetting, ANumberOfBytesIsTheBudget) {
    EXPECT_EQ(StartWith("250000"), std::make_pair(250000, 0));
    EXPECT_EQ(StartWith(""), std::make_pair(400000, 0));
}

TEST_F(HeapSetting, ASettingThatIsNotANumberOfBytesStopsTheProgram) {
    // "0" is refused although it is a number, and the last text is all digits but exceeds 32 bits.
    for (const char* setting : {"400,000", "400k", "lots", "-5", "0", " 400000", "99999999999"}) {
        SCOPED_TRACE(setting);
        EXPECT_EQ(StartWith(setting), std::make_pair(-1, 1));
    }
}

}  // namespace
}  // namespace ormb::rt
