/*
 * Runs MessageDatabase and AddMessage inside simulated door sessions and checks both what the open
 * base reports and the bytes left in the host files. Most tests open a conference's base with
 * Init, add messages built by NewMessage, and read back the numbers, the status section, the
 * recipient's user record or the node counters. Failure cases check the door's exit code and the
 * last logged error. The final two tests run several nodes against one conference, releasing them
 * together so that creating the base and numbering messages really compete.
 */
#include "doorlib/message_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "doorlib/key_forms.h"
#include "doorlib/net_notice.h"
#include "doorlib/node_info.h"
#include "doorlib/record_view.h"
#include "doorlib/utilities.h"
#include "platform/clock/clock.h"
#include "platform/runtime/heap.h"
#include "tests/doorlib/door_databases_fixture.h"
#include "tests/doorlib/door_processes.h"
#include "tests/doorlib/net_shell_fake.h"

namespace ormb::doorlib {
namespace {

using testing::DataFileHeader;
using testing::EmptyIndexRow;

// The three counters as held in an open base or in its status section, so one literal such as {0,
// 5, 5} can be compared with both. The order is lowest, highest, count.
struct Status {
    std::uint16_t lowest, highest, count;
    bool operator==(const Status&) const = default;
};

// Lets a failed comparison print the counters readably, for example 0/5/5.
std::ostream& operator<<(std::ostream& out, const Status& s) {
    return out << s.lowest << "/" << s.highest << "/" << s.count;
}

// Adds message helpers to the door fixture. Those that take a base must run inside a door session
// with that base open; Counters reads the host file directly.
class MessageBase : public testing::DoorDatabases {
protected:
    // Builds a message that has not been numbered yet. The text gets a closing 0x1A that is
    // counted in text_length, so "8\r" gives 3, and the two together must fit message.text. The
    // recipient text starts as "OLD" so that a test can tell whether AddMessage replaced it,
    // cleared it or left it alone.
    static MessageRecord NewMessage(const std::string& to, const std::string& text = "Hello\r") {
        MessageRecord message{};
        message.from = "MARY ANN LEE";
        message.to = to;
        message.subject = "A SUBJECT";
        message.to_text = "OLD";
        std::string body = text + "\x1A";
        message.text_length = static_cast<std::uint16_t>(body.size());
        std::copy(body.begin(), body.end(), message.text);
        return message;
    }

    // The status section as stored, checked for its fixed bytes.
    static Status StoredStatus(MessageDatabase& base) {
        // The status section is record 1 of the data file, ahead of the messages. Reading it
        // through GetRec shows what was stored, which may differ from the counters in the open
        // object.
        MessageStatusRecord status{};
        base.GetRec(1, BufferOf(status));
        EXPECT_EQ(status.used, 12);
        EXPECT_EQ(status.next, 0);
        EXPECT_EQ(status.free_link, 0);
        return {status.lowest, status.highest, status.count};
    }

    // The message numbers in index 1, in order.
    static std::vector<std::uint16_t> Numbers(MessageDatabase& base) {
        std::vector<std::uint16_t> numbers;
        std::int32_t reference = 0;
        std::string key;
        // Resets the index position, so the walk starts at the lowest number wherever an earlier
        // search stopped.
        base.ClearKey(1);
        while (base.NextKey(1, reference, key)) numbers.push_back(KeyToWord(key));
        return numbers;
    }

    // Looks the message up by number in index 1 and reads it across its sections. The length read
    // must equal the length the message itself implies, which catches a chain of sections that is
    // cut short or runs on.
    static MessageRecord Read(MessageDatabase& base, std::uint16_t number) {
        MessageRecord message{};
        std::int32_t reference = 0;
        EXPECT_TRUE(base.FindKey(1, reference, WordToKey(number))) << number;
        std::uint16_t length = 0;
        base.GetVariableRecLen(reference, BufferOf(message), length);
        EXPECT_EQ(length, MessageLength(message));
        return message;
    }

