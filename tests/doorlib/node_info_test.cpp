/*
 * Reads and changes NODEINFO.DAT through the node-information routines and compares the resulting
 * texts, bytes and messages. The file is a row of 238-byte records: record 0 describes the system
 * and record n describes node n. A change follows the order lock, read, modify, write, unlock,
 * because a record read before the lock could overwrite what another node has just stored. The
 * last test spreads that sequence over several processes.
 */
#include "doorlib/node_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "doorlib/door_data.h"
#include "tests/doorlib/door_processes.h"
#include "tests/doorlib/installation_fixture.h"

namespace ormb::doorlib {
namespace {

using NodeInfo = testing::Installation;

TEST_F(NodeInfo, StatusTexts) {
    // Five records make four nodes, since record 0 is not a node.
    std::vector<NodeInfoRecord> records(5);
    records[1].node.state = kNodeWaiting;
    records[2].node.state = kNodeNotAvailable;
    records[3].node.state = kNodeCallerOnLine;
    records[3].node.caller_name = "JOHN DOE";
    records[3].node.caller_city = "DALLAS";
    // A state without a text of its own gives an empty string.
    records[4].node.state = 2;
    WriteRecords("BBS/DATA/NODEINFO.DAT", records);
    ::setenv("QXNODEID", "1", 1);
    const std::vector<std::string> expected = {
        "", "Waiting for calls.", "Not available.", "JOHN DOE from DALLAS", "", ""};
    std::vector<std::string> texts;
    EXPECT_EQ(RunDoor("C:\\BBS", false, false,
                      [&] {
                          // Runs from 0 to 5, one number past either end of the nodes 1 to 4. Both
                          // of these give an empty text and no error.
                          for (std::uint16_t n = 0; n <= NodeCount + 1; ++n) {
                              texts.push_back(NodeStatusText(n));
                          }
                      }),
              0);
    EXPECT_EQ(texts, expected);
}

TEST_F(NodeInfo, EditionByNodeCount) {
    struct Case {
        std::uint16_t nodes;
        std::string release;
    };
    // Exactly 1 and exactly 250 nodes have their own suffix, and the other counts tried share MM.
    // 251 shows that 250 is not a lower bound.
    const std::vector<Case> cases = {
        {1, "3.50MS"}, {250, "3.50MP"}, {10, "3.50MM"}, {2, "3.50MM"}, {251, "3.50MM"}};
    ::setenv("QXNODEID", "1", 1);
    for (const auto& c : cases) {
        WriteNodes(c.nodes);
        std::string release;
        EXPECT_EQ(RunDoor("C:\\BBS", false, false, [&] { release = NodeEditionSuffix(); }), 0);
        EXPECT_EQ(release, c.release) << c.nodes;
    }
}

TEST_F(NodeInfo, AChangeTouchesOnlyItsRecord) {
    const std::string before = HostContent("BBS/DATA/NODEINFO.DAT");
    EXPECT_EQ(RunDoor("C:\\BBS", false, false,
                      [] {
                          // The engine is started before the first record lock.
                          InitOrmbrinEngine(40000);
                          NodeInfoRecord record;
                          LockNodeInfo(2);
                          ReadNodeInfo(2, record);
                          record.node.flags |= kNodeDropToDos;
                          WriteNodeInfo(2, record);
                          UnlockNodeInfo(2);
                          LockNodeInfo(0);
                          ReadNodeInfo(0, record);
                          record.system.total_messages += 1;
                          WriteNodeInfo(0, record);
                          UnlockNodeInfo(0);
                      }),
              0);
    std::string after = HostContent("BBS/DATA/NODEINFO.DAT");
    ASSERT_EQ(after.size(), before.size());
    std::string expected = before;
    // Record 2 starts at 2 * 238 = 476, and its changed flag byte is 143 further on, at 619.
    // Offset 51 is the low byte of the message total in record 0, which goes from 0 to 1.
    expected[2 * 238 + 143] = '\x01';
    expected[51] = '\x01';
    EXPECT_EQ(after, expected);
}

TEST_F(NodeInfo, FailedTransfersEndTheProgram) {
    ExpectFatalErrors({
        {"a node past the end",
         [] {
             NodeInfoRecord record;
             // The records end at kNodes, so this read finds nothing to transfer.
             ReadNodeInfo(kNodes + 1, record);
         },
         "Disk read error: Error reading NODEINFO.DAT"},
        {"a refused write",
         [] {
             NodeInfoRecord record;
             // The first DOS call of WriteNodeInfo still succeeds and the second one is refused.
             dos::InjectFailure(2, dos::kAccessDenied);
             WriteNodeInfo(3, record);
         },
         "File access denied: Error writing NODEINFO.DAT"},
    });
    // Clears the injected failure so that it cannot reach a later test.
    dos::InjectFailure(0, 0);
}

TEST_F(NodeInfo, NodesLockTheirRecordsAgainstEachOther) {
    config_.network_type = isam::kDosRegionLocks;
    // The configuration is written before the first process starts, as each process reads it for
    // itself.
    WriteConfig();
    // Node 2 holds the lock of its record until the test lets it go on, then changes it.
    testing::DoorProcesses holding;
    holding.Start([&holding] {
        return RunDoor("C:\\BBS", false, false, [&] {
            InitOrmbrinEngine(40000);
            LockNodeInfo(2);
            holding.Tell('L');
            // Keeps the record locked until the test calls Finish on this group.
            holding.AwaitEnd();
            NodeInfoRecord record;
            ReadNodeInfo(2, record);
            record.node.flags |= kNodeDropToDos;
            WriteNodeInfo(2, record);
            UnlockNodeInfo(2);
        });
    });
    ASSERT_EQ(holding.Receive(), 'L');

    // Another node locks its own record, then tries record 2.
    auto contender = [](testing::DoorProcesses& group, const char* node) {
        return [&group, node] {
            ::setenv("QXNODEID", node, 1);
            return RunDoor("C:\\BBS", false, false, [&] {
                InitOrmbrinEngine(40000);
                // Locking its own record first proves that a lock covers one record and not the
                // whole file.
                LockNodeInfo(static_cast<std::uint16_t>(std::stoi(node)));
                group.Tell('O');
                LockNodeInfo(2);
                group.Tell('T');
                UnlockNodeInfo(2);
            });
        };
    };
    testing::DoorProcesses contending;
    contending.Start(contender(contending, "3"));
    EXPECT_EQ(contending.Receive(), 'O');  // its own record beside the held one
    // The lock on record 2 is refused while the first node holds it, and this ends the program
    // with 1 before it can report T. This group must finish before the holding one is let go.
    EXPECT_EQ(contending.Finish(), (std::vector<int>{1}));
    EXPECT_EQ(LastLoggedError("BBS"), "Error locking NODEINFO.DAT");
    EXPECT_EQ(holding.Finish(), (std::vector<int>{0}));

    testing::DoorProcesses later;
    later.Start(contender(later, "4"));
    EXPECT_EQ(later.Receive(), 'O');
    EXPECT_EQ(later.Receive(), 'T');
    EXPECT_EQ(later.Finish(), (std::vector<int>{0}));
    // The holder's change was written after the contender had failed and is still there after the
    // later node has come and gone.
    EXPECT_EQ(HostContent("BBS/DATA/NODEINFO.DAT")[2 * 238 + 143], '\x01');
}

}  // namespace
}  // namespace ormb::doorlib
