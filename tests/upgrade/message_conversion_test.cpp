/*
 * Checks the conversion of old message files, of releases 1 and 2, into one new message base per
 * conference. A test writes old files under OLD, as raw record bytes for release 1 or through the
 * isam library for release 2, and then runs the conversion inside Run. Convert reads the new bases
 * back as raw bytes, which the tests compare at literal offsets. Tests that expect the program to
 * end call the conversion themselves, because Convert drops the exit code of Run. The release 2
 * files are built in a Run of their own, before the one that converts.
 */
#include "upgrade/message_conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "doorlib/key_forms.h"
#include "doorlib/message_record.h"
#include "doorlib/var_records.h"
#include "isam/isam.h"
#include "platform/clock/dates.h"
#include "tests/upgrade/conversion_fixture.h"
#include "tests/upgrade/legacy_record.h"
#include "upgrade/database_engine.h"
#include "upgrade/old_files.h"

namespace ormb::upgrade {
namespace {

using testing::LegacyRec;
using testing::StrAt;
using testing::WordAt;

struct Base {
    // Stays false when the file block can't be opened, and the other members are then empty.
    bool exists = false;
    std::string status;                 // record 1
    std::vector<std::string> messages;  // by number
    // Counted from 0 while indexes count from 1: used[4] is index 5.
    std::vector<std::int32_t> used;     // keys of each index
};

// Layout A headers and lines.
LegacyRec Header(std::uint16_t number, char conference, std::uint8_t lines,
                 const std::string& to = "ALL", const std::string& subject = "Hello") {
    // The word at 0 stays 0, as a 1 there marks a deleted header. The strings lie end to end, each
    // a length byte and its room: 4 + 1 + 14 = 19, then 19 + 1 + 37 = 57.
    LegacyRec h(150);
    h.u16(2, number).str(4, 14, "03/15/91 14:30").str(19, 37, "ann smith").str(57, 37, to);
    h.str(95, 40, subject).u8(136, static_cast<std::uint8_t>(conference)).u8(137, lines);
    return h;
}
LegacyRec Line(std::uint16_t number, std::uint16_t line, const std::string& text) {
    LegacyRec l(87);
    l.u16(2, number).u16(4, line).str(6, 80, text);
    return l;
}

class MessageConversionTest : public testing::ConversionFixture {
protected:
    // Needs an open database engine, so it is called inside Run. The walk over index 1 gives the
    // messages in the order of their numbers, whatever order they were stored in. Conference 1 is
    // read from MSG001.
    Base ReadBase(int conference) {
        Base base;
        char name[32];
        std::snprintf(name, sizeof name, "C:\\NEW\\MSG\\MSG%03d", conference);
        isam::IsamFileBlock* block = nullptr;
        isam::BTOpenFileBlock(block, name, false, false, false, false);
        // A base that was never made is a result the tests ask about, not a failure.
        if (!isam::IsamOK) return base;
        base.exists = true;
        base.status.resize(512);
        isam::BTGetRec(block, 1, std::as_writable_bytes(std::span(base.status.data(), 512)), false);
        for (std::uint16_t index = 1; index <= 6; ++index)
            base.used.push_back(isam::BTUsedKeys(block, index));
        std::int32_t ref = 0;
        std::string key;
        // Puts the index position before the first key, so that the first BTNextKey gives the
        // lowest number.
        isam::BTClearKey(block, 1);
        for (isam::BTNextKey(block, 1, ref, key); isam::IsamOK;
             isam::BTNextKey(block, 1, ref, key)) {
            std::string bytes(12248, '\0');
            // Goes in as the room in the buffer and is used afterwards as the record's length;
            // without the resize below, the zero padding would count as message text.
            std::uint16_t length = 12248;
            doorlib::GetVariableRecLen(
                block, ref, std::as_writable_bytes(std::span(bytes.data(), bytes.size())), length);
            bytes.resize(length);
            base.messages.push_back(bytes);
        }
        isam::BTCloseFileBlock(block);
        return base;
    }