    NodeInfoRecord Counters() const {
        NodeInfoRecord record;
        // The record is the first 238 bytes of the file. Taking them from the host shows only
        // counters that have actually been written out.
        const std::string bytes = HostContent("BBS/DATA/NODEINFO.DAT").substr(0, 238);
        std::copy(bytes.begin(), bytes.end(), record.bytes);
        return record;
    }
};

TEST_F(MessageBase, ANewBaseHoldsItsStatusSection) {
    InDoor([&] {
                  auto base = MessageDatabase::Init(1, true);
                  ASSERT_TRUE(base);
                  EXPECT_EQ(base->FileName(), "C:\\BBS\\MSGS\\MSG001.DAT");
                  EXPECT_EQ((Status{base->lowest_number, base->highest_number,
                                    base->message_count}),
                            (Status{0, 0, 0}));
                  EXPECT_EQ(LowestMessageNumber(*base), 0);
                  EXPECT_EQ(HighestMessageNumber(*base), 0);
              });
    // A 512-byte section holds 506 bytes of data and a six-byte trailer: two bytes for the length
    // used, low byte first, then four for the next section. The status section uses 12 bytes,
    // hence the value at offset 506.
    std::string status(512, '\0');
    status[506] = 12;
    EXPECT_EQ(HostContent("BBS/MSGS/MSG001.DAT"), DataFileHeader(-1, 0, 1, 512, 6) + status);
    EXPECT_EQ(HostContent("BBS/MSGS/MSG001.IX"), EmptyIndexRow(MessageIndexKeys()));

    // The first message: one section after the status section.
    MessageRecord message = NewMessage("ALL");
    InDoor([&] {
        auto base = MessageDatabase::Init(1, true);
        AddMessage(*base, message, 0);
    });
    // Taken after AddMessage because that call fills in the caller's message, including its
    // number; bytes taken earlier would not match the file.
    const auto stored = StoredBytes(message, MessageLength(message));
    std::string section(reinterpret_cast<const char*>(stored.data()), stored.size());
    // The unused rest of the data area is expected to be zero, up to where the trailer begins.
    section.resize(506, '\0');
    section += std::string("\xFE\x00\x00\x00\x00\x00", 6);  // 254 bytes, no next section
    // The header is record 0 and the status section record 1, so the first message lands in record
    // 2.
    EXPECT_EQ(RecordsOf("BBS/MSGS/MSG001.DAT", 512, 2), section);
    status[6] = 1;  // highest
    status[8] = 1;  // count
    // Only the section count in the header, now 2, and the two status counters have changed from
    // the empty base.
    EXPECT_EQ(RecordsOf("BBS/MSGS/MSG001.DAT", 512, 0, 2),
              DataFileHeader(-1, 0, 2, 512, 6) + status);
    EXPECT_EQ(+message.number, 1);
    EXPECT_EQ(+message.flags, 0);
}

// Adds eight messages one after another and checks index and counters after each. The conference
// keeps five messages, so the sixth and seventh additions each purge one first, while the eighth
// is added without purging and leaves six.
TEST_F(MessageBase, AddingNumbersMarksAndPurgesPastTheMaximum) {
    MakeFile("BBS/ATTACH/0000ABCD", "attached");
    struct Step {
        std::string what;
        std::string to;
        std::string text;
        std::uint16_t options;
        std::vector<std::uint16_t> numbers;  // in index 1 afterwards
        // The count is not lowered by a purge: after the sixth message it is 6, although index 1
        // holds only five numbers. The lowest number also stays 0 in the status section.
        Status status;
    };
    const std::uint16_t both = add_message::kCountInNodeInfo | add_message::kPurgeFirst;
    const std::vector<Step> steps = {
        {"mail", "JOHN SMITH", "Hello\r", both, {1}, {0, 1, 1}},
        {"longer than a section", "ALL", std::string(699, 'x') + "\r", both, {1, 2}, {0, 2, 2}},
        {"third", "ALL", "3\r", both, {1, 2, 3}, {0, 3, 3}},
        {"fourth", "ALL", "4\r", both, {1, 2, 3, 4}, {0, 4, 4}},
        {"up to the maximum", "ALL", "5\r", both, {1, 2, 3, 4, 5}, {0, 5, 5}},
        // Message 1 is kept; the oldest other one goes, with its attachment.
        {"past the maximum", "ALL", "6\r", both, {1, 3, 4, 5, 6}, {0, 6, 6}},
        {"again", "ALL", "7\r", both, {1, 4, 5, 6, 7}, {0, 7, 7}},
        {"without purging", "ALL", "8\r", add_message::kCountInNodeInfo, {1, 4, 5, 6, 7, 8},
         {0, 8, 8}},
    };
    InDoor([&] {
                  UserRecord smith = NewUser("JOHN SMITH");
                  const std::int32_t smith_ref = AddUser(smith);
                  auto base = MessageDatabase::Init(1, true);
                  ASSERT_TRUE(base);
                  for (std::size_t i = 0; i < steps.size(); ++i) {
                      const Step& s = steps[i];
                      SCOPED_TRACE(s.what);
                      MessageRecord message = NewMessage(s.to, s.text);
                      // Message 2 carries the attachment because it is the first one the purge
                      // will take, message 1 being marked as kept.
                      if (i == 1) message.attachment = "0000ABCD";
                      AddMessage(*base, message, s.options);
                      EXPECT_EQ(+message.number, i + 1);
                      EXPECT_EQ(Numbers(*base), s.numbers);
                      EXPECT_EQ(StoredStatus(*base), s.status);
                      EXPECT_EQ((Status{base->lowest_number, base->highest_number,
                                        base->message_count}),
                                s.status);
                      if (i == 0) {
                          // Kept from the purge from now on.
                          message.flags |= message_flag::kKept;
                          Locked(*base, [&] {
                              // Rewrites the stored message with the added flag. This happens
                              // under the base's lock, as do the SaveStatus calls in other tests.
                              base->PutMessage(0, StoredBytes(message, MessageLength(message)));
                          });
                      }
                  }
                  const MessageRecord first = Read(*base, 1);
                  // The personal flag came from AddMessage, which found the recipient among the
                  // users; the kept flag is the one stored by the loop above.
                  EXPECT_EQ(+first.flags, message_flag::kPersonal | message_flag::kKept);
                  EXPECT_EQ(first.to_text, "[JOHN SMI]");
                  const MessageRecord eighth = Read(*base, 8);
                  EXPECT_EQ(+eighth.flags, 0);
                  // ALL matches no user, so the "OLD" that NewMessage put there has been cleared
                  // and not merely left.
                  EXPECT_EQ(eighth.to_text, "");
                  // The digit, the carriage return and the closing 0x1A.
                  EXPECT_EQ(+eighth.text_length, 3);
                  EXPECT_EQ(std::string(reinterpret_cast<const char*>(eighth.text), 3), "8\r\x1A");
                  EXPECT_EQ(base->UsedKeys(5), 1);  // the mail to John Smith
                  // Only the word of the conference written to gets the mark; conference 0 in the
                  // same user record stays untouched.
                  EXPECT_EQ(ReadUser(smith_ref).conference[1].flags,
                            conference_flag::kMailWaiting);
                  EXPECT_EQ(ReadUser(smith_ref).conference[0].flags, 0);
                  // The status section still says 0 for the lowest number, so this answer of 1
                  // cannot be that stored field passed on.
                  EXPECT_EQ(LowestMessageNumber(*base), 1);
                  EXPECT_EQ(HighestMessageNumber(*base), 8);
              });
    EXPECT_FALSE(std::filesystem::exists(Host("BBS/ATTACH/0000ABCD")));
    const NodeInfoRecord counters = Counters();
    // Eight were added and messages 2 and 3 were purged. The running total drops with a purge,
    // while the number added does not.
    EXPECT_EQ(+counters.system.total_messages, 8 - 2);
    EXPECT_EQ(+counters.system.messages_added, 8);
}

// The 80 lines come to 1270 bytes: ten of 15 bytes and seventy of 16. The assertion on the length
// makes sure the message needs more than two sections, so a middle section must be linked
// correctly as well.
TEST_F(MessageBase, ALongMessageComesBackWhole) {
    std::string text;
    for (int line = 0; line < 80; ++line) text += "Line " + std::to_string(line) + " of text\r";
    InDoor([&] {
                  auto base = MessageDatabase::Init(0, true);
                  MessageRecord message = NewMessage("ALL", text);
                  AddMessage(*base, message, 0);
                  ASSERT_GT(MessageLength(message), 2 * kMessageSectionLength);
                  const MessageRecord back = Read(*base, 1);
                  const auto stored = StoredBytes(message, MessageLength(message));
                  const auto read = StoredBytes(back, MessageLength(back));
                  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), read.begin(), read.end()));
              });
}

