/*
 * Runs QXRENUM against message bases and a user database on a test drive, then compares console,
 * log, messages and last-read pointers with what a renumber must leave. The parameterised tests
 * run once in place and once with -Q and expect the same result from both. The others cover
 * command line texts, fatal errors, the progress window, log lines, leftover journals and the
 * replacement of a base by its TEMP copy, partly by calling those pieces directly. Files are
 * arranged before a run, and copies for comparison are taken after the last arrangement, because
 * that also changes the bytes.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "renum/command_line.h"
#include "renum/journal.h"
#include "renum/message_base.h"
#include "renum/progress_screen.h"
#include "renum/renum_log.h"
#include "tests/renum/renum_fixture.h"

namespace ormb::renum {
namespace {

using testing::Message;
using testing::Stored;

const std::string kBanner = "QXRENUM Version 3.50";
// The empty string is the blank console line before the note. Tests expect this pair whenever
// something was logged but the run still went to its end.
const std::vector<std::string> kErrorNote = {
    "", "Errors occurred during renumber, see QXRENUM.LOG for details."};

// Builds a whole expected console: the banner, then `first`, then `then`. Lines({}) is therefore a
// run that printed nothing but its banner.
std::vector<std::string> Lines(std::vector<std::string> first,
                               const std::vector<std::string>& then = {}) {
    first.insert(first.begin(), kBanner);
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// This is the program's own text, so tests using it check when the usage appears. Its wording is
// spelled out only in the test that reads standard output.
std::vector<std::string> Usage() { return UsageLines(); }

// Ten lines of 21 characters and fifty of 22 make 1,310 characters, more than two sections of 512
// bytes, so a message with this text has to be followed over several sections.
std::string LongText() {
    std::string text;
    for (int line = 0; line < 60; ++line) text += "Line " + std::to_string(line) + " of a long one\r";
    return text;
}

class Qxrenum : public testing::RenumDrive, public ::testing::WithParamInterface<bool> {
protected:
    // -Q when the case runs in quick mode.
    std::vector<std::string> Args(std::vector<std::string> args) const {
        // The switch goes in front, so each test lists only its conferences and serves both modes.
        if (GetParam()) args.insert(args.begin(), "-Q");
        return args;
    }
};

class RenumProgram : public testing::RenumDrive {};

INSTANTIATE_TEST_SUITE_P(Modes, Qxrenum, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Quick" : "InPlace"; });

TEST_P(Qxrenum, RenumbersMessagesRepliesStatusAndLastRead) {
    using namespace doorlib::message_flag;
    // The replies cover the cases of the map: 7 has no message and falls back to 5, 10 is there
    // itself, 65535 lies past the end and becomes the last message, and 25 is a deleted message
    // that falls back to 20. The deleted numbers take no new number.
    MakeBase(3,
             {{5, 0, kPersonal, "To you\r", "JOHN DOE"},
              {10, 7, kListed, LongText()},
              {20, 10, kPersonal | kReceived, "Seen\r", "JOHN DOE"},
              {31, 65535, kListed},
              {40, 25}},
             12, {{8}, {25}, {33}});
    MakeUsers(3, {12, 25, 3, 0, 5, 40, 65535});
    const Result result = Run(Args({"3"}));
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.console, Lines({}));
    EXPECT_FALSE(std::filesystem::exists(Host("QXRENUM.LOG")));
    // A finished quick run has moved its TEMP files into the base's place and removed the backups
    // and the base's old .DIA file.
    if (GetParam()) {
        for (const char* left : {"MSG/TEMP.DAT", "MSG/TEMP.IX", "MSG/MSG003.DA$", "MSG/MSG003.IX$",
                                 "MSG/MSG003.DIA"}) {
            EXPECT_FALSE(std::filesystem::exists(Host(left))) << left;
        }
    }

    // Each entry has the new number, the new reply number, the subject and the text. Subjects keep
    // the old number, which shows which message moved where: old 31 is now 4, and its reply to
    // 65535 points to 5.
    const std::vector<Stored> expected = {
        {1, 0, "SUBJECT 5", "To you\r\x1A"},
        {2, 1, "SUBJECT 10", LongText() + "\x1A"},
        {3, 2, "SUBJECT 20", "Seen\r\x1A"},
        {4, 5, "SUBJECT 31", "Hello\r\x1A"},
        {5, 3, "SUBJECT 40", "Hello\r\x1A"},
    };
    doorlib::MessageStatusRecord status{};
    EXPECT_EQ(Messages(3, &status), expected);
    EXPECT_EQ(status.free_link, 0);
    EXPECT_EQ(status.lowest, 1);
    EXPECT_EQ(status.highest, 5);
    EXPECT_EQ(status.count, 3);  // two of the five are in index 6
    EXPECT_EQ(status.renumbered, 2);
    EXPECT_EQ(status.reserved[0], 0x5A);
    EXPECT_EQ(status.used, 12);
    EXPECT_EQ(status.next, 0);

    // With messages 5, 10, 20, 31 and 40 now 1 to 5, a pointer of 12 becomes 2, 25 becomes 3, and
    // 3 becomes 0 because no message is that low. 65535 goes to the last message, 5.
    EXPECT_EQ(LastRead(3), (std::vector<std::uint16_t>{2, 3, 0, 0, 1, 5, 5}));
    // Conference 4 was not chosen and keeps its words, which are those of conference 3 plus 1000
    // in 16 bits: 65535 wraps round to 999.
    EXPECT_EQ(LastRead(4), (std::vector<std::uint16_t>{1012, 1025, 1003, 1000, 1005, 1040, 999}));
    // Only the last-read word of a user may change, so the flags beside it and the profile must
    // come through the rewrite.
    for (const auto& user : Users()) {
        EXPECT_EQ(user.conference[3].flags, 0x0201);
        EXPECT_EQ(user.profile.str(), "NEWUSER");
    }
}

TEST_P(Qxrenum, RenumbersEveryChosenActiveConference) {
    MakeBase(1, {{2}, {4}});
    MakeBase(2, {{7}});
    MakeBase(5, {{3}, {9}});
    MakeUsers(1, {4, 3});
    // Being named on the command line is not enough: the active set in the configuration also
    // decides. Conference 2 keeps message 7 and its users' words 1004 and 1003, although the range
    // 1-2 includes it.
    config_.active_conferences.Set(2, false);  // chosen but not in use
    WriteConfig();
    const Result result = Run(Args({"1-2", "5"}));
    EXPECT_EQ(result.console, Lines({}));
    EXPECT_EQ(Messages(1), (std::vector<Stored>{{1, 0, "SUBJECT 2", "Hello\r\x1A"},
                                                {2, 0, "SUBJECT 4", "Hello\r\x1A"}}));
    EXPECT_EQ(Messages(2), (std::vector<Stored>{{7, 0, "SUBJECT 7", "Hello\r\x1A"}}));
    EXPECT_EQ(Messages(5), (std::vector<Stored>{{1, 0, "SUBJECT 3", "Hello\r\x1A"},
                                                {2, 0, "SUBJECT 9", "Hello\r\x1A"}}));
    EXPECT_EQ(LastRead(1), (std::vector<std::uint16_t>{2, 1}));
    EXPECT_EQ(LastRead(2), (std::vector<std::uint16_t>{1004, 1003}));
    // These words were 0 before the run, and 0 stays 0 because no message of the conference is at
    // or below it.
    EXPECT_EQ(LastRead(5), (std::vector<std::uint16_t>{0, 0}));
    EXPECT_FALSE(std::filesystem::exists(Host("QXRENUM.LOG")));
}

// Messages 1 to 3 already have the numbers they would get, and an empty base has none to change.
// The users are skipped too: the pointer 9, past the last message, is not pulled down to 3, as the
// byte comparison of the user files shows.
TEST_P(Qxrenum, LeavesNumberedAndEmptyBasesAndTheirUsersAlone) {
    MakeBase(1, {{1}, {2}, {3}});
    MakeBase(2, {});
    MakeUsers(1, {9, 2});
    const std::vector<std::string> files = {HostBase(1, ".DAT"), HostBase(1, ".IX"),
                                            HostBase(2, ".DAT"), HostBase(2, ".IX"),
                                            "DATA/ALLUSERS.DAT", "DATA/ALLUSERS.IX"};
    std::vector<std::string> before;
    for (const auto& f : files) before.push_back(HostContent(f));
    EXPECT_EQ(Run(Args({"1-2"})).console, Lines({}));
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(HostContent(files[i]), before[i]) << files[i];
}

TEST_P(Qxrenum, AnUnreadableMessageLeavesTheBaseAndUsersAsTheyWere) {
    MakeBase(4, {{3}, {6}, {9}});
    WithEngine([&] {
        isam::IsamFileBlock* base = nullptr;
        isam::BTOpenFileBlock(base, BaseName(4), false, false, false, false);
        // The key puts a message 7 between 6 and 9 in index 1, but its record 5000 does not exist.
        // The run therefore meets it after a good message, and must find it before it has written
        // anything.
        isam::BTAddKey(base, 1, 5000, doorlib::WordToKey(7));  // no such record
        ASSERT_TRUE(isam::IsamOK);
    });
    MakeUsers(4, {6, 9});
    // Taken after the key was added, since that changed the index file.
    const std::string data = HostContent(HostBase(4, ".DAT"));
    const std::string index = HostContent(HostBase(4, ".IX"));
    const Result result = Run(Args({"4"}));
    EXPECT_EQ(result.console, Lines({}, kErrorNote));
    EXPECT_EQ(Log(), "12/19 14:05 - Unable to read message 7 of conference 4\r\n");
    EXPECT_EQ(HostContent(HostBase(4, ".DAT")), data);
    EXPECT_EQ(HostContent(HostBase(4, ".IX")), index);
    EXPECT_EQ(LastRead(4), (std::vector<std::uint16_t>{6, 9}));
}

// An index 1 that fails part of the way through its walk is no end of the messages: the
// conference is logged and left as it is, with its users' pointers.
TEST_P(Qxrenum, ABaseWhoseIndexFailsIsLeftAlone) {
    // With 3,000 messages the index has many pages, so cutting it to three fifths lets the walk
    // begin and fail later. All the numbers are even, so a renumber would be seen in the data.
    std::vector<Message> messages;
    for (std::uint16_t n = 1; n <= 3000; ++n) messages.push_back({static_cast<std::uint16_t>(2 * n)});
    MakeBase(3, messages);
    MakeUsers(3, {10, 6000});
    const std::string index = HostContent(HostBase(3, ".IX"));
    MakeFile(HostBase(3, ".IX"), index.substr(0, index.size() * 3 / 5));
    const std::string data = HostContent(HostBase(3, ".DAT"));
    EXPECT_EQ(Run(Args({"3"})).console, Lines({}, kErrorNote));
    EXPECT_TRUE(std::regex_match(Log(), std::regex("12/19 14:05 - Error 10[0-9]{3} reading conference 3 "
                                                   "message database\r\n")))
        << Log();
    EXPECT_TRUE(HostContent(HostBase(3, ".DAT")) == data);
    EXPECT_TRUE(HostContent(HostBase(3, ".IX")) == index.substr(0, index.size() * 3 / 5));
    EXPECT_EQ(LastRead(3), (std::vector<std::uint16_t>{10, 6000}));
}

// An index whose numbers do not rise (its first two keys swapped) is as damaged as one cut
// short: the base and its users are left alone.
TEST_P(Qxrenum, ABaseWhoseIndexIsOutOfOrderIsLeftAlone) {
    MakeBase(3, {{4}, {8}, {12}});
    MakeUsers(3, {8});
    std::string index = HostContent(HostBase(3, ".IX"));
    // Index 1's root page, a leaf of items of 11 bytes (record, child, key of 2 bytes) after the
    // 6 bytes of its count and leftmost child, in rows of 8,840 bytes.
    const auto root = static_cast<unsigned char>(index[16]);
    // Six bytes lead to the first item and nine more to its key, past the record, the child and
    // one byte before the key. For a root page of 1 that is 8840 + 6 + 9 = 8855.
    const std::size_t first_key = root * 8840 + 6 + 9;
    // Swaps three bytes of each item, the one before the key and the two of the key, and leaves
    // the record numbers where they are. The walk then meets 8 before 4.
    for (std::size_t b = 0; b < 3; ++b) std::swap(index[first_key + b - 1], index[first_key + 11 + b - 1]);
    MakeFile(HostBase(3, ".IX"), index);
    const std::string data = HostContent(HostBase(3, ".DAT"));
    EXPECT_EQ(Run(Args({"3"})).console, Lines({}, kErrorNote));
    EXPECT_EQ(Log(), "12/19 14:05 - Error 10010 reading conference 3 message database\r\n");
    EXPECT_TRUE(HostContent(HostBase(3, ".DAT")) == data);
    EXPECT_TRUE(HostContent(HostBase(3, ".IX")) == index);
    EXPECT_EQ(LastRead(3), (std::vector<std::uint16_t>{8}));
}

// A users' index that fails part of the way through its walk ends the run before any user is
// changed, so that none is left with a word of the old numbers beside others with new ones.
TEST_P(Qxrenum, AUsersIndexThatFailsEndsTheRunBeforeAnyUserChanges) {
    MakeBase(3, {{4}, {8}});
    std::vector<std::uint16_t> words;
    // The words alternate between 4 and 8, which a renumber would turn into 1 and 2, so a single
    // changed user shows in the comparison.
    for (std::uint16_t n = 0; n < 3000; ++n) words.push_back(n % 2 ? 8 : 4);
    MakeUsers(3, words);
    const std::vector<std::uint16_t> before = LastRead(3);
    const std::string index = HostContent("DATA/ALLUSERS.IX");
    MakeFile("DATA/ALLUSERS.IX", index.substr(0, index.size() * 3 / 5));
    const Result result = Run(Args({"3"}));
    // Two lines, the banner and the error, and no note about the log: this failure ends the run
    // instead of passing over a conference.
    ASSERT_EQ(result.console.size(), 2u);
    EXPECT_EQ(result.console[0], kBanner);
    EXPECT_TRUE(std::regex_match(result.console[1], std::regex("Error 10[0-9]{3} reading user database\\.")))
        << result.console[1];
    // The whole index goes back first, so that the pointers are read through an undamaged user
    // database.
    MakeFile("DATA/ALLUSERS.IX", index);
    EXPECT_EQ(LastRead(3), before);
}

// The messages are renumbered even though the users cannot follow: their records end before
// conference 6, so there is no word to write. The lack is logged and the user file stays the same
// to the byte.
TEST_P(Qxrenum, UserRecordsWithoutTheConferenceAreNotWritten) {
    MakeBase(6, {{4}, {8}});
    MakeUsers(6, {8, 4}, 6);  // records for conferences 0-5 only
    const std::string users = HostContent("DATA/ALLUSERS.DAT");
    EXPECT_EQ(Run(Args({"6"})).console, Lines({}, kErrorNote));
    EXPECT_EQ(Log(), "12/19 14:05 - User database has no last-read pointers for conference 6\r\n");
    EXPECT_EQ(HostContent("DATA/ALLUSERS.DAT"), users);
    EXPECT_EQ(Messages(6), (std::vector<Stored>{{1, 0, "SUBJECT 4", "Hello\r\x1A"},
                                                {2, 0, "SUBJECT 8", "Hello\r\x1A"}}));
}

TEST_P(Qxrenum, AnUnreadableUserKeepsHisPointerAndTheOthersMove) {
    MakeBase(7, {{4}, {8}});
    MakeUsers(7, {8, 4, 9});
    WithEngine([&] {
        isam::IsamFileBlock* users = nullptr;
        isam::BTOpenFileBlock(users, "C:\\DATA\\ALLUSERS", false, false, false, false);
        // The key leads to a record that does not exist. One bad entry must not stop the users'
        // step: the three real users still go from 8, 4 and 9 to 2, 1 and 2.
        isam::BTAddKey(users, 1, 5000, doorlib::LastNameFirstKey("AAA GHOST"));  // no such record
        ASSERT_TRUE(isam::IsamOK);
    });
    EXPECT_EQ(Run(Args({"7"})).console, Lines({}, kErrorNote));
    EXPECT_EQ(Log(), "12/19 14:05 - Unable to read user record 5000\r\n");
    EXPECT_EQ(LastRead(7), (std::vector<std::uint16_t>{2, 1, 2}));
}

TEST_F(RenumProgram, QuickModeKeepsTheBaseWhenTheCopyCannotTakeItsPlace) {
    MakeBase(3, {{5, 0}, {10, 5}});
    MakeUsers(3, {10});
    // The index is replaced before the data file, so when a directory of the backup's name blocks
    // the data file, the new index is already in place and has to be taken out again. A new index
    // over old data would lead to the wrong records.
    std::filesystem::create_directories(Host("MSG/MSG003.DA$"));  // the data file cannot move aside
    const std::string data = HostContent(HostBase(3, ".DAT"));
    const std::string index = HostContent(HostBase(3, ".IX"));
    EXPECT_EQ(Run({"-Q", "3"}).console, Lines({}, kErrorNote));
    EXPECT_EQ(Log(), "12/19 14:05 - WARNING: Unable to rename temporary message file.\r\n");
    EXPECT_EQ(HostContent(HostBase(3, ".DAT")), data);
    EXPECT_EQ(HostContent(HostBase(3, ".IX")), index);
    EXPECT_FALSE(std::filesystem::exists(Host("MSG/MSG003.IX$")));
    EXPECT_TRUE(std::filesystem::exists(Host("MSG/TEMP.DAT")));
    // The pointers must keep the old numbers as long as the base does.
    EXPECT_EQ(LastRead(3), (std::vector<std::uint16_t>{10}));
}

TEST_F(RenumProgram, CommandLineTexts) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> console;
    };
    // An invalid option prints its own line between the banner and the usage, upper-cased as the
    // parser returns it. A help switch ends the matter even with a conference beside it.
    const std::vector<Case> cases = {
        {{}, Lines(Usage())},
        {{"-Q"}, Lines(Usage())},
        {{"/?", "3"}, Lines(Usage())},
        {{"5-3"}, Lines({"5-3 is an invalid option."}, Usage())},
        {{"1000"}, Lines({"1000 is an invalid option."}, Usage())},
        {{"/x"}, Lines({"/X is an invalid option."}, Usage())},
    };
    // Message 5 would become 1 if any of these command lines started a renumber, so the unchanged
    // data file proves that none did.
    MakeBase(3, {{5}});
    const std::string data = HostContent(HostBase(3, ".DAT"));
    for (const Case& c : cases) {
        const Result result = Run(c.args);
        EXPECT_EQ(result.code, 0) << ::testing::PrintToString(c.args);
        EXPECT_EQ(result.console, c.console) << ::testing::PrintToString(c.args);
    }
    EXPECT_EQ(HostContent(HostBase(3, ".DAT")), data);
    EXPECT_FALSE(std::filesystem::exists(Host("QXRENUM.LOG")));
}

TEST_F(RenumProgram, ConferenceErrorsAreLoggedAndTheRunGoesOn) {
    // A log from an earlier run is added to, not started afresh, so this line must still come
    // first.
    MakeFile("QXRENUM.LOG", "earlier line\r\n");
    MakeBase(9, {{2}});
    MakeUsers(9, {2});
    const Result result = Run({"8-9"});  // conference 8 has no base
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.console, Lines({}, kErrorNote));
    EXPECT_TRUE(std::regex_match(
        Log(), std::regex("earlier line\r\n12/19 14:05 - Error [0-9]+ opening conference 8 "
                          "message database\r\n")))
        << Log();
    EXPECT_EQ(LastRead(9), (std::vector<std::uint16_t>{1}));

    struct Case {
        std::string confdesc;
        std::string line;
    };
    // The first field only selects the case: empty makes a file of 600 zero bytes, which opens but
    // is too short to read, and "-" leaves the file out so that opening it fails.
    for (const Case& c : {Case{"", "Unable to read CONFDESC.DAT"}, Case{"-", "Unable to open CONFDESC.DAT"}}) {
        std::filesystem::remove(Host("QXRENUM.LOG"));
        std::filesystem::remove(Host("CONFDESC.DAT"));
        if (c.confdesc.empty()) MakeFile("CONFDESC.DAT", std::string(600, '\0'));
        EXPECT_EQ(Run({"9"}).console, Lines({}, kErrorNote)) << c.line;
        EXPECT_EQ(Log(), "12/19 14:05 - " + c.line + "\r\n");
    }
}

// MAKEORMB.DAT and CONFDESC.DAT are only read: left read-only (by a backup, say) they still are.
TEST_F(RenumProgram, ReadOnlyConfigurationFilesAreRead) {
    MakeBase(3, {{5}, {10}});
    MakeUsers(3, {10});
    for (const char* file : {"MAKEORMB.DAT", "CONFDESC.DAT"}) {
        std::filesystem::permissions(Host(file), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
    }
    EXPECT_EQ(Run({"3"}).console, Lines({}));
    EXPECT_FALSE(std::filesystem::exists(Host("QXRENUM.LOG")));
    EXPECT_EQ(LastRead(3), (std::vector<std::uint16_t>{2}));
}

// A journal that is not whole (or of another conference) leaves the base and its users alone;
// one left in the users' step gives them their new words and goes, the base untouched.
TEST_F(RenumProgram, LeftoverJournals) {
    const std::vector<Stored> before = {{5, 0, "SUBJECT 5", "Hello\r\x1A"},
                                        {10, 0, "SUBJECT 10", "Hello\r\x1A"}};
    // A well-formed journal, but for conference 4. Written under the name of conference 3's base,
    // it must be refused just like junk.
    Journal other{4, {{5, 0, 2}}, {}, false};
    const std::string name = "C:\\MSG\\MSG003";
    // The empty string stands for the journal of the other conference. Both are reported in the
    // same words and stay on the disk, and neither base nor users are touched.
    for (const std::string& journal : {std::string("junk"), std::string()}) {
        MakeBase(3, {{5}, {10}});
        MakeUsers(3, {10, 5});
        std::filesystem::remove(Host("QXRENUM.LOG"));
        if (journal.empty()) {
            ASSERT_EQ(WriteJournal(name, other), dos::kOk);
        } else {
            MakeFile("MSG/MSG003.RNJ", journal);
        }
        EXPECT_EQ(Run({"3"}).console, Lines({}, kErrorNote));
        EXPECT_EQ(Log(), "12/19 14:05 - Unable to read C:\\MSG\\MSG003.RNJ\r\n");
        EXPECT_EQ(Messages(3), before);
        EXPECT_EQ(LastRead(3), (std::vector<std::uint16_t>{10, 5}));
        EXPECT_TRUE(std::filesystem::exists(Host("MSG/MSG003.RNJ")));
    }
    std::filesystem::remove(Host("QXRENUM.LOG"));
    // This journal holds no messages, two users' new words and the mark of the users' step. The
    // base still has messages 5 and 10 afterwards, which shows that the run finished the journal
    // only and did not start a new renumber.
    ASSERT_EQ(WriteJournal(name, Journal{3, {}, {{1, 2}, {2, 1}}, true}), dos::kOk);
    EXPECT_EQ(Run({"3"}).console, Lines({}));
    EXPECT_EQ(LastRead(3), (std::vector<std::uint16_t>{2, 1}));
    EXPECT_EQ(Messages(3), before);
    EXPECT_FALSE(std::filesystem::exists(Host("MSG/MSG003.RNJ")));
    EXPECT_FALSE(std::filesystem::exists(Host("QXRENUM.LOG")));
}

TEST_F(RenumProgram, FatalErrorsEndTheRunWithCodeZero) {
    struct Case {
        std::string name;
        std::int32_t heap;  // 0: the fixture's budget
        std::function<void()> arrange;
        std::string message;
    };
    // These are the sizes of the allocations in the order the program makes them. Each budget
    // covers the earlier ones and falls one byte short of the next: "section" gets 126 + 512 - 1 =
    // 637 bytes, enough for the set but not for the buffer. "pages" covers both tables and leaves
    // 10,000 bytes, too few for the page stack.
    constexpr std::int32_t kSet = 126, kSection = 512, kTable = 131072;
    const std::vector<Case> cases = {
        {"bitset", kSet - 1, {}, "Unable to allocate conference bitset."},
        {"section", kSet + kSection - 1, {}, "Insufficient memory for record buffer."},
        {"old", kSet + kSection + kTable - 1, {}, "Unable to allocate old message indexes."},
        {"new", kSet + kSection + 2 * kTable - 1, {}, "Unable to allocate new message indexes."},
        {"pages", kSet + kSection + 2 * kTable + 10000, {}, "Insufficient memory for pagestack."},
        {"no config", 0, [this] { std::filesystem::remove(Host("MAKEORMB.DAT")); },
         "Unable to open MAKEORMB.DAT."},
        {"short config", 0, [this] { MakeFile("MAKEORMB.DAT", std::string(5378, '\0')); },
         "Unable to read MAKEORMB.DAT."},
        {"no users", 0, [this] { MakeBase(2, {{4}}); }, "Unable to open user database."},
    };
    for (const Case& c : cases) {
        // Every case gets a fresh drive, because some remove or shorten files. The framework calls
        // SetUp and TearDown around the whole test as well, so both must bear being called twice
        // in a row.
        SetUp();
        if (c.arrange) c.arrange();
        rt::SetHeapBudget(c.heap ? c.heap : 1 << 20);
        const Result result = Run({"2"});
        EXPECT_EQ(result.code, 0) << c.name;
        EXPECT_EQ(result.console, Lines({c.message})) << c.name;
        TearDown();
    }
}

TEST_F(RenumProgram, TheWindowShowsTheConferenceAndIsGoneAfterwards) {
    MakeBase(2, {{4}, {6}});
    MakeUsers(2, {6});
    video::ResetForTests();
    {
        // The block ends the screen's life before the last checks, because its destructor is what
        // takes the window away.
        ProgressScreen screen;
        screen.DrawLabels();
        screen.ShowConference(2, "CONFERENCE 2");
        screen.ShowOldHigh(6);
        screen.ShowNewHigh(2);
        EXPECT_EQ(video::ReadText(15, 3, 43), "Conference: 002 - CONFERENCE 2             ");
        EXPECT_EQ(video::ReadText(9, 4, 20), "Old high message: 6 ");
        EXPECT_EQ(video::ReadText(9, 5, 20), "New high message: 2 ");
        EXPECT_EQ(video::ReadText(9, 8, 18), "Message database: ");
        EXPECT_EQ(video::ReadText(12, 9, 15), "User database: ");
        EXPECT_EQ(video::ReadText(19, 11, 8), "Status: ");
        EXPECT_EQ(video::ReadText(67, 8, 3), " 0%");
        EXPECT_EQ(video::GetCell(8, 2).attr, 0x1F);
        // A shorter number leaves nothing of a longer one.
        screen.ShowOldHigh(65535);
        screen.ShowOldHigh(120);
        screen.ShowNewHigh(7);
        EXPECT_EQ(video::ReadText(9, 4, 26), "Old high message: 120     ");
        EXPECT_EQ(video::ReadText(9, 5, 26), "New high message: 7       ");
        // Drawing the labels again must also clear the five digits, or the 3 would be followed by
        // the rest of 44444.
        screen.ShowOldHigh(44444);
        screen.DrawLabels();
        screen.ShowOldHigh(3);
        EXPECT_EQ(video::ReadText(9, 4, 26), "Old high message: 3       ");
        struct Case {
            std::size_t done, total;
            int cells;
            std::string percent;  // empty: none written
        };
        // Filled cells are rounded down and percentages to the nearest: 2 of 3 gives 26.67, so 26
        // cells, but 67%. 1 of 50 is 0.8 of a cell, so the bar does not change and no percentage
        // is written either.
        for (const Case& c : {Case{0, 3, 0, ""}, Case{1, 50, 0, ""}, Case{1, 3, 13, " 33%"},
                              Case{2, 3, 26, " 67%"}, Case{3, 3, 40, "100%"}}) {
            screen.DrawLabels();
            screen.ShowProgress(kMessageBarRow, c.done, c.total);
            for (int i = 0; i < 40; ++i) {
                const video::Cell cell = video::GetCell(27 + i, kMessageBarRow);
                EXPECT_EQ(cell.ch, i < c.cells ? 178 : 176) << c.done << "/" << c.total << " " << i;
                EXPECT_EQ(cell.attr, i < c.cells ? 0x1E : 0x1F);
                EXPECT_EQ(video::GetCell(27 + i, kUserBarRow).ch, 176);
            }
            // The empty bar's " 0%" stands at column 67 until a percentage replaces it.
            EXPECT_EQ(video::ReadText(67, kMessageBarRow, 5),
                      c.percent.empty() ? " 0%  " : " " + c.percent);
        }
        // Each bar is drawn when what it shows changes: the other bar's state and the state
        // before the labels were drawn again do not count.
        const auto full = [](int row) {
            for (int i = 0; i < 40; ++i) {
                if (video::GetCell(27 + i, row).ch != 178) return false;
            }
            return video::ReadText(68, row, 4) == "100%";
        };
        // The message bar was just drawn full, and the user bar now reaches the same 40 cells. If
        // the screen remembered one state for both rows, it would take this bar as drawn already
        // and leave it empty.
        screen.ShowProgress(kUserBarRow, 3, 3);
        EXPECT_TRUE(full(kUserBarRow));
        screen.DrawLabels();
        screen.ShowProgress(kMessageBarRow, 5, 5);
        screen.ShowProgress(kUserBarRow, 1, 1);
        EXPECT_TRUE(full(kMessageBarRow));
        EXPECT_TRUE(full(kUserBarRow));
    }
    EXPECT_EQ(ScreenLines(), std::vector<std::string>{});
    EXPECT_EQ(Run({"2"}).console, Lines({}));
}

// The dos calls of a replacement, for the index and then the data file: look for the TEMP file
// and the base's, delete the backup, rename the base's file aside, put the TEMP file in.
TEST_F(RenumProgram, AFailedReplacementPutsTheBaseBack) {
    struct Case {
        // Counted from 1 over the calls listed above; 0 lets them all succeed. Calls 1 to 5 belong
        // to the index and 6 to 10 to the data file, so only the two renames of each file, 4, 5, 9
        // and 10, stop the replacement.
        int failing_call;
        bool replaced;
        std::string warning;
    };
    const std::string index_warning = "WARNING: Unable to rename temporary message index.";
    const std::string file_warning = "WARNING: Unable to rename temporary message file.";
    const std::vector<Case> cases = {
        {0, true, ""},           {1, true, ""},           {2, true, ""},
        {3, true, ""},           {4, false, index_warning}, {5, false, index_warning},
        {6, true, ""},           {7, true, ""},           {8, true, ""},
        {9, false, file_warning}, {10, false, file_warning},
    };
    for (const Case& c : cases) {
        // Each file's content names its origin, so the checks can tell whether the base ended up
        // with its own files or with those of TEMP.
        for (const char* e : {".DAT", ".IX", ".DIA"}) MakeFile(std::string("MSG/MSG001") + e, std::string("old") + e);
        for (const char* e : {".DAT", ".IX", ".DIA"}) MakeFile(std::string("MSG/TEMP") + e, std::string("new") + e);
        std::filesystem::remove(Host("QXRENUM.LOG"));
        RenumLog log;
        dos::InjectFailure(c.failing_call, dos::kAccessDenied);
        EXPECT_EQ(ReplaceBase(log, "C:\\MSG\\TEMP", "C:\\MSG\\MSG001"), c.replaced) << c.failing_call;
        dos::InjectFailure(0, 0);
        // Data and index must come from the same side. When call 9 or 10 fails, the new index is
        // already in, and it has to give way to the old one again.
        const std::string from = c.replaced ? "new" : "old";
        EXPECT_EQ(HostContent("MSG/MSG001.DAT"), from + ".DAT") << c.failing_call;
        EXPECT_EQ(HostContent("MSG/MSG001.IX"), from + ".IX") << c.failing_call;
        // The base's .DIA file goes only with a completed replacement, and the one beside TEMP is
        // never moved in.
        EXPECT_EQ(std::filesystem::exists(Host("MSG/MSG001.DIA")), !c.replaced) << c.failing_call;
        EXPECT_EQ(HostContent("MSG/TEMP.DIA"), "new.DIA");
        for (const char* backup : {"MSG/MSG001.DA$", "MSG/MSG001.IX$"}) {
            EXPECT_FALSE(std::filesystem::exists(Host(backup))) << c.failing_call << backup;
        }
        EXPECT_EQ(log.AnythingLogged(), !c.warning.empty());
        EXPECT_EQ(Log(), c.warning.empty() ? "" : "12/19 14:05 - " + c.warning + "\r\n") << c.failing_call;
    }
}

// A replacement cut short after any of its steps is finished by a second one.
TEST_F(RenumProgram, AReplacementCutShortIsFinishedByTheNext) {
    // The steps of a complete replacement in order; an empty second name means that the file is
    // deleted. The backups go last, after both new files are in place.
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"MSG/MSG001.IX", "MSG/MSG001.IX$"}, {"MSG/TEMP.IX", "MSG/MSG001.IX"},
        {"MSG/MSG001.DAT", "MSG/MSG001.DA$"}, {"MSG/TEMP.DAT", "MSG/MSG001.DAT"},
        {"MSG/MSG001.DIA", ""}, {"MSG/MSG001.IX$", ""}, {"MSG/MSG001.DA$", ""},
    };
    // Both ends count: 0 is a replacement not yet begun, and 7 one with nothing left to do, which
    // must still succeed. After 3 steps the base has no data file at all, only its backup and the
    // waiting TEMP.DAT, and the second call must put that one in.
    for (std::size_t done = 0; done <= steps.size(); ++done) {
        for (const char* e : {".DAT", ".IX", ".DIA"}) MakeFile(std::string("MSG/MSG001") + e, std::string("old") + e);
        for (const char* e : {".DAT", ".IX", ".DIA"}) MakeFile(std::string("MSG/TEMP") + e, std::string("new") + e);
        for (std::size_t i = 0; i < done; ++i) {
            if (steps[i].second.empty()) {
                std::filesystem::remove(Host(steps[i].first));
            } else {
                std::filesystem::rename(Host(steps[i].first), Host(steps[i].second));
            }
        }
        RenumLog log;
        EXPECT_TRUE(ReplaceBase(log, "C:\\MSG\\TEMP", "C:\\MSG\\MSG001")) << done;
        EXPECT_EQ(HostContent("MSG/MSG001.DAT"), "new.DAT") << done;
        EXPECT_EQ(HostContent("MSG/MSG001.IX"), "new.IX") << done;
        for (const char* gone : {"MSG/MSG001.DIA", "MSG/MSG001.DA$", "MSG/MSG001.IX$", "MSG/TEMP.DAT", "MSG/TEMP.IX"}) {
            EXPECT_FALSE(std::filesystem::exists(Host(gone))) << done << gone;
        }
        EXPECT_FALSE(log.AnythingLogged()) << done;
    }
}

// Without a terminal (a batch file, output sent to a file) what QXRENUM writes on the console
// reaches standard output: the usage text, a fatal message.
TEST_F(RenumProgram, WithoutATerminalTheConsoleLinesGoToStandardOutput) {
    const std::string output = Host("OUT.TXT").string();
    const std::string usage = kBanner + "\n\nUsage: QXRENUM [options] [conference]\n\n" +
                              "  -A      Renumber all conferences\n" +
                              "  -Q      Quick (large disk space) renumber\n" + "  -?      Display help\n";
    // Help and a fatal error both end with code 0, so a batch file cannot tell them from a good
    // run by the exit code.
    EXPECT_EQ(Wait(Spawn({"-?"}, output)), 0);
    EXPECT_EQ(HostContent("OUT.TXT"), usage);
    std::filesystem::remove(Host("MAKEORMB.DAT"));
    EXPECT_EQ(Wait(Spawn({"3"}, output)), 0);
    EXPECT_EQ(HostContent("OUT.TXT"), kBanner + "\nUnable to open MAKEORMB.DAT.\n");
}

// TEMP that a quick renumber cut short left for its base's place is not made again by another
// base's work: that base is passed over, with a log line, until the first is finished.
TEST_F(RenumProgram, TempLeftForAnotherBaseIsKept) {
    MakeBase(3, {{5}, {10}});
    MakeBase(4, {{1}});
    MakeUsers(3, {10});
    for (const char* e : {".DAT", ".IX"}) MakeFile(std::string("MSG/TEMP") + e, std::string("copy of 4") + e);
    // The last mark says that TEMP is the finished copy waiting for conference 4's place. Without
    // this journal nothing would tie the TEMP files to that base.
    ASSERT_EQ(WriteJournal("C:\\MSG\\MSG004", Journal{4, {}, {}, true, true}), dos::kOk);
    const std::string base = HostContent(HostBase(3, ".DAT")) + HostContent(HostBase(3, ".IX"));
    // Both modes have to hold back, since in-place work also makes a TEMP of its own and would
    // overwrite the only finished copy.
    for (const bool quick : {false, true}) {
        std::filesystem::remove(Host("QXRENUM.LOG"));
        EXPECT_EQ(Run(quick ? std::vector<std::string>{"-Q", "3"} : std::vector<std::string>{"3"}).console,
                  Lines({}, kErrorNote));
        EXPECT_EQ(Log(), "12/19 14:05 - TEMP waits for conference 4, conference 3 passed over\r\n");
        EXPECT_TRUE(HostContent(HostBase(3, ".DAT")) + HostContent(HostBase(3, ".IX")) == base);
        EXPECT_EQ(HostContent("MSG/TEMP.IX"), "copy of 4.IX");
        EXPECT_EQ(LastRead(3), (std::vector<std::uint16_t>{10}));
    }
    // Finishing conference 4 moves the copy in, which frees the name TEMP. Only then can
    // conference 3 be renumbered, and its pointer 10 becomes 2.
    EXPECT_EQ(Run({"4"}).console, Lines({}));
    EXPECT_EQ(HostContent(HostBase(4, ".DAT")), "copy of 4.DAT");
    EXPECT_FALSE(std::filesystem::exists(Host("MSG/TEMP.IX")));
    std::filesystem::remove(Host("QXRENUM.LOG"));
    EXPECT_EQ(Run({"3"}).console, Lines({}));
    EXPECT_EQ(LastRead(3), (std::vector<std::uint16_t>{2}));
}

TEST_F(RenumProgram, LogLinesCarryDateAndTime) {
    EXPECT_EQ(LogLine("Unable to open CONFDESC.DAT"), "12/19 14:05 - Unable to open CONFDESC.DAT");
    // The line leaves out year and seconds, and the minute is cut off, not rounded: 03:04:59.99
    // still gives 03:04.
    ASSERT_TRUE(clock::UseVirtualClock("2027-01-02 03:04:59.99"));
    EXPECT_EQ(LogLine("x"), "01/02 03:04 - x");
}

}  // namespace
}  // namespace ormb::renum
