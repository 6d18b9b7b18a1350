/*
 * Checks the VRNETUSR database through its files and through its in-memory node table. A test
 * usually adds records in one InDoor run and then either reads the raw data file with Records or
 * opens the database again, so what it compares has really been written. Entries whose name starts
 * with an asterisk make the node table, which Init builds. Adding by AddRecord skips the filters
 * that AddUser applies.
 */
#include "doorlib/net_user_database.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "doorlib/key_forms.h"
#include "doorlib/record_view.h"
#include "doorlib/utilities.h"
#include "platform/clock/clock.h"
#include "tests/doorlib/door_databases_fixture.h"
#include "tests/doorlib/door_processes.h"

namespace ormb::doorlib {
namespace {

using testing::DataFileHeader;
using testing::EmptyIndexRow;

class NetUsers : public testing::DoorDatabases {
protected:
    // Goes straight to AddRecAndKeys under the database lock, so a test can store names and pairs
    // without the checks of AddUser. The reference is an output that is not needed here.
    static void AddRecord(NetUserDatabase& users, const std::string& name, std::int32_t node) {
        NetUserRecord record{};
        record.name = name;
        record.node = node;
        std::int32_t reference = 0;
        Locked(users, [&] { users.AddRecAndKeys(reference, StoredBytes(record)); });
    }

