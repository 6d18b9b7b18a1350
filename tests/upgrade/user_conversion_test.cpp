/*
 * Checks how old user records in three layouts become new ones, first record by record and then as
 * a whole database. The record tests fill a LegacyRec at known offsets, pass it through
 * UserFromOld and compare fields or raw bytes of the result. The database tests write a list under
 * C:\OLD, let ConvertUserDatabase build ALLUSERS, and read it back through its name index. One of
 * them makes DOS calls fail in turn, to show that users are either stored or reported as not
 * converted.
 */
#include "upgrade/user_conversion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "doorlib/key_forms.h"
#include "isam/isam.h"
#include "platform/clock/dates.h"
#include "tests/upgrade/conversion_fixture.h"
#include "tests/upgrade/legacy_record.h"
#include "upgrade/database_engine.h"
#include "upgrade/old_list.h"
#include "upgrade/upgrade_state.h"

namespace ormb::upgrade {
namespace {

using testing::ByteAt;
using testing::BytesOf;
using testing::LegacyRec;
using testing::LongAt;
using testing::StrAt;
using testing::ToOld;

// Days are counted from 1 January 1900, as the layout C test shows: 109,573 days after the start
// of 1600 is day 0.
std::uint16_t Day(int y, int m, int d) { return clock::DayFromDate({y, m, d}); }

// Offsets of the old layouts, as the tests know them.
struct Layout {
    ListLayout layout;
    std::size_t size, name, text1, text2, text3, text4, level;
    // Read in order into the words at 818, 820, 822 and 824 of the new record. Layout A leaves a
    // gap after 185, because the words at 187 and 189 are other numbers, tested further down.
    std::size_t counters[4];
    std::size_t byte1, byte2, byte3, number5;
    // A zero ends the list, so layouts A and B have three switches and layout C has four.
    std::size_t switches[4];
};
const Layout kA{
    ListLayout::kA,    247, 2, 40, 71, 116, 138, 181, {183, 185, 191, 193}, 201, 203, 206, 207,
    {224, 204, 205, 0}};
// The texts and the level lie two bytes further on than in layout A, but later fields do not keep
// that distance.
const Layout kB{
    ListLayout::kB,    282, 4, 42, 73, 118, 140, 183, {185, 187, 189, 191}, 199, 209, 212, 213,
    {230, 210, 211, 0}};
const Layout kC{
    ListLayout::kC,      258, 4, 42, 73, 88, 101, 228, {230, 232, 234, 236}, 199, 145, 144, 238,
    {254, 255, 256, 257}};

// Fills the fields that the three layouts share. The counters get 11 to 14 and the bytes 7 to 9,
// so two fields swapped in the conversion show up as wrong values. The name and text2 are in small
// letters because the conversion is expected to raise them to capitals.
LegacyRec CommonUser(const Layout& l) {
    LegacyRec r(l.size);
    r.str(l.name, 37, "john q doe").str(l.text1, 30, "Springfield").str(l.text2, 14, "abc-1");
    r.str(l.text3, 12, "555-1234").str(l.text4, 15, "PC/AT");
    r.u16(l.level, 100);
    for (std::size_t i = 0; i < 4; ++i) r.u16(l.counters[i], static_cast<std::uint16_t>(11 + i));
    r.u8(l.byte1, 7).u8(l.byte2, 8).u8(l.byte3, 9);
    return r;
}

class UserConversionTest : public testing::ConversionFixture {};

TEST_F(UserConversionTest, FieldsOfEveryLayout) {
    for (const Layout* l : {&kA, &kB, &kC}) {
        SCOPED_TRACE(l->size);
        LegacyRec r = CommonUser(*l);
        // With the switches on, the three layouts must agree on the flag word DEh, although A and
        // B have one switch fewer.
        for (std::size_t s = 0; s < 4 && l->switches[s] != 0; ++s) r.u8(l->switches[s], 1);
        const std::string u = BytesOf(UserFromOld(ToOld(r), l->layout));
        EXPECT_EQ(LongAt(u, 0), 0);
        EXPECT_EQ(StrAt(u, 4), "JOHN Q DOE");
        EXPECT_EQ(StrAt(u, 30), "Springfield");
        EXPECT_EQ(StrAt(u, 61), "ABC-1");
        EXPECT_EQ(StrAt(u, 76), "555-1234");
        EXPECT_EQ(StrAt(u, 108), "PC/AT");
        // The level becomes text: 100 is written in decimal behind "QX".
        EXPECT_EQ(StrAt(u, 124), "QX100");
        // 40h, 80h, 2, 4, 8 and 10h at 812.
        testing::ExpectFields(u, {{408, 1, 0},
                                  {409, 1, 9},
                                  {410, 1, 8},
                                  {411, 1, 1},
                                  {412, 1, 1},
                                  {413, 1, 7},
                                  {818, 2, 11},
                                  {820, 2, 12},
                                  {822, 2, 13},
                                  {824, 2, 14},
                                  {812, 2, 0xDE},
                                  {814, 2, 0}});
        // Nothing is converted into the bytes from 870 on, so anything but zero there would be
        // leftover memory written to disk.
        for (std::size_t b = 870; b < u.size(); ++b) ASSERT_EQ(ByteAt(u, b), 0) << b;
    }
}

TEST_F(UserConversionTest, FlagsFromTheSwitches) {
    struct Case {
        const Layout* layout;
        std::size_t on;  // the switch set
        std::uint16_t flags;
    };
    // C0h is set whatever the switches say. Layouts A and B have no switch for bit 2 and set it as
    // well, so switch 0 gives C2h + 4 = C6h. In layout C switch 0 is that bit, C0h + 2 = C2h, and
    // switch 3 gives C0h + 10h = D0h.
    const Case cases[] = {
        {&kA, 0, 0xC6}, {&kA, 2, 0xD2}, {&kB, 1, 0xCA}, {&kC, 0, 0xC2}, {&kC, 3, 0xD0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout->size);
        LegacyRec r(c.layout->size);
        r.u8(c.layout->switches[c.on], 1);
        // The unary plus hands the check a plain value instead of a reference, which could not be
        // bound to a field of a packed record.
        EXPECT_EQ(+UserFromOld(ToOld(r), c.layout->layout).flags, c.flags);
    }
}

TEST_F(UserConversionTest, DatesOfTextLayouts) {
    for (const Layout* l : {&kA, &kB}) {
        // Dates 1 to 4 lie two bytes further on in layout B. Date 5 does not follow this: it is at
        // 215 in A and 221 in B.
        const std::size_t shift = l == &kA ? 0 : 2;
        SCOPED_TRACE(l->size);
        LegacyRec r(l->size);
        r.str(86 + shift, 14, "12/31/91 09:15");
        r.str(101 + shift, 5, "12/31");      // date 2: no valid date
        r.str(107 + shift, 8, "02/29/60");   // date 3
        r.str(129 + shift, 8, "07/04/90");   // date 4
        r.str(l == &kA ? 215 : 221, 8, "");  // date 5 empty
        const doorlib::UserRecord u = UserFromOld(ToOld(r), l->layout);
        EXPECT_EQ(+u.last_call_day, Day(1991, 12, 31));
        // Seconds since midnight: 09:15 is 9 * 3600 + 15 * 60 = 33,300.
        EXPECT_EQ(+u.last_call_time, 33300);
        EXPECT_EQ(+u.first_call_day, clock::kNoDate);
        // A two-digit year is taken as 19xx, and 29 February is accepted because 1960 was a leap
        // year.
        EXPECT_EQ(+u.birth_day, Day(1960, 2, 29));
        EXPECT_EQ(+u.last_new_scan_day, Day(1990, 7, 4));
        EXPECT_EQ(+u.last_new_scan_long, 0);
        EXPECT_EQ(+u.expiration_day, clock::kNoDate);
        EXPECT_EQ(+u.memo_day, clock::kNoDate);
        // The text layouts have no letters to read here; the first eight bits are set and the next
        // eight are clear.
        EXPECT_EQ(+u.upgrade_conferences.bytes[0], 0xFF);
        EXPECT_EQ(+u.upgrade_conferences.bytes[1], 0x00);
    }
}

TEST_F(UserConversionTest, DaysAndLettersOfLayoutC) {
    const std::int32_t from_1600 = 109573;  // 1 January 1900
    LegacyRec r(258);
    r.i32(208, from_1600 + Day(1995, 3, 1)).i32(212, 4000);
    // Layout C stores days from 1600, so 109,573 is taken off and day 10 remains. The -1 at 224
    // stands for no date and must not come out as a day number.
    r.i32(220, from_1600 + 10)
        .i32(224, -1)
        .i32(200, from_1600 + 20)
        .i32(204, 77)
        .i32(216, from_1600 + 30);
    // Each letter sets the bit of its place in the alphabet: A is bit 0, C bit 2 and D bit 3, and
    // 1 + 4 + 8 = 0Dh.
    r.str(117, 26, "ACD");
    r.i32(238, -5).i32(242, 123456).i32(246, 7).i32(250, 8);
    const doorlib::UserRecord u = UserFromOld(ToOld(r), ListLayout::kC);
    EXPECT_EQ(+u.last_call_day, Day(1995, 3, 1));
    EXPECT_EQ(+u.last_call_time, 4000);
    EXPECT_EQ(+u.first_call_day, 10);
    EXPECT_EQ(+u.birth_day, clock::kNoDate);
    EXPECT_EQ(+u.last_new_scan_day, 20);
    EXPECT_EQ(+u.last_new_scan_long, 77);
    EXPECT_EQ(+u.expiration_day, 30);
    // The single day at 216 fills both the expiration day and the memo day.
    EXPECT_EQ(+u.memo_day, 30);
    EXPECT_EQ(+u.upgrade_conferences.bytes[0], 0x0D);  // bits 0, 2 and 3
    const std::string bytes = BytesOf(u);
    EXPECT_EQ(LongAt(bytes, 826), -5);
    EXPECT_EQ(LongAt(bytes, 830), 123456);
    EXPECT_EQ(LongAt(bytes, 834), 7);
    EXPECT_EQ(LongAt(bytes, 838), 8);
}

TEST_F(UserConversionTest, NumbersOfTextLayouts) {
    // Layout A: words widened with their sign and a 6-byte real; layout B: longints.
    LegacyRec a(247);
    // FFFEh and 8000h have the top bit set, so they must come out as -2 and -32,768; widened
    // without the sign they would be 65,534 and 32,768.
    a.u16(207, 0xFFFE).real48(209, 1234.0).u16(187, 300).u16(189, 0x8000);
    const std::string ua = BytesOf(UserFromOld(ToOld(a), ListLayout::kA));
    EXPECT_EQ(LongAt(ua, 826), -2);
    EXPECT_EQ(LongAt(ua, 830), 1234);
    EXPECT_EQ(LongAt(ua, 834), 300);
    EXPECT_EQ(LongAt(ua, 838), -32768);
    LegacyRec b(282);
    b.u16(213, 5).real48(215, -70000.0).i32(201, 100000).i32(205, -1);
    const std::string ub = BytesOf(UserFromOld(ToOld(b), ListLayout::kB));
    EXPECT_EQ(LongAt(ub, 826), 5);
    EXPECT_EQ(LongAt(ub, 830), -70000);
    EXPECT_EQ(LongAt(ub, 834), 100000);
    EXPECT_EQ(LongAt(ub, 838), -1);
}

// Convert and ConvertFailing each write the old list and convert it within one Run. ReadBack
// appends to the vectors and does not empty them, so a test that reads twice has to clear keys_
// and users_ in between.
class UserDatabaseTest : public testing::ConversionFixture {
protected:
    // Converts the old list and reads back ALLUSERS by its name index.
    void Convert(std::uint8_t release, const std::string& list) {
        WriteHost(Host("OLD/USERINFO.DAT"), list);
        Run([&] {
            StartDatabaseModules();
            Upgrade().config.user_database_path = "C:\\NEW\\DATA\\";
            Upgrade().config.conference_count = 26;
            // The conversion is called here without the program around it, so the test makes the
            // data directory itself.
            std::filesystem::create_directories(Home("DATA"));
            ConvertUserDatabase(release, "C:\\OLD\\USERINFO.DAT");
            // Copied while the run lasts, so the test can check it after Run has returned.
            total_ = Upgrade().user_total;
            ReadBack();
        });
    }
    // Converts the old list with the nth DOS call from the start failing; answers whether the
    // conversion was named as not converted.
    bool ConvertFailing(const std::string& list, int nth) {
        WriteHost(Host("OLD/USERINFO.DAT"), list);
        bool missing = false;
        Run([&] {
            StartDatabaseModules();
            Upgrade().config.user_database_path = "C:\\NEW\\DATA\\";
            Upgrade().config.conference_count = 26;
            std::filesystem::create_directories(Home("DATA"));
            // The engine is opened before the failure is armed, so nth counts DOS calls from the
            // start of the conversion.
            OpenDatabaseEngine();
            dos::InjectFailure(nth, dos::kWriteFault);
            ConvertUserDatabase(kV112, "C:\\OLD\\USERINFO.DAT");
            // Disarmed at once, so a failure the conversion did not reach cannot hit a later call.
            dos::InjectFailure(0, 0);
            missing = Upgrade().not_converted == std::vector<std::string>{"Users"};
            // Either the users are named, and nothing else, or the list is empty; any other
            // content fails the test.
            EXPECT_TRUE(missing || Upgrade().not_converted.empty());
        });
        return missing;
    }
    // Opens ALLUSERS, notes the number of keys in its four indexes and walks index 1, so users_
    // and keys_ come out in name order and match by position. It needs an engine that is already
    // open.
    void ReadBack() {
        isam::IsamFileBlock* block = nullptr;
        isam::BTOpenFileBlock(block, "C:\\NEW\\DATA\\ALLUSERS", false, false, false, false);
        ASSERT_TRUE(isam::IsamOK) << isam::IsamError;
        record_length_ = isam::BTRecordLength(block);
        for (std::uint16_t index = 1; index <= 4; ++index)
            used_.push_back(isam::BTUsedKeys(block, index));
        std::int32_t ref = 0;
        std::string key;
        // Sets the position before the first key, so the first BTNextKey gives the lowest name.
        // The walk ends when BTNextKey finds no further key and IsamOK turns false.
        isam::BTClearKey(block, 1);
        for (isam::BTNextKey(block, 1, ref, key); isam::IsamOK;
             isam::BTNextKey(block, 1, ref, key)) {
            // The buffer takes its size from the open block, so the record read into it fits
            // whatever length the conversion chose.
            std::string bytes(static_cast<std::size_t>(record_length_), '\0');
            isam::BTGetRec(block, ref,
                           std::as_writable_bytes(std::span(bytes.data(), bytes.size())), false);
            keys_.push_back(key);
            users_.push_back(bytes);
        }
        std::int32_t found = 0;
        isam::BTFindKey(block, 3, found, doorlib::WordToKey(0xFFFF));
        // IsamOK reports the latest engine call, so it is saved before closing the block can
        // change it.
        expiry_none_found_ = isam::IsamOK;
        isam::BTCloseFileBlock(block);
    }

