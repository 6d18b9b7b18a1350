/*
 * Pins down the exact bytes of the index keys built from user, file, message and network user
 * records, along with record lengths, index descriptions and the check for plain file names. Most
 * tests fill a record or two, list the expected results in a table and compare row by row without
 * stopping at the first mismatch. The last test hands key numbers outside the valid range to the
 * database classes, runs each call as a program of its own and looks for the message in the error
 * log.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "doorlib/database_support.h"
#include "doorlib/file_database.h"
#include "doorlib/file_record.h"
#include "doorlib/key_forms.h"
#include "doorlib/message_database.h"
#include "doorlib/message_record.h"
#include "doorlib/net_user_record.h"
#include "doorlib/record_view.h"
#include "doorlib/user_database.h"
#include "doorlib/user_record.h"
#include "platform/runtime/exit_chain.h"
#include "tests/doorlib/doorlib_fixture.h"

namespace ormb::doorlib {
namespace {

// "CE DA 74" as bytes.
std::string Hex(const std::string& text) {
    std::istringstream in(text);
    std::string key;
    // Extracting into a char type would read one character at a time instead of a hex number.
    unsigned byte = 0;
    while (in >> std::hex >> byte) key.push_back(static_cast<char>(byte));
    return key;
}

std::string Zeros(std::size_t n) { return std::string(n, '\0'); }

// Ten characters at six bits each take 60 bits, so 8 bytes, and zeros fill the key up to the 19
// bytes of the index.
const std::string kSmithJohn = Hex("CE DA 74 A0 0A AF A2 E0") + Zeros(11);

UserRecord User(const std::string& name, const std::string& alias = "") {
    UserRecord user{};
    user.name = name;
    user.profile = "NEWUSER";
    user.alias = alias;
    // The value for a user who never expires. Its key FF FF is the highest a two-byte key can be,
    // so it sorts after the dated ones.
    user.expiration_day = 65535;
    return user;
}

TEST(UserKeys, EachIndexHasItsForm) {
    struct Case {
        std::string what;
        UserRecord user;
        std::uint16_t key;
        std::string expected;
    };
    UserRecord expiring = User("JOHN SMITH");
    // The two bytes differ, so the expected 12 34 shows that the high byte goes first. That way
    // comparing keys byte by byte gives the order of the numbers.
    expiring.expiration_day = 0x1234;
    const std::vector<Case> cases = {
        {"name, last name first", User("JOHN SMITH"), 1, kSmithJohn},
        {"name in lower case", User("john smith"), 1, kSmithJohn},
        {"profile then name", User("JOHN SMITH"), 2, Hex("BA 5D F5 CE 5C 80 00 00") + kSmithJohn},
        {"never expires", User("JOHN SMITH"), 3, Hex("FF FF")},
        {"expiration day", expiring, 3, Hex("12 34")},
        {"no alias", User("JOHN SMITH"), 4, ""},
        // The alias in its own word order.
        {"alias", User("JOHN SMITH", "THE DUDE"), 4, Hex("D2 89 40 93 59 25") + Zeros(13)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UserKey(c.key, c.user), c.expected) << c.what;
    }
}

TEST(FileKeys, EachIndexHasItsForm) {
    FileRecord file{};
    file.name = "GAMES.ZIP";
    file.area = 2;
    file.upload_day = 0x1234;
    // A signed long enters the key high byte first with its sign bit flipped: 5 becomes 80 00 00
    // 05. Negative values then sort below positive ones.
    file.upload_long = 5;
    file.keywords[0] = "BEST";
    const std::string name = Hex("9E 1B 65 CC EE A9 C0 00 00");
    // Copied once the common fields are set, so the two records differ only in the flag, the
    // uploader and the first keyword.
    FileRecord flagged = file;
    flagged.flags = kFileFlagKey4;
    flagged.uploader = "SYSOP";
    flagged.keywords[0] = "";
    struct Case {
        std::string what;
        // A reference, so the records must outlive the table and stay unchanged until the loop has
        // run.
        const FileRecord& file;
        std::uint16_t key;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"name", file, 1, name},
        {"area and name", file, 2, Hex("00 02") + name},
        {"area and upload date", file, 3, Hex("00 02 12 34 80 00 00 05")},
        {"flag clear", file, 4, "0" + name},
        {"flag set", flagged, 4, "1" + name},
        {"no uploader", file, 5, ""},
        {"uploader", flagged, 5, Hex("CF 9C EF C0") + Zeros(15)},
        {"first keyword", file, 6, Hex("8A 5C F4") + Zeros(5)},
        {"no first keyword", flagged, 6, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileKey(c.key, c.file), c.expected) << c.what;
    }
}

TEST(FileKeys, EveryKeywordSlotInUseGivesOneKey) {
    FileRecord file{};
    file.keywords[0] = "BEST";
    file.keywords[2] = "GAMES";
    file.keywords[5] = "UTILITY";
    // Slots 0, 2 and 5 are filled; the empty ones between them give no key and the order of the
    // slots is kept.
    const FileKeywordKeyList keys = FileKeywordKeys(file);
    EXPECT_EQ(std::vector<Key>(keys.begin(), keys.end()),
              (std::vector<Key>{PackNameKey(8, "BEST"), PackNameKey(8, "GAMES"),
                                PackNameKey(8, "UTILITY")}));
    file.text_length = 100;
    EXPECT_EQ(FileRecordLength(file), 391);
}

TEST(MessageKeys, EachIndexHasItsForm) {
    MessageRecord message{};
    message.number = 0x0102;
    message.from = "JOHN SMITH";
    message.to = "SYSOP";
    // 25 characters take 150 of the 152 bits in 19 bytes, so two bits of the Z still fit: the last
    // byte is 87, where a lone A would leave 84.
    message.subject = std::string(25, 'A') + "Z";
    const std::string number = Hex("01 02");
    MessageRecord mail = message;
    mail.flags = message_flag::kPersonal | message_flag::kListed;
    // Differs from mail by one flag, which alone must empty key 5.
    MessageRecord received = mail;
    received.flags |= message_flag::kReceived;
    struct Case {
        std::string what;
        const MessageRecord& message;
        std::uint16_t key;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"number", message, 1, number},
        {"sender", message, 2, NameKey("JOHN SMITH").str() + number},
        {"recipient", message, 3, Hex("CF 9C EF C0") + Zeros(15) + number},
        // The 26th character of the subject adds its top two bits to byte 19.
        {"subject", message, 4, Hex("86 18 61 86 18 61 86 18 61 86 18 61 86 18 61 86 18 61 87") +
                                    number},
        {"public or not mail", message, 5, ""},
        {"unreceived mail", mail, 5, NameKey("SYSOP").str() + number},
        {"received mail", received, 5, ""},
        {"not listed", message, 6, ""},
        {"listed", mail, 6, number},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageKey(c.key, c.message), c.expected) << c.what;
    }
    message.text_length = 300;
    EXPECT_EQ(MessageLength(message), 547);
}

TEST(MessageKeys, AStatusSectionHoldsTwelveBytesAndNoNext) {
    const MessageStatusRecord status = NewMessageStatus();
    std::string expected = Zeros(512);
    expected[506] = 12;
    const auto bytes = StoredBytes(status);
    // The size is passed because the zero bytes would end a C string at once. Comparing the whole
    // section also shows that nothing but byte 506 is set.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), expected);
}

TEST(NetUserKeys, NameThenNode) {
    EXPECT_EQ(NetUserKey("*HUB", 5), Hex("2A 8D 62") + Zeros(16) + Hex("80 00 00 05"));
    EXPECT_EQ(NetUserKey("*", 0), Hex("28") + Zeros(18) + Hex("80 00 00 00"));
    // Cut to 25 characters.
    EXPECT_EQ(NetUserKey(std::string(25, 'A') + "Z", -1), PackNameKey(19, std::string(25, 'A')) +
                                                             Hex("7F FF FF FF"));
}

TEST(IndexDescriptions, KeyLengthsAndDuplicates) {
    struct Case {
        std::string what;
        isam::IsamKeyDescr keys;
        // Key length and duplicates flag for each index in order. The lengths match the keys
        // above: 27 for the second user index is 8 bytes of profile and 19 of name.
        std::vector<std::pair<int, int>> expected;
    };
    const std::vector<Case> cases = {
        {"users", UserIndexKeys(), {{19, 0}, {27, 0}, {2, 1}, {19, 0}}},
        {"files", FileIndexKeys(), {{9, 0}, {11, 0}, {8, 1}, {10, 0}, {19, 1}, {8, 1}}},
        {"messages", MessageIndexKeys(), {{2, 0}, {21, 0}, {21, 0}, {21, 0}, {21, 0}, {2, 0}}},
        {"network users", NetUserIndexKeys(), {{23, 0}}},
    };
    for (const auto& c : cases) {
        // Runs over the unused slots too, which must stay zero.
        for (std::size_t k = 0; k < isam::kMaxIndexes; ++k) {
            const auto expected = k < c.expected.size() ? c.expected[k] : std::pair{0, 0};
            EXPECT_EQ(c.keys[k].key_length, expected.first) << c.what << " " << k + 1;
            EXPECT_EQ(c.keys[k].duplicates, expected.second) << c.what << " " << k + 1;
        }
    }
}

TEST(PlainFileNames, OnlyNamesThatStayInTheirDirectory) {
    struct Case {
        std::string name;
        bool plain;
    };
    // A leading dot is allowed, but not a name that is only one or two dots. C:CONFIG.SYS has no
    // slash, yet its colon selects a drive.
    const std::vector<Case> cases = {
        {"GAMES.ZIP", true}, {"0000ABCD", true},  {".PROFILE", true},  {"", false},
        {".", false},        {"..", false},       {"..\\AUTOEXEC.BAT", false},
        {"C:CONFIG.SYS", false}, {"SUB\\FILE", false}, {"../FILE", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPlainFileName(c.name), c.plain) << c.name;
}

class KeyNumbers : public testing::DoorDrive {};

TEST_F(KeyNumbers, AKeyNumberBeyondTheIndexesEndsTheProgram) {
    struct Case {
        std::string what;
        // Wrapped in a function so that the call happens inside RunProgram, which returns the exit
        // code to the test.
        std::function<void()> build;
        std::string message;
    };
    UserDatabase users;
    FileDatabase files;
    MessageDatabase messages;
    // Serves all three databases, since the key number is refused whatever the record holds.
    const UserRecord user{};
    const std::vector<Case> cases = {
        {"user 5", [&] { users.BuildKey(5, StoredBytes(user)); },
         "Invalid key number in UserDatabase.BuildKey: 5"},
        {"user 0", [&] { users.BuildKey(0, StoredBytes(user)); },
         "Invalid key number in UserDatabase.BuildKey: 0"},
        {"file 7", [&] { files.BuildKey(7, StoredBytes(user)); },
         "Invalid key number in FileDatabase.BuildKey: 7"},
        {"message 7", [&] { messages.BuildKey(7, StoredBytes(user)); },
         "Invalid key number in MessageDatabase.BuildKey: 7"},
    };
    for (const auto& c : cases) {
        // Without this, a message left by an earlier case could be found in place of the one
        // expected now.
        std::filesystem::remove(Host("ERROR.LOG"));
        EXPECT_EQ(rt::RunProgram(std::vector<std::string>{"VARNOK"}, c.build), 1) << c.what;
        EXPECT_NE(HostContent("ERROR.LOG").find(">>> " + c.message + " <<<"), std::string::npos)
            << c.what;
    }
}

}  // namespace
}  // namespace ormb::doorlib