// Covers three outcomes for the recipient text: a user found gives the first eight letters of the
// name in brackets, an unknown name clears it, and a user with kNoUserText leaves "OLD" in place
// but still gets the mail mark. Conference 2 matches aliases, so there the real name finds nobody.
TEST_F(MessageBase, TheRecipientGetsTheMarkAndGivesItsText) {
    struct Case {
        std::string what;
        std::string to;
        std::uint16_t conference;
        std::uint16_t smith_flags;  // John Smith's word for the conference afterwards
        std::string to_text;
    };
    const std::vector<Case> cases = {
        {"by name", "JOHN SMITH", 0, conference_flag::kMailWaiting, "[JOHN SMI]"},
        {"by name in lower case", "john smith", 0, conference_flag::kMailWaiting, "[JOHN SMI]"},
        {"by a two-word alias", "THE DUDE", 2, conference_flag::kMailWaiting, "[JOHN SMI]"},
        {"a name where aliases count", "JOHN SMITH", 2, 0, ""},
        {"nobody", "NOBODY", 0, 0, ""},
        {"without the text", "JOHN SMITH", 1,
         conference_flag::kNoUserText | conference_flag::kMailWaiting, "OLD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InDoor([&] {
                      UserRecord smith = NewUser("JOHN SMITH", "THE DUDE");
                      // Set for conference 1 alone, so only the last case is affected by it.
                      smith.conference[1].flags = conference_flag::kNoUserText;
                      const std::int32_t reference = AddUser(smith);
                      auto base = MessageDatabase::Init(c.conference, true);
                      MessageRecord message = NewMessage(c.to);
                      AddMessage(*base, message, 0);
                      EXPECT_EQ(ReadUser(reference).conference[c.conference].flags,
                                c.smith_flags);
                      EXPECT_EQ(message.to_text, c.to_text);
                      EXPECT_EQ(Read(*base, 1).to_text, c.to_text);
                  });
        // Each case expects its message to be number 1 and John Smith to be unmarked, so nothing
        // may carry over from the case before.
        Reinstall();
    }
}