    std::int32_t total_ = 0;
    std::int32_t record_length_ = 0;
    bool expiry_none_found_ = false;
    std::vector<std::int32_t> used_;  // keys of each index
    std::vector<std::string> keys_;
    std::vector<std::string> users_;
};

TEST_F(UserDatabaseTest, UsersInUseByLastNameOnce) {
    // The longint 5 at the start marks a record as not in use. The fourth field of interest is the
    // name of again, which equals the first one but for its capitals and so counts as a duplicate.
    LegacyRec doe(282), deleted(282), again(282), smith(282);
    doe.str(4, 37, "JOHN Q DOE");
    deleted.i32(0, 5).str(4, 37, "GONE AWAY");
    again.str(4, 37, "john q doe").u16(183, 5);
    smith.str(4, 37, "ANN SMITH");
    Convert(kV112, doe.bytes() + deleted.bytes() + again.bytes() + smith.bytes());
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(record_length_, 974);
    ASSERT_EQ(users_.size(), 2u);
    EXPECT_EQ(StrAt(users_[0], 4), "JOHN Q DOE");
    EXPECT_EQ(keys_[0], doorlib::NameKey("DOE JOHN Q"));
    // The first record has level 0 and the repeated one level 5, so QX0 shows which of them was
    // stored.
    EXPECT_EQ(StrAt(users_[0], 124), "QX0");  // the first of the two stays
    EXPECT_EQ(StrAt(users_[1], 4), "ANN SMITH");
    // The total counts the three records in use, the repeated name included, though only two users
    // are stored.
    EXPECT_EQ(total_, 3);
    EXPECT_TRUE(expiry_none_found_);
    EXPECT_EQ(used_, (std::vector<std::int32_t>{2, 2, 2, 0}));  // no alias
}

// Users of several batches, each converted ahead into a value an earlier batch used, keep
// their own records and keys, in order.
TEST_F(UserDatabaseTest, UsersOfSeveralBatchesEachAsTheirOwn) {
    // Two full batches and a part of a third, so values are used again and the last batch is not
    // full.
    const int count = 2 * static_cast<int>(kOldListBatch) + 50;
    std::string list;
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[16];
        // Four digits with leading zeros make the order by name the same as the order in the list,
        // so names[i] can be compared with users_[i] directly.
        std::snprintf(name, sizeof name, "USER %04d", i);
        LegacyRec user(282);
        user.str(4, 37, name).u16(183, static_cast<std::uint16_t>(i));
        // Unused records fall at 3, 10, 17 and so on, scattered through the batches, so places in
        // the list and places in the database drift apart.
        if (i % 7 == 3) {
            user.i32(0, 1);  // not in use
        } else {
            names.push_back(name);
        }
        list += user.bytes();
    }
    Convert(kV112, list);
    EXPECT_EQ(total_, static_cast<std::int32_t>(names.size()));
    const auto n = static_cast<std::int32_t>(names.size());
    EXPECT_EQ(used_, (std::vector<std::int32_t>{n, n, n, 0}));
    ASSERT_EQ(users_.size(), names.size());  // by key 1: the number first, then USER
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(StrAt(users_[i], 4), names[i]) << i;
        EXPECT_EQ(keys_[i], doorlib::LastNameFirstKey(names[i])) << i;
    }
}