    // Runs the road and reads the bases of the conferences back.
    std::vector<Base> Convert(std::uint8_t release, const std::vector<int>& conferences) {
        std::vector<Base> bases;
        // The conversion and the reading share one Run. If the conversion ends the program, the
        // steps after it are skipped and fewer bases come back than were asked for, which is why
        // some tests check bases.size() before they index it.
        Run([&] {
            StartDatabaseModules();
            SetRelease(release);
            Upgrade().message_path = "C:\\OLD";
            if (release == kV2x) {
                ConvertMessagesFromV2();
            } else {
                ConvertMessagesFromV1();
            }
            // Kept in the fixture so that a test can check it once the run is over.
            total_ = Upgrade().message_total;
            OpenDatabaseEngine();
            for (int c : conferences) bases.push_back(ReadBase(c));
        });
        return bases;
    }

    std::int32_t total_ = 0;
};

// The text follows 247 bytes of fixed fields. A shorter message makes substr throw.
std::string Text(const std::string& message) { return message.substr(247); }

// Covers the whole release 1 road: sorting both files, matching lines to headers by message
// number, sharing the messages out by conference letter in either case, and numbering them from 1
// within each conference.
TEST_F(MessageConversionTest, Release1MergesByNumberIntoConferences) {
    // Headers out of order; one deleted; line records of another message and of no header.
    LegacyRec deleted = Header(4, 'A', 1);
    // Marks the header as deleted. Its line record stays in the lines file, so the merge meets a
    // line whose header is gone.
    deleted.u16(0, 1);
    const std::string headers = Header(7, 'B', 1, "All", "(R)x").bytes() +
                                Header(3, 'b', 2, "ALL", "(R) Re: hi").bytes() + deleted.bytes() +
                                Header(5, 'A', 3).bytes() + Header(9, 'Y', 0).bytes();
    const std::string long_line(80, 'L');
    // Message 3 has its second line before its first, and the lines of 4 and 6 have no header to
    // go to. The merge must step over both to reach the line of 7.
    const std::string lines = Line(7, 1, "seven").bytes() + Line(3, 2, long_line).bytes() +
                              Line(3, 1, "three").bytes() + Line(4, 1, "deleted line").bytes() +
                              Line(6, 1, "orphan").bytes();
    WriteHost(Host("OLD/MSGHEADR.DAT"), headers);
    WriteHost(Host("OLD/MSGINFO.DAT"), lines);

    // Letters count from A = 0, so 24 is Y. Conference 2 gets no message. The results come back in
    // the order of this list: bases[2] is Y and bases[3] is conference 2.
    const std::vector<Base> bases = Convert(kV100, {0, 1, 24, 2});
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(total_, 4);
    EXPECT_TRUE(std::filesystem::exists(Home("MSGHEADR.SOR")));
    // The sorted headers leave out the deleted one, 4 of 5, while the sorted lines keep all 5,
    // those without a header included.
    EXPECT_EQ(ReadHost(Home("MSGHEADR.SOR")).size(), 4 * 150u);
    EXPECT_EQ(ReadHost(Home("MSGINFO.SOR")).size(), 5 * 87u);
    EXPECT_FALSE(std::filesystem::exists(Home("SOWRK.$$$")));

    // Conference B: old 3 then old 7; A: old 5; Y: old 9.
    const Base& b = bases[1];
    ASSERT_TRUE(b.exists);
    ASSERT_EQ(b.messages.size(), 2u);
    EXPECT_EQ(WordAt(b.status, 4), 1);
    EXPECT_EQ(WordAt(b.status, 6), 2);
    EXPECT_EQ(WordAt(b.status, 8), 2);
    EXPECT_EQ(WordAt(b.status, 506), 12);
    const std::string& m1 = b.messages[0];
    EXPECT_EQ(WordAt(m1, 4), 1);
    EXPECT_EQ(StrAt(m1, 6), "ANN SMITH");
    // The mark "(R) " is taken off the subject only with its blank: "(R)x" below stays whole.
    EXPECT_EQ(StrAt(m1, 102), "Re: hi");
    EXPECT_EQ(WordAt(m1, 175), clock::DayFromDate({1991, 3, 15}));
    EXPECT_EQ(testing::LongAt(m1, 177), 14 * 3600 + 30 * 60);
    EXPECT_EQ(WordAt(m1, 187), 0);
    // Each line is cut to 72 characters and ended by a carriage return, and one 0x1A closes the
    // text. The 80 characters of the long line lose 8.
    EXPECT_EQ(Text(m1), "three\r" + std::string(72, 'L') + "\r\x1A");
    // The length counts the closing 0x1A: 6 for "three" and its return, 73 for the cut line and 1
    // more make 80.
    EXPECT_EQ(WordAt(m1, 193), Text(m1).size());
    const std::string& m2 = b.messages[1];
    EXPECT_EQ(StrAt(m2, 102), "(R)x");
    EXPECT_EQ(StrAt(m2, 54), "ALL");  // release 1 names are made upper case
    EXPECT_EQ(WordAt(m2, 187), 0);
    EXPECT_EQ(Text(m2), "seven\r\x1A");

    // Old 5 claims three lines but has none: three empty lines; the orphan is passed over.
    const Base& a = bases[0];
    ASSERT_EQ(a.messages.size(), 1u);
    EXPECT_EQ(Text(a.messages[0]), "\r\r\r\x1A");
    const Base& y = bases[2];
    ASSERT_EQ(y.messages.size(), 1u);
    // The message in Y has the bit 0x200 and a key in index 6, while the one in A has no key
    // there.
    EXPECT_EQ(WordAt(y.messages[0], 187), 0x200);
    EXPECT_EQ(y.used[5], 1);
    EXPECT_EQ(a.used[5], 0);
    // A base is made only for a conference that gets a message.
    EXPECT_FALSE(bases[3].exists);
}

// Empty old files are no error: the sort still leaves an empty result file, and no base is made.
TEST_F(MessageConversionTest, Release1EmptyFilesMakeNoBase) {
    WriteHost(Host("OLD/MSGHEADR.DAT"), "");
    WriteHost(Host("OLD/MSGINFO.DAT"), "");
    const std::vector<Base> bases = Convert(kV112, {0});
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(ReadHost(Home("MSGHEADR.SOR")), "");
    EXPECT_FALSE(bases[0].exists);
}

TEST_F(MessageConversionTest, Release1LayoutB) {
    // Layout B puts the fields used here two bytes further on than layout A: the number is at 4
    // and not at 2, and the records are 152 and 89 bytes long, not 150 and 87. Reading it with the
    // offsets of A would shift every field.
    LegacyRec header(152);
    header.u16(4, 8)
        .str(6, 14, "01/02/93 00:01")
        .str(21, 37, "x")
        .str(59, 37, "sysop")
        .str(97, 40, "B");
    header.u8(138, 'C').u8(139, 1).u8(143, 1).u8(147, 1);
    LegacyRec line(89);
    line.u16(4, 8).u16(6, 1).str(8, 80, "layout b");
    WriteHost(Host("OLD/MSGHEADR.DAT"), header.bytes());
    WriteHost(Host("OLD/MSGINFO.DAT"), line.bytes());
    const std::vector<Base> bases = Convert(kV113, {2});
    ASSERT_EQ(bases[0].messages.size(), 1u);
    const std::string& m = bases[0].messages[0];
    EXPECT_EQ(StrAt(m, 54), "SYSOP");
    EXPECT_EQ(WordAt(m, 181), clock::DayFromDate({1993, 1, 2}));
    EXPECT_EQ(WordAt(m, 187), 0x0007);  // f1, f5 and to a person
    EXPECT_EQ(Text(m), "layout b\r\x1A");
}

// A sort that fails is reported and ends only the message conversion.
TEST_F(MessageConversionTest, Release1SortFailure) {
    WriteHost(Host("OLD/MSGHEADR.DAT"), Header(1, 'A', 0).bytes());
    WriteHost(Host("OLD/MSGINFO.DAT"), "");
    // Too little heap for the sort. The limit is set back to 0 before the checks, so that it
    // doesn't outlast this test.
    rt::SetHeapBudget(1000);
    const std::vector<Base> bases = Convert(kV100, {0});
    rt::SetHeapBudget(0);
    EXPECT_EQ(messages(), std::vector<std::string>{"Error in sort #3."});
    EXPECT_FALSE(bases[0].exists);
}

// Here the program ends with code 1, unlike after a failed sort. The ADD_FAILURE is reached only
// if the conversion returns.
TEST_F(MessageConversionTest, Release1MissingFileEndsTheProgram) {
    WriteHost(Host("OLD/MSGHEADR.DAT"), Header(1, 'A', 0).bytes());
    int code = Run([&] {
        StartDatabaseModules();
        Upgrade().message_path = "C:\\OLD";
        ConvertMessagesFromV1();
        ADD_FAILURE() << "went on";
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(messages(), std::vector<std::string>{"Unable to open MSGINFO.DAT."});
}

// A release 2 file block: records as the old program stored them, index 4 in the old order.
// `stored_lines` tells how many lines of each record are stored (all when it is not given).
void WriteOldMessageFile(const std::vector<OldMessageRecord>& records,
                         const std::vector<std::size_t>& stored_lines = {}) {
    // Callers must have the database engine open. The function returns void because ASSERT_TRUE
    // needs that, and a failed assertion leaves only this function, not the test that called it.
    std::filesystem::create_directories(std::filesystem::current_path().parent_path() / "OLD");
    isam::IsamKeyDescr keys{};
    // Index 1 holds the number and index 4 the conference letter with the number, 1 + 2 = 3 bytes.
    // Indexes 2 and 3 are made but get no keys here.
    keys[0] = {2, 0};
    keys[1] = {19, 1};
    keys[2] = {19, 1};
    keys[3] = {3, 0};
    isam::BTCreateFileBlock("C:\\OLD\\MSGFILE", 512, 4, keys);
    ASSERT_TRUE(isam::IsamOK) << isam::IsamError;
    isam::IsamFileBlock* block = nullptr;
    isam::BTOpenFileBlock(block, "C:\\OLD\\MSGFILE", false, false, false, false);
    ASSERT_TRUE(isam::IsamOK);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const OldMessageRecord& r = records[i];
        std::int32_t ref = 0;
        const std::size_t length = 136 + 81 * (i < stored_lines.size() ? stored_lines[i] : r.lines);
        doorlib::AddVariableRec(block, ref, std::as_bytes(std::span(&r, 1)).first(length));
        isam::BTAddKey(block, 1, ref, doorlib::WordToKey(r.number));
        // The letter goes in as it stands, not in upper case, so "C" and "c" are apart in this
        // index although both belong to conference 2.
        isam::BTAddKey(block, 4, ref, std::string(1, r.conference) + doorlib::WordToKey(r.number).str());
    }
    isam::BTCloseFileBlock(block);
}

OldMessageRecord OldMessage(std::uint16_t number, char conference, std::vector<std::string> lines) {
    OldMessageRecord r{};
    r.number = number;
    // The conversion takes 109573 off the date, so the new record holds 100.
    r.date = 109573 + 100;
    r.time = 60;
    r.from = "JOAN";
    r.to = "BOB";
    r.subject = "Subject of a length beyond twenty-five";
    r.conference = conference;
    r.lines = static_cast<std::uint8_t>(lines.size());
    // The caller must not give more lines than the text array holds; nothing is checked here.
    for (std::size_t i = 0; i < lines.size(); ++i) r.text[i] = lines[i];
    return r;
}

// Release 2 messages are numbered in the order of index 4, not by their old numbers, and a record
// that isn't converted can still use up a number.
TEST_F(MessageConversionTest, Release2InIndexOrder) {
    OldMessageRecord received = OldMessage(12, 'c', {"one", "two"});
    received.flags[4] = 1;
    received.flags[0] = 1;
    OldMessageRecord unused = OldMessage(13, 'C', {"gone"});
    // Despite its name, a 1 in this field marks a record to be left out; the 0 that OldMessage
    // leaves is the normal case.
    unused.in_use = 1;
    // "[" is the character right after "Z", so it names no conference and the message is dropped.
    OldMessageRecord outside = OldMessage(14, '[', {"x"});
    OldMessageRecord to_everyone = OldMessage(5, 'A', {});
    to_everyone.to = "ALL";
    OldMessageRecord to_all = OldMessage(6, 'A', {});
    to_all.to = "All";
    // The old files are written in one Run and converted in the next, so the conversion starts
    // from closed files, as it would on a real board.
    const std::vector<Base> bases = [&] {
        Run([&] {
            StartDatabaseModules();
            OpenDatabaseEngine();
            WriteOldMessageFile(
                {OldMessage(20, 'C', {"later"}), received, unused, outside, to_everyone, to_all});
        });
        return Convert(kV2x, {0, 2});
    }();
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(total_, 4);
    ASSERT_TRUE(bases[0].exists);
    ASSERT_EQ(bases[0].messages.size(), 2u);
    // A message without lines still gets the closing 0x1A.
    EXPECT_EQ(Text(bases[0].messages[0]), "\x1A");
    EXPECT_EQ(WordAt(bases[0].messages[0], 187), 0);
    // Release 2 names keep their case, so "All" counts as a person and sets bit 2. In release 1
    // the name is first made upper case and the bit stays clear.
    EXPECT_EQ(WordAt(bases[0].messages[1], 187), 2);  // "All" is not "ALL"
    // Index 4 orders "C" before "c": 13 (not written) and 20 come before 12.
    const Base& c = bases[1];
    ASSERT_EQ(c.messages.size(), 2u);
    // Old 13 takes number 1 and isn't written, 20 becomes 2 and 12 becomes 3. The word at 6 thus
    // holds the last number, 3, though the base has only two messages.
    EXPECT_EQ(WordAt(c.status, 6), 3);
    EXPECT_EQ(Text(c.messages[0]), "later\r\x1A");
    EXPECT_EQ(WordAt(c.messages[0], 4), 2);
    const std::string& m = c.messages[1];
    EXPECT_EQ(WordAt(m, 4), 3);
    EXPECT_EQ(WordAt(m, 175), 100);
    EXPECT_EQ(WordAt(m, 181), 100);
    EXPECT_EQ(testing::LongAt(m, 183), 60);
    // Bit 2 for a message to a person, as above, and the bits 1 and 4 from the two flags set on
    // this record.
    EXPECT_EQ(WordAt(m, 187), 0x0007);
    EXPECT_EQ(Text(m), "one\rtwo\r\x1A");
    // Unreceived personal mail only in index 5; the whole subject in key 4 as the door builds it.
    EXPECT_EQ(c.used[4], 1);
    EXPECT_EQ(c.used[3], 2);
}

// A record that holds fewer lines than it claims gives empty lines, also after a message whose
// lines were longer.
TEST_F(MessageConversionTest, Release2LinesBeyondTheRecordAreEmpty) {
    const std::vector<Base> bases = [&] {
        Run([&] {
            StartDatabaseModules();
            OpenDatabaseEngine();
            WriteOldMessageFile({OldMessage(1, 'A', {"first", "second", "third"}),
                                 OldMessage(2, 'A', {"one", "two"})},
                                {3, 1});
        });
        return Convert(kV2x, {0});
    }();
    ASSERT_EQ(bases[0].messages.size(), 2u);
    EXPECT_EQ(Text(bases[0].messages[0]), "first\rsecond\rthird\r\x1A");
    EXPECT_EQ(Text(bases[0].messages[1]), "one\r\r\x1A");
}

// The old file block is only read: a read-only copy (from a backup or a CD) converts, and its
// files keep their bytes.
TEST_F(MessageConversionTest, Release2FromAReadOnlyCopy) {
    std::vector<std::string> before;
    const std::vector<Base> bases = [&] {
        Run([&] {
            StartDatabaseModules();
            OpenDatabaseEngine();
            WriteOldMessageFile({OldMessage(1, 'A', {"first"}), OldMessage(2, 'A', {"second"})});
        });
        for (const char* file : {"OLD/MSGFILE.DAT", "OLD/MSGFILE.IX"}) {
            // The bytes are kept before the permissions change, to be compared after the
            // conversion.
            before.push_back(ReadHost(Host(file)));
            // Takes every permission away first, so that owner_read is the only one left.
            std::filesystem::permissions(Host(file), std::filesystem::perms::all,
                                         std::filesystem::perm_options::remove);
            std::filesystem::permissions(Host(file), std::filesystem::perms::owner_read,
                                         std::filesystem::perm_options::add);
        }
        return Convert(kV2x, {0});
    }();
    EXPECT_TRUE(messages().empty());
    ASSERT_EQ(bases.size(), 1u);
    ASSERT_EQ(bases[0].messages.size(), 2u);
    EXPECT_EQ(Text(bases[0].messages[1]), "second\r\x1A");
    EXPECT_EQ(ReadHost(Host("OLD/MSGFILE.DAT")), before[0]);
    EXPECT_EQ(ReadHost(Host("OLD/MSGFILE.IX")), before[1]);
}

// The dialog file a board of several nodes leaves beside the old file block, with the station
// table of its nodes, cannot be taken by a read-only open: the old file block is opened for
// writing then, as before, and its messages convert.
TEST_F(MessageConversionTest, Release2WithTheStationTableOfSeveralNodes) {
    const std::vector<Base> bases = [&] {
        Run([&] {
            StartDatabaseModules();
            OpenDatabaseEngine();
            WriteOldMessageFile({OldMessage(1, 'A', {"first"})});
        });
        // The length 3 is given because the string starts with a zero byte, which would otherwise
        // end it at once. With the five zeros the file is 8 bytes long.
        WriteHost(Host("OLD/MSGFILE.DIA"), std::string("\0\xD0\x07", 3) + std::string(5, '\0'));
        return Convert(kV2x, {0});
    }();
    EXPECT_TRUE(messages().empty());
    ASSERT_EQ(bases.size(), 1u);
    ASSERT_EQ(bases[0].messages.size(), 1u);
    EXPECT_EQ(Text(bases[0].messages[0]), "first\r\x1A");
}

// A base of an earlier run keeps its messages: the numbers this run gives again are passed over.
TEST_F(MessageConversionTest, Release2IntoTheBaseOfAnEarlierRun) {
    // Each call makes the old file block anew and converts it, while the new base stays in place
    // between the calls.
    const auto convert = [&](const std::vector<OldMessageRecord>& records) {
        Run([&] {
            StartDatabaseModules();
            OpenDatabaseEngine();
            WriteOldMessageFile(records);
        });
        return Convert(kV2x, {0});
    };
    convert({OldMessage(1, 'A', {"first"}), OldMessage(2, 'A', {"second"})});
    const std::vector<Base> bases = convert(
        {OldMessage(1, 'A', {"again"}), OldMessage(2, 'A', {"again"}), OldMessage(3, 'A', {"third"})});
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(total_, 3);
    ASSERT_EQ(bases[0].messages.size(), 3u);
    // The second run gives the numbers 1 to 3 again. Numbers 1 and 2 are taken, so "again" must
    // not appear, and only "third" is added.
    EXPECT_EQ(Text(bases[0].messages[0]), "first\r\x1A");
    EXPECT_EQ(Text(bases[0].messages[1]), "second\r\x1A");
    EXPECT_EQ(Text(bases[0].messages[2]), "third\r\x1A");
    EXPECT_EQ(WordAt(bases[0].status, 8), 3);
}

// A base that a run cut short made and left without records gets its status record before the
// messages: the first message does not take record 1, which the status record would overwrite.
TEST_F(MessageConversionTest, ABaseLeftWithoutRecordsGetsItsStatusRecordFirst) {
    const std::string long_line(80, 'x');
    const std::vector<Base> bases = [&] {
        Run([&] {
            StartDatabaseModules();
            OpenDatabaseEngine();
            std::filesystem::create_directories(Home("MSG"));
            // Makes the base's files and adds no record, not even the status record.
            isam::BTCreateFileBlock("C:\\NEW\\MSG\\MSG000", doorlib::kMessageSectionLength,
                                    doorlib::kMessageIndexes, doorlib::MessageIndexKeys());
            ASSERT_TRUE(isam::IsamOK);
            // Ten lines make a text of 10 * 73 + 1 = 731 bytes and, with the fixed fields, a
            // message of 978. Stored from record 1 on, it would lose its start to the 512 bytes of
            // the status record, which the check of its text would show.
            WriteOldMessageFile({OldMessage(1, 'A', std::vector<std::string>(10, long_line)),
                                 OldMessage(2, 'A', {"second"})});
        });
        return Convert(kV2x, {0});
    }();
    EXPECT_TRUE(messages().empty());
    ASSERT_EQ(bases[0].messages.size(), 2u);
    EXPECT_EQ(Text(bases[0].messages[0]), [&] {
        std::string text;
        for (int i = 0; i < 10; ++i) text += long_line.substr(0, 72) + "\r";
        return text + "\x1A";
    }());
    EXPECT_EQ(Text(bases[0].messages[1]), "second\r\x1A");
    EXPECT_EQ(WordAt(bases[0].status, 4), 1);
    EXPECT_EQ(WordAt(bases[0].status, 6), 2);
    EXPECT_EQ(WordAt(bases[0].status, 8), 2);
}

// A file of a base that leads to an old file ends the program before the base is made.
TEST_F(MessageConversionTest, ABaseThatIsAnOldFileEndsTheProgram) {
    Run([&] {
        StartDatabaseModules();
        OpenDatabaseEngine();
        WriteOldMessageFile({OldMessage(1, 'A', {"one"})});
    });
    const std::string old_data = ReadHost(Host("OLD/MSGFILE.DAT"));
    std::filesystem::create_directories(Home("MSG"));
    // A hard link gives the old data file a second name inside the new base. Making the base would
    // write over the old messages through it.
    std::filesystem::create_hard_link(Host("OLD/MSGFILE.DAT"), Home("MSG/MSG000.IX"));
    const int code = Run([&] {
        StartDatabaseModules();
        SetRelease(kV2x);
        Upgrade().message_path = "C:\\OLD";
        // Called once the message path is set and before the conversion. Convert doesn't make this
        // call, so the steps are written out here.
        NoteOldInstallation();
        ConvertMessagesFromV2();
        ADD_FAILURE() << "went on";
    });
    EXPECT_EQ(code, 1);
    // The message names the file of the new base, not the old file it leads to.
    EXPECT_EQ(messages(), std::vector<std::string>{"MSG000.IX is an old file"});
    EXPECT_EQ(ReadHost(Host("OLD/MSGFILE.DAT")), old_data);
}

// An old index that fails while it is walked is no end of the messages: the conversion is
// reported as not done.
TEST_F(MessageConversionTest, Release2AnIndexThatFailsIsNotTakenForItsEnd) {
    Run([&] {
        StartDatabaseModules();
        OpenDatabaseEngine();
        WriteOldMessageFile({OldMessage(1, 'A', {"one"}), OldMessage(2, 'A', {"two"})});
    });
    const std::string index = ReadHost(Host("OLD/MSGFILE.IX"));
    // With half of the index gone, the walk fails partway. Taken for the end of the keys, that
    // failure would pass as a complete conversion with messages missing.
    WriteHost(Host("OLD/MSGFILE.IX"), index.substr(0, index.size() / 2));
    // No conference is read back: the test looks only at what is reported.
    Convert(kV2x, {});
    EXPECT_EQ(messages(), std::vector<std::string>{"Error converting messages"});
    // The failure doesn't end the program; it is also noted in the list of what was not converted.
    EXPECT_EQ(Upgrade().not_converted, std::vector<std::string>{"Messages"});
}

// A missing old file ends the program with code 1 and one message, which gives the file's name
// without its path.
TEST_F(MessageConversionTest, Release2WithoutTheOldFile) {
    const int code = Run([&] {
        StartDatabaseModules();
        Upgrade().message_path = "C:\\OLD";
        ConvertMessagesFromV2();
        ADD_FAILURE() << "went on";
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(messages(), std::vector<std::string>{"MSGFILE.DAT was not found"});
}

}  // namespace
}  // namespace ormb::upgrade