TEST_F(MessageBase, ANumberAlreadyTakenIsPassedOver) {
    InDoor([&] {
                  auto base = MessageDatabase::Init(0, true);
                  for (int i = 0; i < 3; ++i) {
                      MessageRecord message = NewMessage("ALL");
                      AddMessage(*base, message, 0);
                  }
                  // Counters behind the index, as after an interrupted renumbering.
                  base->highest_number = 1;
                  // Stores the lowered counter, so the file as well as the open object says 1
                  // while the index already holds 1, 2 and 3.
                  Locked(*base, [&] { base->SaveStatus(); });
                  MessageRecord message = NewMessage("ALL", "kept\r");
                  AddMessage(*base, message, 0);
                  // Counting on from 1 gives 2 and then 3, both taken in the index, so 4 is the
                  // first free number. The count simply goes from 3 to 4.
                  EXPECT_EQ(+message.number, 4);
                  EXPECT_EQ(Numbers(*base), (std::vector<std::uint16_t>{1, 2, 3, 4}));
                  EXPECT_EQ(StoredStatus(*base), (Status{0, 4, 4}));
                  EXPECT_EQ(+Read(*base, 4).text_length, 6);
              });
}

// Each case must end the door with exit code 1 and log its own message. The damage is done before
// the base is opened for the test: a counter at the 16-bit limit, an index with a different key
// length, or a data file too short to be one.
TEST_F(MessageBase, BasesThatCannotServeEndTheProgram) {
    struct Case {
        std::string what;
        std::function<void()> prepare;  // in the door, before the base is opened
        std::uint16_t conference;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"numbers exhausted",
         [] {
             // This base is closed when the lambda ends, so the test body opens it afresh and
             // meets 65535 as read from the file.
             auto base = MessageDatabase::Init(0, true);
             base->highest_number = 65535;
             Locked(*base, [&] { base->SaveStatus(); });
         },
         0, "Maximum message number exceeded 65535 in C:\\BBS\\MSGS\\MSG000.DAT"},
        {"an older base",
         [] {
             isam::IsamKeyDescr keys = MessageIndexKeys();
             keys[3].key_length = 20;
             isam::BTCreateFileBlock("C:\\BBS\\MSGS\\MSG000", 512, 6, keys);
         },
         0, "Please run DEVODEVO 3.5 to upgrade your databases before using this program"},
        {"a base that will not open", [this] { MakeFile("BBS/MSGS/MSG002.DAT", "short"); }, 2,
         "Could not open conference 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Door([&] {
                      c.prepare();
                      auto base = MessageDatabase::Init(c.conference, true);
                      MessageRecord message = NewMessage("ALL");
                      AddMessage(*base, message, 0);
                  }),
                  1);
        EXPECT_EQ(LastLoggedError("BBS"), c.message);
        Reinstall();
    }
}

