/*
 * Drives the network security screen of VRMAINT by key script and compares the flag byte stored
 * for each profile with the expected one. WriteFlaggedProfiles lays down the data and index files,
 * Run plays the keys, and StoredFlags reads the bytes straight from the data file, so the check
 * does not lean on the program's own reading of it. Whole bytes are compared, so a stray change to
 * another bit fails as well.
 */
#include <string>
#include <vector>

#include "tests/maint/vrmaint_run.h"

namespace ormb::maint {
namespace {

class SecurityScreenTest : public testing::VrmaintRun {
protected:
    void WriteFlaggedProfiles(const std::vector<std::pair<std::string, std::uint8_t>>& profiles) {
        std::vector<config::SecLevelRecord> records;
        std::vector<config::SecLevelIndex> index;
        for (const auto& [name, flags] : profiles) {
            records.push_back(config::NewSecLevelRecord(name));
            records.back().flags = flags;
            // Taken once the flags are set, from the finished record, and in the same order as the
            // records.
            index.push_back(config::IndexOf(records.back()));
        }
        WriteRecords("BBS/SECLEVEL.DAT", records);
        WriteRecords("BBS/SECLEVEL.IX", index);
    }

    std::vector<std::uint8_t> StoredFlags() const {
        const std::string file = HostContent("BBS/SECLEVEL.DAT");
        std::vector<std::uint8_t> flags;
        // The first record's flags lie at offset 570 and each next one a whole record further on.
        for (std::size_t at = 570; at < file.size(); at += sizeof(config::SecLevelRecord)) {
            flags.push_back(static_cast<std::uint8_t>(file[at]));
        }
        return flags;
    }
};

TEST_F(SecurityScreenTest, EveryProfileIsWrittenBackWithItsChoice) {
    struct Case {
        std::string keys;
        std::vector<std::uint8_t> flags;  // NEWUSER, NETSYSOP, SYSOP
        std::string box;                  // shown on the way, if any
    };
    // Bit 0x04 is the choice. From 0x04, 0x02, 0x01 a space turns the first row into 0x00 or the
    // third into 0x05. NETSYSOP ends as 0x06 in each case, even when the changes are discarded.
    const std::vector<Case> cases = {
        {"<Esc>", {0x04, 0x06, 0x01}, ""},
        {" <F10>", {0x00, 0x06, 0x01}, ""},
        {"<Down><Down> <Enter>", {0x04, 0x06, 0x05}, ""},
        {"<Down> <F10><Enter>",
         {0x04, 0x06, 0x01},
         "Cannot turn off Network Security for NETSYSOP profile"},
        {"<Alt-S><F10>", {0x04, 0x06, 0x05}, ""},
        {"<Alt-C><F10><Enter>",
         {0x00, 0x06, 0x01},
         "Cannot turn off Network Security for NETSYSOP profile"},
        {" <Esc>y", {0x04, 0x06, 0x01}, "Do you want to discard your changes?"},
        {" <Esc>n<F10>", {0x00, 0x06, 0x01}, "Do you want to discard your changes?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        WriteFlaggedProfiles({{"NEWUSER", 0x04}, {"NETSYSOP", 0x02}, {"SYSOP", 0x01}});
        // The s opens the list from the menu; the last <Esc> leaves the menu after the case's own
        // keys have left the list.
        EXPECT_EQ(Run("s" + c.keys + "<Esc>"), 0);
        EXPECT_EQ(StoredFlags(), c.flags);
        EXPECT_TRUE(Shown(" Net Security "));
        // Shown looks through all screens of the run, so these starting marks are found even where
        // later keys change them.
        EXPECT_TRUE(Shown("(•) - NEWUSER"));
        EXPECT_TRUE(Shown("( ) - SYSOP"));
        if (!c.box.empty()) {
            EXPECT_TRUE(Shown(c.box));
        }
    }
}

TEST_F(SecurityScreenTest, UnchangedListLeavesWithoutAQuestion) {
    WriteFlaggedProfiles({{"NEWUSER", 0x04}, {"SYSOP", 0x00}});
    // Two spaces take NEWUSER from 0x04 to 0x00 and back, so nothing differs when the list is
    // left.
    EXPECT_EQ(Run("s  <Esc><Esc>"), 0);
    EXPECT_FALSE(Shown("Do you want to discard your changes?"));
    EXPECT_EQ(StoredFlags(), (std::vector<std::uint8_t>{0x04, 0x00}));
}

TEST_F(SecurityScreenTest, ProfilesOfOneNameKeepTheirOwnChoices) {
    WriteFlaggedProfiles({{"SYSOP", 0x00}, {"SYSOP", 0x01}});
    // Only the second record may gain the bit (0x01 becomes 0x05); a lookup by name could not tell
    // the two apart.
    EXPECT_EQ(Run("s<Down> <F10><Esc>"), 0);
    EXPECT_EQ(StoredFlags(), (std::vector<std::uint8_t>{0x00, 0x05}));
}

}  // namespace
}  // namespace ormb::maint
