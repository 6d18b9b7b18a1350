/*
 * Checks the global changes to security profiles and conferences, and the copying of one record
 * over another. Each table case fills a template, marks some of its lines and repeats the expected
 * effect by hand on a second record. Both records are then compared byte for byte, so a change to
 * an unmarked field fails too. Marks are indexed by line number less one. In the lists, 1 sets a
 * bit, 2 clears it and an untouched entry leaves it alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/conference_copy.h"
#include "config/profile_copy.h"
#include "tests/config/expected_records.h"

namespace ormb::config {
namespace {

using expected::BytesOf;

// A profile with something in every field, so that a change shows wherever it lands.
SecLevelRecord Busy(const char* name) {
    SecLevelRecord p = NewSecLevelRecord(name);
    // Fills everything after the 11 bytes of the name with 5Ah, 01011010 in bits, so that each map
    // byte has both set and clear bits for the cases to change. flags and protocols then get their
    // low 3 and 10 bits set.
    std::memset(reinterpret_cast<char*>(&p) + 11, 0x5A, sizeof p - 11);
    p.flags = 0x07;
    p.protocols = 0x03FF;
    return p;
}

struct ProfileCase {
    std::string what;
    std::function<void(ProfileModify&)> modify;
    std::function<void(SecLevelRecord&)> expect;  // the changes on the profile
};

TEST(GlobalProfileModify, ChangesExactlyTheMarkedFields) {
    // The first case gives the template a value without marking its line, which must change
    // nothing.
    const std::vector<ProfileCase> cases = {
        {"nothing marked", [](ProfileModify& m) { m.model.max_daily_downloads = 20000; }, [](SecLevelRecord&) {}},
        {"downloads and conference entry 1",
         [](ProfileModify& m) {
             m.marked[8 - 1] = m.marked[23 - 1] = true;
             m.model.max_daily_downloads = 20000;
             // Conferences count from 0, so entry 0 is bit 0 of the map. For nodes, doors and
             // areas, entry n - 1 stands for bit n.
             m.conferences[0] = 1;
         },
         [](SecLevelRecord& p) {
             p.max_daily_downloads = 20000;
             p.conferences.bytes[0] = 0x5B;  // bit 0 added to 5Ah
         }},
        {"no upload overwrites keeps bits 0 and 2", [](ProfileModify& m) { m.marked[13 - 1] = true; },
         [](SecLevelRecord& p) { p.flags = 0x05; }},
        {"fast login off", [](ProfileModify& m) {
             // Bit 0 is taken from the template, where it is clear, so 07h becomes 06h. Bit 2 is
             // clear in the template as well, but this line does not carry it and it stays set.
             m.marked[14 - 1] = true;
             m.model.flags = 0x02;
         },
         [](SecLevelRecord& p) { p.flags = 0x06; }},
        {"Kermit cleared", [](ProfileModify& m) {
             m.marked[20 - 1] = true;
             // Entry 7 is bit 7: 03FFh without 0080h is 037Fh.
             m.protocols[7] = 2;
         },
         [](SecLevelRecord& p) { p.protocols = 0x037F; }},
        {"Ascii set, Xmodem cleared", [](ProfileModify& m) {
             m.marked[20 - 1] = true;
             m.protocols[0] = 1;
             m.protocols[1] = 2;
         },
         [](SecLevelRecord& p) { p.protocols = 0x03FD; }},
        {"node 200 set, node 1 cleared", [](ProfileModify& m) {
             m.marked[21 - 1] = true;
             m.nodes[199] = 1;
             m.nodes[0] = 2;
         },
         [](SecLevelRecord& p) {
             // Bit 200 is bit 0 of byte 25, which turns 5Ah into 5Bh. Node 1 is bit 1 of byte 0,
             // and clearing it turns 5Ah into 58h.
             p.nodes.bytes[25] = 0x5B;
             p.nodes.bytes[0] = 0x58;
         }},
        {"door 3 cleared, states of unmarked lines ignored", [](ProfileModify& m) {
             m.marked[22 - 1] = true;
             m.doors[2] = 2;
             m.uploads[0] = 1;
         },
         [](SecLevelRecord& p) { p.doors.bytes[0] = 0x52; }},
        {"upload and download areas", [](ProfileModify& m) {
             m.marked[24 - 1] = m.marked[25 - 1] = true;
             m.uploads[0] = 1;
             m.downloads[3] = 2;
         },
         [](SecLevelRecord& p) {
             p.upload_areas.bytes[0] = 0x5A;  // bit 1 was set already
             // Area 4 is bit 4: 5Ah without 10h is 4Ah.
             p.download_areas.bytes[0] = 0x4A;
         }},
        {"texts and numbers", [](ProfileModify& m) {
             // Thirteen lines are marked but the template is given only three values. The other
             // ten fields take its blank defaults, which is why zeros, a blank display set and an
             // empty display file are expected.
             for (std::size_t line : {3, 4, 5, 6, 7, 9, 10, 11, 12, 15, 16, 17, 18}) m.marked[line - 1] = true;
             m.model.menu_level = 1000;
             m.model.expire_profile = "OLD";
             m.model.sysop_access = 2;
         },
         [](SecLevelRecord& p) {
             p.menu_level = 1000;
             p.display_set = ' ';
             p.daily_time = p.logon_time = 0;
             p.max_ratio = p.upload_compensation = 0;
             p.max_daily_download_k = 0;
             p.verify_birthday_calls = p.verify_phone_calls = 0;
             p.download_warning = 0;
             p.sysop_access = 2;
             p.expire_profile = PString<10>("OLD");
             p.display_file = PString<8>();
         }},
    };
    for (const ProfileCase& c : cases) {
        ProfileModify m;
        c.modify(m);
        SecLevelRecord profile = Busy("SYSOP"), expected = profile;
        c.expect(expected);
        ApplyGlobalProfileModify(m, profile);
        // expected:: still names the namespace although a local variable shares the name, because
        // a name before :: is looked up only among namespaces, types and templates.
        expected::ExpectBytes(BytesOf(profile), BytesOf(expected));
        // HasFailure stays true for the rest of the test, so after one bad case the later ones are
        // named as well. The first name printed is the one to look at.
        EXPECT_FALSE(HasFailure()) << c.what;
    }
}

TEST(GlobalProfileModify, TemplateStartsBlankWithABlankDisplaySet) {
    const ProfileModify m;
    SecLevelRecord expected{};
    expected.display_set = ' ';
    EXPECT_EQ(BytesOf(m.model), BytesOf(expected));
    EXPECT_EQ(m.protocols.size(), 10u);
    EXPECT_EQ(m.nodes.size(), 250u);
    for (const auto* states : {&m.doors, &m.conferences, &m.uploads, &m.downloads}) EXPECT_EQ(states->size(), 1000u);
}

struct ConferenceCase {
    std::string what;
    std::function<void(ConferenceModify&)> modify;
    std::function<void(ConfDescRecord&)> expect;
};

TEST(GlobalConferenceModify, ChangesExactlyTheMarkedFields) {
    ConfDescRecord start = DefaultConfDescRecord('C', 4);
    start.name = "Four";
    // Bit 0 is set here for the case that clears it, and bit 10 is clear for the case that sets
    // it: 032Fh becomes 032Eh or 072Fh.
    start.toggles = 0x032F;
    const std::vector<ConferenceCase> cases = {
        {"read only on", [](ConferenceModify& m) {
             m.marked[27 - 1] = true;
             m.model.toggles = conference_toggle::kReadOnly;
         },
         [](ConfDescRecord& c) { c.toggles = 0x072F; }},
        {"prompt to kill off, the other toggles kept", [](ConferenceModify& m) { m.marked[19 - 1] = true; },
         [](ConfDescRecord& c) { c.toggles = 0x032E; }},
        {"menus path and max lines", [](ConferenceModify& m) {
             m.marked[5 - 1] = m.marked[13 - 1] = true;
             m.model.menu_path = "D:\\MENUS\\";
             m.model.max_lines = 99;
         },
         [](ConfDescRecord& c) {
             c.menu_path = PString<67>("D:\\MENUS\\");
             c.max_lines = 99;
         }},
        {"file area 4 set, area 1 cleared", [](ConferenceModify& m) {
             m.marked[17 - 1] = true;
             m.file_areas[3] = 1;
             m.file_areas[0] = 2;
         },
         [](ConfDescRecord& c) { c.file_areas.bytes[0] = 0x10; }},
        {"sysop, mail type, counts and check name", [](ConferenceModify& m) {
             // Six lines are marked but four fields change, so the other two marks must leave the
             // record as it was.
             for (std::size_t line : {10, 11, 12, 14, 15, 16}) m.marked[line - 1] = true;
             m.model.sysop = "JANE";
             m.model.mail_type = 1;
             m.model.max_messages = 500;
             m.model.check_name = 2;
         },
         [](ConfDescRecord& c) {
             c.sysop = "JANE";
             c.mail_type = 1;
             c.max_messages = 500;
             c.check_name = 2;
         }},
    };
    // Has to come before the loop, which copies start for each case. With bit 1 set, the file area
    // case has something to clear: 02h becomes 10h.
    start.file_areas.Set(1);
    for (const ConferenceCase& c : cases) {
        ConferenceModify m;
        c.modify(m);
        ConfDescRecord conference = start, expected = start;
        c.expect(expected);
        ApplyGlobalModify(m, conference);
        expected::ExpectBytes(BytesOf(conference), BytesOf(expected));
        EXPECT_FALSE(HasFailure()) << c.what;
    }
}

TEST(CopyRecords, TheDestinationKeepsItsNameAndNumber) {
    SecLevelRecord source = Busy("A"), destination = NewSecLevelRecord("B");
    source.flags = 0x07;
    source.reserved_567 = 9;
    destination.name.chars[5] = 'x';  // bytes past the length are the destination's too
    const SecLevelRecord copy = CopiedProfile(source, destination);
    // The name field is a length byte and 10 characters, so the first 11 bytes are the
    // destination's and the source supplies everything after them.
    EXPECT_EQ(BytesOf(copy).substr(0, 11), BytesOf(destination).substr(0, 11));
    EXPECT_EQ(BytesOf(copy).substr(11), BytesOf(source).substr(11));

    ConfDescRecord from = DefaultConfDescRecord('D', 1), to = BlankConfDescRecord(7);
    from.name = "One";
    from.max_messages = 77;
    to.name = "Seven";
    const ConfDescRecord copied = CopiedConference(from, to);
    std::string want = BytesOf(from);
    // A conference keeps two separate pieces: the 26-byte name at the start and the two-byte
    // number at 590.
    want.replace(0, 26, BytesOf(to).substr(0, 26));
    want.replace(590, 2, BytesOf(to).substr(590, 2));
    EXPECT_EQ(BytesOf(copied), want);
}

}  // namespace
}  // namespace ormb::config