TEST_F(MessageBase, NoRoomForTheRecipientsRecordEndsTheProgram) {
    std::int32_t taken = 0;
    EXPECT_EQ(Door([&] {
                  auto base = MessageDatabase::Init(0, true);
                  // Leaves one byte less than a UserRecord needs. It is measured after Init, so
                  // that the memory used by opening the base is already accounted for.
                  taken = rt::MaxAvail() - static_cast<std::int32_t>(sizeof(UserRecord)) + 1;
                  ASSERT_TRUE(rt::HeapReserve(taken));
                  MessageRecord message = NewMessage("ALL");
                  AddMessage(*base, message, 0);
              }),
              1);
    // Released out here because the door ends inside AddMessage, and nothing after that call in
    // the session would run.
    rt::HeapRelease(taken);
    EXPECT_EQ(LastLoggedError("BBS"), "Insufficient memory to continue");
}

// The same short file ends the program when the base is required; with false, Init answers a null
// pointer instead. The session first moves to another directory, so a change left behind by either
// a failed or a successful Init would show.
TEST_F(MessageBase, ABaseNotRequiredFailsQuietly) {
    MakeFile("BBS/MSGS/MSG002.DAT", "short");
    InDoor([&] {
                  ASSERT_EQ(ChangeDirectory("C:\\OTHER"), 0);
                  EXPECT_EQ(MessageDatabase::Init(2, false), nullptr);
                  EXPECT_EQ(CurrentDirectory(), "C:\\OTHER");
                  // A base that opens leaves the current directory as it was too.
                  EXPECT_NE(MessageDatabase::Init(0, false), nullptr);
                  EXPECT_EQ(CurrentDirectory(), "C:\\OTHER");
              });
    // Passing false does not stop Init from creating a missing base; it only changes how failure
    // is handled.
    EXPECT_TRUE(std::filesystem::exists(Host("BBS/MSGS/MSG000.DAT")));
}