    // Every record of VRNETUSR.DAT after the header, as name and node.
    std::vector<std::pair<std::string, std::int32_t>> Records() const {
        const std::string file = HostContent("BBS/DATA/VRNETUSR.DAT");
        std::vector<std::pair<std::string, std::int32_t>> records;
        // Record 0 of the file is the 30-byte header, so the data starts at offset 30. The bound
        // leaves out a last record that is not whole.
        for (std::size_t at = 30; at + 30 <= file.size(); at += 30) {
            const auto record = RecordFrom<NetUserRecord>(
                std::as_bytes(std::span(file.data() + at, 30)));
            // emplace_back takes its arguments by reference, so the number is copied out of the
            // record layout first. The unary plus on node in the tests below makes such a copy
            // too.
            const std::int32_t node = record.node;
            records.emplace_back(record.name.str(), node);
        }
        return records;
    }
};

TEST_F(NetUsers, ANewInstallationGetsAnEmptyDatabase) {
    InDoor([&] {
                  // Made where it is opened, whatever the current directory.
                  ASSERT_EQ(ChangeDirectory("C:\\OTHER"), 0);
                  auto users = NetUserDatabase::Init();
                  EXPECT_EQ(users->NodeCount(), 0);
                  EXPECT_TRUE(users->Nodes().empty());
                  EXPECT_EQ(CurrentDirectory(), "C:\\OTHER");
              });
    EXPECT_EQ(HostContent("BBS/DATA/VRNETUSR.DAT"), DataFileHeader(-1, 0, 0, 30, 1));
    EXPECT_EQ(HostContent("BBS/DATA/VRNETUSR.IX"), EmptyIndexRow(NetUserIndexKeys()));
}

// Nodes that meet a missing VRNETUSR at the same moment make it once between them: none makes it
// again over what another has added, nor opens it half made.
TEST_F(NetUsers, NodesMeetingAMissingDatabaseAtOnceMakeItOnce) {
    // Separate processes can only keep each other out of a file with region locks.
    config_.network_type = isam::kDosRegionLocks;
    WriteConfig();
    const std::vector<std::int32_t> numbers{1, 2, 3, 4, 5};
    // One run beforehand makes that file, so the rounds below compete for VRNETUSR alone.
    InDoor([] {});  // ALLUSERS, which every node opens
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // Removing a file that is not there is no error, so it does not matter which of the three
        // exist.
        for (const char* extension : {"DAT", "IX", "DIA"}) std::filesystem::remove(Host("BBS/DATA/VRNETUSR." + std::string(extension)));
        testing::DoorProcesses nodes;
        for (const std::int32_t node : numbers) {
            nodes.Start([this, &nodes, node] {
                ::setenv("QXNODEID", std::to_string(node).c_str(), 1);
                // Waiting for a lock held by another process needs time that really passes.
                clock::UseRealClock();
                return Door([&] {
                    // The door has started by now. Each node reports that it is ready and waits,
                    // so that the Init calls fall together and not the slower start-up.
                    nodes.Tell('R');
                    nodes.Await();
                    auto users = NetUserDatabase::Init();
                    AddRecord(*users, "*HUB" + std::to_string(node), node);
                });
            });
        }
        for (std::size_t n = 0; n < numbers.size(); ++n) ASSERT_EQ(nodes.Receive(), 'R');
        // Only after five reports are the five nodes let go at once.
        nodes.Say(static_cast<int>(numbers.size()));
        EXPECT_EQ(nodes.Finish(), std::vector<int>(numbers.size(), 0)) << LastLoggedError("BBS");
        // Five nodes add one record each. A node that made the files again over the others' work
        // would leave fewer than five.
        EXPECT_EQ(Records().size(), numbers.size());
    }
}

TEST_F(NetUsers, ARelativePathIsTakenFromTheStartDirectory) {
    config_.user_database_path = "DATA\\";
    WriteConfig();
    // A DATA directory below the current one gives a wrongly resolved path a place to succeed, so
    // the test can tell the two apart.
    std::filesystem::create_directories(Host("OTHER/DATA"));
    InDoor([&] {
                  ASSERT_EQ(ChangeDirectory("C:\\OTHER"), 0);
                  auto users = NetUserDatabase::Init();
                  AddRecord(*users, "*HUB", 5);
              });
    EXPECT_TRUE(std::filesystem::exists(Host("BBS/DATA/VRNETUSR.DAT")));
    EXPECT_FALSE(std::filesystem::exists(Host("OTHER/DATA/VRNETUSR.DAT")));
    EXPECT_EQ(Records(), (std::vector<std::pair<std::string, std::int32_t>>{{"*HUB", 5}}));
}

TEST_F(NetUsers, TheNodeEntriesMakeTheNodeTable) {
    InDoor([&] {
                  auto users = NetUserDatabase::Init();
                  AddRecord(*users, "*HUB", 5);
                  AddRecord(*users, "*ALPHA CENTRAL", -2);
                  AddRecord(*users, "JOHN SMITH", 5);
                  // The characters ) and + stand directly before and after * in ASCII. These two
                  // names therefore border the node entries in key order and catch a scan that
                  // starts too early or ends too late.
                  AddRecord(*users, ")BEFORE", 1);
                  AddRecord(*users, "+AFTER", 1);
              });
    InDoor([&] {
                  auto users = NetUserDatabase::Init();
                  ASSERT_EQ(users->NodeCount(), 2);
                  const auto& nodes = users->Nodes();
                  // The table is in key order, not in the order of adding. Names lose their
                  // asterisk and are padded to 24 characters: 13 + 11 here, 3 + 21 for HUB.
                  EXPECT_EQ(nodes[0].name, "ALPHA CENTRAL" + std::string(11, ' '));
                  EXPECT_EQ(+nodes[0].node, -2);
                  EXPECT_EQ(nodes[1].name, "HUB" + std::string(21, ' '));
                  EXPECT_EQ(+nodes[1].node, 5);
                  // The name is matched without regard to case, but the node number has to match
                  // as well.
                  EXPECT_TRUE(users->Find("*hub", 5));
                  EXPECT_FALSE(users->Find("*HUB", 6));
              });
}

// A node entry whose key stops before the node number (written by another program) is loaded
// with the bytes that are there, the missing ones read as 0.
TEST_F(NetUsers, ANodeKeyCutShortIsLoadedWithoutItsMissingBytes) {
    const std::string hub = NameKey("*HUB").str();
    InDoor([&] {
                  auto users = NetUserDatabase::Init();
                  // Only keys are added, no data records, so the table has to come from the index
                  // alone.
                  Locked(*users, [&] {
                      users->AddKey(1, 1, hub.substr(0, 1));
                      users->AddKey(1, 2, hub + LongToKey(7).str().substr(0, 2));
                  });
              });
    InDoor([&] {
                  auto users = NetUserDatabase::Init();
                  ASSERT_EQ(users->NodeCount(), 2);
                  const auto& nodes = users->Nodes();
                  EXPECT_EQ(nodes[0].name, "");
                  // LongToKey stores the number high byte first with its sign bit turned over, so
                  // 7 is 80h 00h 00h 07h. Four missing bytes read as 00000000h, which stands for
                  // the lowest number.
                  EXPECT_EQ(+nodes[0].node, INT32_MIN);
                  EXPECT_EQ(nodes[1].name, "HUB" + std::string(21, ' '));
                  EXPECT_EQ(+nodes[1].node, 0);  // 80h 00h, then two zero bytes
              });
}

TEST_F(NetUsers, AddingSkipsTheSysopListedPairsAndExcludedUsers) {
    struct Case {
        std::string name;
        std::int32_t node;
        bool by_alias;
    };
    const std::vector<Case> adds = {
        {"JOHN DOE", 1, false},     // the sysop
        {"John Doe", 1, false},     // not the sysop's text exactly
        {"MARY ANN LEE", 1, false}, {"MARY ANN LEE", 1, false}, {"MARY ANN LEE", 2, false},
        {"HIDDEN USER", 1, false},  // flag 800h
        {"THE SHADOW", 1, true},    // the alias of the hidden user
        {"NEW FACE", 3, false},     // not in the user database
    };
    InDoor([&] {
                  UserRecord hidden = NewUser("HIDDEN USER", "THE SHADOW");
                  // The flag keeps the user out whether AddUser is given the name or, with
                  // by_alias, the alias.
                  hidden.flags = kUserNotNetworked;
                  AddUser(hidden);
                  AddUser(NewUser("MARY ANN LEE"));
                  auto users = NetUserDatabase::Init();
                  for (const auto& a : adds) users->AddUser(a.name, a.node, a.by_alias);
              });
    // Of eight adds four are stored, in the order they were made. A pair counts as listed only if
    // name and node both agree, so MARY ANN LEE is stored for node 1 and again for node 2.
    EXPECT_EQ(Records(), (std::vector<std::pair<std::string, std::int32_t>>{
                             {"John Doe", 1}, {"MARY ANN LEE", 1}, {"MARY ANN LEE", 2},
                             {"NEW FACE", 3}}));
}

TEST_F(NetUsers, AnotherFormatIsRefused) {
    struct Case {
        std::string what;
        std::int32_t length;
        isam::IsamKeyDescr keys;
        std::uint16_t indexes;
    };
    // The accepted format has records of 30 bytes and one index with keys of 23. Each case departs
    // from it in one respect, so no check can hide behind another.
    const std::vector<Case> cases = {
        {"record length 32", 32, NetUserIndexKeys(), 1},
        {"key length 22", 30, IndexKeys({{22, 0}}), 1},
        {"two indexes", 30, IndexKeys({{23, 0}, {23, 0}}), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Door([&] {
                      isam::BTCreateFileBlock("C:\\BBS\\DATA\\VRNETUSR", c.length, c.indexes,
                                              c.keys);
                      NetUserDatabase::Init();
                  }),
                  1);
        EXPECT_EQ(LastLoggedError("BBS"),
                  "Invalid format of VRNETUSR.DAT - please use later version of this program!");
        // The file of the wrong format must be gone before the next case makes its own.
        Reinstall();
    }
}

}  // namespace
}  // namespace ormb::doorlib
