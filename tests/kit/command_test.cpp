/*
 * Feeds scripted keys to a command processor and compares the commands it returns. Single keys and
 * two-key sequences share one processor, built anew for each case. Keys that lead to no command
 * must be swallowed inside a call, so each script has to be used up exactly.
 */
#include "kit/command.h"

#include <vector>

#include "tests/kit/kit_fixture.h"

namespace ormb::kit {
namespace {

using CommandTest = KitTest;

TEST_F(CommandTest, KeysAndTwoKeySequencesGiveTheirCommands) {
    constexpr KitKey kCtrlQ = 0x11, kCtrlS = 0x13, kCtrlD = 0x04;
    struct Case {
        const char* keys;
        std::vector<int> commands;
    };
    for (const Case& c : {
             Case{"<Ctrl-Q><Ctrl-S>", {cmd::kHome}},
             Case{"<Ctrl-Q><Ctrl-D><Enter>", {cmd::kEnd, cmd::kSelect}},
             Case{"<Ctrl-Q>x<Enter>", {cmd::kSelect}},          // no sequence: both keys dropped
             Case{"<Ctrl-Q><Enter><Esc>", {cmd::kQuit}},        // a bound key after the prefix too
             Case{"<Ctrl-S><Ctrl-Q><Ctrl-S>", {cmd::kHome}},    // the second key alone is nothing
             Case{"a<Ctrl-Q><Ctrl-S>", {cmd::kChar, cmd::kHome}},
         }) {
        CommandProcessor p;
        p.Bind(KitKeyOf(kbd::keys::kEnter), cmd::kSelect);
        p.Bind(KitKeyOf(kbd::keys::kEsc), cmd::kQuit);
        p.Bind(kCtrlQ, kCtrlS, cmd::kHome);
        p.Bind(kCtrlQ, kCtrlD, cmd::kEnd);
        Keys(c.keys);
        std::vector<int> got;
        // One call per expected command: for Ctrl-Q, x, Enter a single call must drop two keys and
        // return kSelect.
        for (std::size_t i = 0; i < c.commands.size(); ++i) got.push_back(p.GetCommand());
        EXPECT_EQ(got, c.commands) << c.keys;
        EXPECT_FALSE(kbd::KeyPressed()) << c.keys;
    }
}

}  // namespace
}  // namespace ormb::kit