// One network request is expected when the recipient has a login name, a shell is present and the
// writer is somebody else. Having no caller loaded counts as somebody else.
TEST_F(MessageBase, TheRecipientIsToldOverTheNetworkUnlessWritingToHimself) {
    struct Case {
        std::string what;
        bool shell;
        std::string current_user;  // empty: none loaded
        std::string login;
        bool notice;
    };
    const std::vector<Case> cases = {
        {"another caller writes", true, "MARY ANN LEE", "JSMITH", true},
        {"no caller loaded", true, "", "JSMITH", true},
        {"writing to himself", true, "JOHN SMITH", "JSMITH", false},
        {"no login name", true, "", "", false},
        {"no shell", false, "", "JSMITH", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one case and is set up before the door starts, since InitNetNoticeUnit runs
        // inside the session. In the case without a shell there are no requests to count, so it
        // shows just that adding still succeeds.
        std::optional<testing::FakeNetShell> shell;
        if (c.shell) {
            shell.emplace();
            shell->connections["JSMITH"] = {3};
        }
        InDoor([&] {
                      InitNetNoticeUnit();
                      UserRecord smith = NewUser("JOHN SMITH");
                      smith.net_login = c.login;
                      AddUser(smith);
                      // The record is copied in either way, so with an empty name this flag alone
                      // tells that no caller is loaded.
                      CurrentUserLoaded = !c.current_user.empty();
                      UserRecord current = NewUser(c.current_user);
                      std::memcpy(CurrentUser.data(), &current, sizeof current);
                      auto base = MessageDatabase::Init(0, true);
                      MessageRecord message = NewMessage("JOHN SMITH");
                      AddMessage(*base, message, 0);
                      CurrentUserLoaded = false;
                  });
        if (shell) {
            EXPECT_EQ(shell->RequestsOf(0xE1).size(), c.notice ? 1u : 0u);
        }
        // This global, like CurrentUserLoaded above, would otherwise carry its value into the next
        // case.
        NetPresent = false;
        Reinstall();
    }
}

TEST_F(MessageBase, AttachmentFilesGetNewNames) {
    InDoor([&] {
                  const std::string first = NewAttachmentFile("C:\\BBS\\ATTACH");
                  // The directory may be given with or without a closing backslash; both must
                  // yield a single separator before the name. The file from the first call exists
                  // by now, empty, so the second call has to choose another name.
                  const std::string second = NewAttachmentFile("C:\\BBS\\ATTACH\\");
                  EXPECT_NE(first, second);
                  for (const auto& name : {first, second}) {
                      EXPECT_EQ(name.rfind("C:\\BBS\\ATTACH\\", 0), 0u) << name;
                      EXPECT_EQ(FileSizeOf(name), 0) << name;
                  }
              });
    EXPECT_EQ(Door([] { NewAttachmentFile("C:\\NO\\SUCH"); }), 1);
    EXPECT_EQ(LastLoggedError("BBS"), "Error creating message attachment file");
}

// Nodes that meet the conference's missing base at the same moment make it once between them:
// none opens it half made or makes it again over another's messages.
TEST_F(MessageBase, NodesMeetingAMissingBaseAtOnceMakeItOnce) {
    // The nodes share the files, so locking must be switched on, and the configuration written,
    // before any of them starts.
    config_.network_type = isam::kDosRegionLocks;
    WriteConfig();
    const std::vector<std::string> names{"1", "2", "3", "4", "5"};
    InDoor([] {});  // ALLUSERS, which every node opens
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // Each round needs the base missing again. Removing a file that does not exist is no error
        // here, so it does not matter which of the three are present.
        for (const char* extension : {"DAT", "IX", "DIA"}) std::filesystem::remove(Host("BBS/MSGS/MSG000." + std::string(extension)));
        testing::DoorProcesses nodes;
        for (const std::string& node : names) {
            nodes.Start([this, &nodes, node] {
                ::setenv("QXNODEID", node.c_str(), 1);
                clock::UseRealClock();
                return Door([&] {
                    // Each node reports that it is ready and then waits, so that slow starters do
                    // not miss the race. Init comes after the wait because creating the base is
                    // what must collide.
                    nodes.Tell('R');
                    nodes.Await();
                    auto base = MessageDatabase::Init(0, true);
                    MessageRecord message = NewMessage("ALL", "node " + node);
                    AddMessage(*base, message, 0);
                });
            });
        }
        // Only when all five have reported are they released, with one signal for each.
        for (std::size_t n = 0; n < names.size(); ++n) ASSERT_EQ(nodes.Receive(), 'R');
        nodes.Say(static_cast<int>(names.size()));
        EXPECT_EQ(nodes.Finish(), std::vector<int>(names.size(), 0)) << LastLoggedError("BBS");
        const int count = static_cast<int>(names.size());
        InDoor([&] {
                      auto base = MessageDatabase::Init(0, true);
                      // A base made again over another node's would have lost that node's message,
                      // and the counters would fall short of {0, 5, 5}.
                      EXPECT_EQ(StoredStatus(*base), (Status{0, static_cast<std::uint16_t>(count), static_cast<std::uint16_t>(count)}));
                      EXPECT_EQ(Numbers(*base).size(), names.size());
                  });
    }
}

