/*
 * Drives the net notice unit against a fake shell and compares the raw request bytes it sends.
 * InitNetNoticeUnit sets NetPresent from the logged-in object, the look-ups ask the shell for the
 * connections of a name, and SendNetNotice turns the connections it finds into one broadcast. The
 * requests compared here begin with a word, low byte first, that counts the bytes after it.
 */
#include "doorlib/net_notice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/doorlib/net_shell_fake.h"

namespace ormb::doorlib {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Chars(const std::string& text) { return {text.begin(), text.end()}; }

TEST(NetNotice, WithoutAShellNoObjectIsLoggedIn) {
    EXPECT_FALSE(NetShellPresent());
    InitNetNoticeUnit();
    EXPECT_FALSE(NetPresent);
    EXPECT_EQ(ServerMaxConnections(), 0);
    EXPECT_EQ(FindUserConnection(1, 255, "JSMITH"), 0);
}

TEST(NetNotice, TheShellIsPresentForALoggedInObject) {
    struct Case {
        std::uint32_t object;
        bool present;
    };
    for (const Case c : {Case{1, true}, Case{0x12345678, true}, Case{0, false},
                         Case{0xFFFFFFFF, false}}) {
        testing::FakeNetShell shell;
        shell.object = c.object;
        InitNetNoticeUnit();
        EXPECT_EQ(NetPresent, c.present) << c.object;
        EXPECT_EQ(shell.RequestsOf(0xE3, 0x46), (std::vector<Bytes>{{1, 0, 0x46}}));
    }
    // NetPresent is a global that outlives the fake shells, so it is put back for the tests that
    // follow.
    NetPresent = false;
}

TEST(NetNotice, ANoticeGoesToEveryConnectionOfTheUser) {
    testing::FakeNetShell shell;
    shell.max_connections = 4;
    // Connection 9 lies above max_connections, 4, and is left out. The broadcast names 2 before 4,
    // the order of the look-ups and not of this list.
    shell.connections["JSMITH"] = {4, 2, 9};
    SendNetNotice("jsmith", "You have mail waiting in Ormbrin!");
    EXPECT_EQ(shell.RequestsOf(0xE3, 0x11), (std::vector<Bytes>{{1, 0, 0x11}}));
    // One look-up per connection number, the name upper case in 47 characters.
    Bytes name = Chars("JSMITH");
    name.resize(47, 0);
    // 51 counts what follows the length word: sub-function 1, type 2, name length 1 and name 47.
    const Bytes lookup = Concat({{51, 0, 0x15, 0x00, 0x01, 6}, name});
    EXPECT_EQ(shell.RequestsOf(0xE3, 0x15), std::vector<Bytes>(4, lookup));
    const std::string message = "You have mail waiting in Ormbrin!";
    const auto length = static_cast<std::uint8_t>(message.size());
    // The text has 33 characters, so the first byte is 2 + 33 + 3 = 38: two connection numbers,
    // three single bytes (zero, connection count, text length) and the text.
    EXPECT_EQ(shell.RequestsOf(0xE1), (std::vector<Bytes>{Concat(
                                          {{static_cast<std::uint8_t>(2 + length + 3), 0, 0x00, 2,
                                            2, 4, length},
                                           Chars(message)})}));
}

TEST(NetNotice, NoBroadcastWithoutAConnection) {
    testing::FakeNetShell shell;
    shell.connections["JSMITH"] = {7};  // beyond the server's connections
    SendNetNotice("JSMITH", "text");
    EXPECT_EQ(shell.RequestsOf(0xE3, 0x15).size(), 4u);
    EXPECT_TRUE(shell.RequestsOf(0xE1).empty());
}

TEST(NetNotice, TheConnectionCountIsBoundedByTheReply) {
    testing::FakeNetShell shell;
    shell.connections["X"] = Bytes(100, 3);
    ConnectionList list;
    // A stale number beyond the 100 returned ones shows that the rest of the list is cleared.
    list.numbers[200] = 9;
    GetObjectConnections("X", 1, list);
    EXPECT_EQ(list.count, 100);
    EXPECT_EQ(list.numbers[99], 3);
    EXPECT_EQ(list.numbers[100], 0);
    EXPECT_EQ(list.numbers[200], 0);
    // The lower-case name still finds "X". A search that starts at 4 passes over connection 3 and
    // gives 0.
    EXPECT_EQ(FindUserConnection(3, 3, "x"), 3);
    EXPECT_EQ(FindUserConnection(4, 255, "x"), 0);
}

}  // namespace
}  // namespace ormb::doorlib