TEST_F(UserDatabaseTest, ALaterRunReplacesTheDatabase) {
    LegacyRec first(247), second(247);
    first.str(2, 37, "FIRST USER");
    second.str(2, 37, "SECOND USER");
    Convert(kV100, first.bytes());
    // Without this the user read back from the first run would still be counted in the check
    // below.
    keys_.clear();
    users_.clear();
    Convert(kV100, second.bytes());
    ASSERT_EQ(users_.size(), 1u);
    EXPECT_EQ(StrAt(users_[0], 4), "SECOND USER");
}

// Whatever DOS call of the conversion fails (the users' files written through buffers), either
// every user is in ALLUSERS or the users are named as not converted.
TEST_F(UserDatabaseTest, AFailedCallIsNeverASilentLoss) {
    std::string list;
    for (int i = 0; i < 40; ++i) list += LegacyRec(282).str(4, 37, "USER " + std::to_string(i)).bytes();
    int reported = 0;
    // A failure the conversion gets over is allowed, but then the 40 users must be there; such a
    // round goes on to the read-back below.
    for (int nth = 1; nth <= 60; ++nth) {
        SCOPED_TRACE(nth);
        if (ConvertFailing(list, nth)) {
            ++reported;
            continue;
        }
        keys_.clear();
        users_.clear();
        Run([&] {
            StartDatabaseModules();
            // No conversion comes first in this run, so the test opens the engine itself before
            // reading.
            OpenDatabaseEngine();
            ReadBack();
        });
        EXPECT_EQ(users_.size(), 40u);
    }
    // Shows that the failures did reach the conversion; otherwise the loop could pass without
    // having tested a single report.
    EXPECT_GT(reported, 0);
}

// The database is created even though the old list cannot be opened, so the message and a new
// ALLUSERS.DAT appear together.
TEST_F(UserDatabaseTest, MissingOldListIsReported) {
    Run([&] {
        StartDatabaseModules();
        Upgrade().config.user_database_path = "C:\\NEW\\";
        ConvertUserDatabase(kV100, "C:\\OLD\\USERINFO.DAT");
    });
    EXPECT_EQ(messages(), std::vector<std::string>{"Unable to open C:\\OLD\\USERINFO.DAT"});
    EXPECT_TRUE(std::filesystem::exists(Home("ALLUSERS.DAT")));
}

}  // namespace
}  // namespace ormb::upgrade