// Two nodes add to one conference at once, each under the base's file block lock.
TEST_F(MessageBase, TwoNodesAddingAtOnceNumberEveryMessageOnce) {
    constexpr int kEach = 40;
    // The base is made beforehand, so the nodes compete only over adding messages and not over
    // creating the file.
    InDoor([] { EXPECT_TRUE(MessageDatabase::Init(0, true)); });
    config_.network_type = isam::kDosRegionLocks;
    WriteConfig();
    testing::DoorProcesses nodes;
    for (const char* node : {"3", "4"}) {
        nodes.Start([this, &nodes, node] {
            ::setenv("QXNODEID", node, 1);
            // Lock retries wait for the other node in real time.
            clock::UseRealClock();
            return Door([&] {
                auto base = MessageDatabase::Init(0, true);
                nodes.Tell('R');
                nodes.Await();
                for (int i = 0; i < kEach; ++i) {
                    MessageRecord message =
                        NewMessage("ALL", "node " + std::string(node) + " " + std::to_string(i));
                    // Counting in the node information makes the nodes share a second file as
                    // well. Without the purge option all 80 messages remain for the checks below.
                    AddMessage(*base, message, add_message::kCountInNodeInfo);
                }
            });
        });
    }
    ASSERT_EQ(nodes.Receive(), 'R');
    ASSERT_EQ(nodes.Receive(), 'R');
    nodes.Say(2);
    EXPECT_EQ(nodes.Finish(), (std::vector<int>{0, 0}));

    // Both nodes have finished, so the results can be read by a single user without locking.
    config_.network_type = isam::kSingleUser;
    WriteConfig();
    InDoor([&] {
                  auto base = MessageDatabase::Init(0, true);
                  std::vector<std::uint16_t> expected(2 * kEach);
                  for (std::size_t i = 0; i < expected.size(); ++i) {
                      expected[i] = static_cast<std::uint16_t>(i + 1);
                  }
                  // Numbers 1 to 80 with no gap and no repeat: neither node used a number the
                  // other had taken.
                  EXPECT_EQ(Numbers(*base), expected);
                  std::set<std::string> texts;
                  for (std::uint16_t n : expected) {
                      const MessageRecord message = Read(*base, n);
                      texts.emplace(reinterpret_cast<const char*>(message.text),
                                    std::size_t{message.text_length});
                  }
                  // Every text names its node and its turn, so 80 different texts show that no
                  // message was overwritten or stored twice.
                  EXPECT_EQ(texts.size(), expected.size());
                  EXPECT_EQ(StoredStatus(*base), (Status{0, 2 * kEach, 2 * kEach}));
              });
    // An update lost between the nodes would leave these totals below 80 even if the base itself
    // were correct.
    EXPECT_EQ(+Counters().system.total_messages, 2 * kEach);
    EXPECT_EQ(+Counters().system.messages_added, 2 * kEach);
}

}  // namespace
}  // namespace ormb::doorlib
