#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/config/makeormb_run.h"

namespace ormb::config {
namespace {

using namespace expected;

std::string S(const std::string& text) { return static_cast<char>(text.size()) + text; }

using ScreenRing = Installation;

// A fresh installation: one edit on each of screens 1-8, PgDn through to screen 12, ESC back to
// the main menu, and leave; MAKEORMB.DAT then holds every edit.
TEST_F(ScreenRing, EditsOnEveryScreenReachMakeormbDat) {
    const std::string keys =
        "<Enter>"                        // General Definition
        "<Ctrl-Y>Jane<PgDn>"             // 1: sysop's first name
        "N<PgDn>"                        // 2: no colour ANSI menus
        "<Down><Down> <PgDn>"            // 3: screen blanker "Blank out"
        "  <PgDn>"                       // 4: "Closed Comment"
        "<Ctrl-Y>2<PgDn>"                // 5: port 2, with IRQ 3 and base 2F8h
        "<Ctrl-Y>RINGING<PgDn>"          // 6: verbal code for RING
        "b<PgUp><Idle><PgDn><PgDn>"      // 7: protocol letter B; back to 6 and on again
        "k<PgDn>"                        // 8: main menu item 1 letter K
        "<PgDn><PgDn><PgDn><Idle><Esc>"  // 9-11, then ESC on screen 12
        "<Esc>yn<Esc>";
    const RunResult r = Run({}, keys);
    ASSERT_EQ(r.exit_code, 0);
    const std::vector<std::string> titles = {
        "Makeormb 3.50M (06/21/92)",   "General Definition - Part 1", "General Definition - Part 2",
        "General Definition - Part 3", "Security Definition",         "Modem Definition - Part 1",
        "Modem Definition - Part 2",   "External Protocol Definition", "Modem Definition - Part 2",
        "External Protocol Definition", "Main Menu Definition",       "Message Menu Definition",
        "File Menu Definition",        "Sysop Menu Definition",       "Security Profile Definition",
        "Makeormb 3.50M (06/21/92)"};
    EXPECT_EQ(r.Titles(), titles);

    const std::string dat = File("MAKEORMB.DAT");
    ASSERT_EQ(dat.size(), 5379u);
    struct Field {
        const char* what;
        std::size_t offset;
        std::string bytes;
    };
    const std::vector<Field> fields = {
        {"first name", 6, S("Jane")},
        {"options without bit 3", 807, std::string("\x04\x02\x02\x02", 4)},
        {"screen blanker", 382, "\x02"},
        {"type of BBS", 379, "\x02"},
        {"port, IRQ", 5059, "\x02\x03"},
        {"base address", 5064, std::string("\xF8\x02", 2)},
        {"RING", 5078, S("RINGING")},
        {"protocol 1 letter", 383, "B"},
        {"main menu item 1 letter", 1033 + 925, "K"},
    };
    for (const Field& f : fields) EXPECT_EQ(dat.substr(f.offset, f.bytes.size()), f.bytes) << f.what;
}

}  // namespace
}  // namespace ormb::config
