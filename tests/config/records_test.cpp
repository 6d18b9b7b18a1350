#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "config/records/bit_set.h"
#include "config/records/conf_desc_record.h"
#include "config/records/config_record.h"
#include "config/records/door_state.h"
#include "config/records/file_area_record.h"
#include "config/records/idle_program_record.h"
#include "config/records/mdm_record.h"
#include "config/records/sec_level_record.h"

namespace ormb::config {
namespace {

template <typename T>
std::string BytesOf(const T& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// An expected record image: zero bytes with fields laid over them at their offsets.
class Image {
public:
    explicit Image(std::size_t size) : bytes_(size, '\0') {}

    Image& Put(std::size_t offset, const std::string& b) {
        EXPECT_LE(offset + b.size(), bytes_.size()) << offset;
        bytes_.replace(offset, b.size(), b);
        return *this;
    }
    Image& Byte(std::size_t offset, unsigned v) { return Put(offset, std::string(1, char(v))); }
    Image& Word(std::size_t offset, unsigned v) {
        return Put(offset, {char(v & 0xFF), char(v >> 8 & 0xFF)});
    }
    Image& Long(std::size_t offset, std::uint32_t v) {
        return Put(offset, {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF),
                            char(v >> 24 & 0xFF)});
    }
    // s[n]: length byte, the text, zeros to n + 1 bytes.
    Image& Str(std::size_t offset, std::size_t n, const std::string& text) {
        std::string b(1, char(text.size()));
        b += text;
        b.resize(n + 1, '\0');
        return Put(offset, b);
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// The first differing offset, for readable failures.
std::string FirstDifference(const std::string& got, const std::string& want) {
    if (got.size() != want.size()) return "sizes differ";
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i]) {
            return "offset " + std::to_string(i) + ": got " + std::to_string(std::uint8_t(got[i])) +
                   ", want " + std::to_string(std::uint8_t(want[i]));
        }
    }
    return "";
}

void ExpectBytes(const std::string& got, const std::string& want) {
    EXPECT_TRUE(got == want) << FirstDifference(got, want);
}

void ExpectModemDefaults(Image& image, std::size_t base) {
    image.Byte(base + 0, 4)
        .Byte(base + 1, 0)
        .Byte(base + 2, 4)
        .Byte(base + 3, 30)
        .Byte(base + 4, 0)
        .Byte(base + 5, 4)
        .Word(base + 6, 0x3F8)
        .Word(base + 8, 1000)
        .Word(base + 10, 2000)
        .Word(base + 12, 1000)
        .Word(base + 14, 2800)
        .Word(base + 16, 2000)
        .Str(base + 20, 10, "RING")
        .Str(base + 31, 10, "ATA")
        .Str(base + 42, 10, "ATZ")
        .Str(base + 53, 20, "ATH0")
        .Str(base + 74, 20, "ATH1")
        .Str(base + 95, 40, "ARQ|MNP")
        .Str(base + 136, 40, "");
    const char* connect[] = {"CONNECT", "1200",  "2400",  "4800", "9600",
                             "14400",   "19200", "38400", "57600"};
    for (std::size_t k = 0; k < 9; ++k) image.Str(base + 177 + 16 * k, 15, connect[k]);
}

TEST(ModemRecord, DefaultBytesAtTheirOffsets) {
    Image want(321);
    ExpectModemDefaults(want, 0);
    ExpectBytes(BytesOf(DefaultMdmRecord()), want.bytes());
}

struct MenuExpectation {
    std::size_t menu;
    std::string letters;
    std::vector<std::string> texts;
    unsigned usual_level;
    std::vector<std::pair<std::string, unsigned>> other_levels;  // letters, level
};

void ExpectMenu(Image& image, const MenuExpectation& m) {
    const std::size_t base = 1033 + 1000 * m.menu;
    for (std::size_t i = 1; i <= 25; ++i) {
        image.Byte(base + 899 + i, unsigned(i));
        image.Byte(base + 924 + i, ' ');
        image.Word(base + 948 + 2 * i, 9999);
    }
    for (std::size_t i = 1; i <= m.letters.size(); ++i) {
        const char letter = m.letters[i - 1];
        const std::string& text = m.texts[i - 1];
        const std::string head = std::string("[") + letter + "]";
        image.Str(base + 36 * (i - 1), 35, head + std::string(28 - 3 - text.size(), '.') + text);
        image.Byte(base + 924 + i, unsigned(letter));
        unsigned level = m.usual_level;
        for (const auto& [letters, other] : m.other_levels) {
            if (letters.find(letter) != std::string::npos) level = other;
        }
        image.Word(base + 948 + 2 * i, level);
    }
}

TEST(ConfigRecordDefaults, EveryFieldAtItsOffset) {
    Image want(5379);
    want.Str(0, 5, "3.50M")
        .Str(6, 15, "John")
        .Str(22, 15, "Doe")
        .Str(38, 25, "12-20-90")
        .Str(64, 30, "ORMBRIN! BBS")
        .Str(95, 67, "D:\\QX30\\DATA\\")
        .Str(163, 67, "D:\\QX30\\DATA\\")
        .Str(231, 67, "D:\\QX30\\DATA\\")
        .Str(299, 67, "D:\\QX30\\ATTACH\\")
        .Str(367, 10, "NEWUSER")
        .Byte(378, 2)
        .Byte(379, 0)
        .Byte(380, 0)
        .Byte(381, 0)
        .Byte(382, 1)
        .Byte(793, 0)
        .Byte(794, 1)
        .Byte(795, 5)
        .Byte(796, 23)
        .Word(797, 0)
        .Word(799, 0)
        .Word(801, 26)
        .Word(803, 26)
        .Word(805, 30)
        .Long(807, 0x0202020C)
        .Str(811, 40, "mm/dd/yy")
        .Str(852, 40, "HH:mmte")
        .Word(1027, 5)
        .Long(1029, 64800)
        .Str(5033, 3, "ZIP")
        .Byte(5037, 0)
        .Str(5038, 15, "")
        .Byte(5054, 0)
        .Byte(5055, 0)
        .Byte(5056, 1)
        .Byte(5057, 0);
    for (std::size_t k = 1; k <= 10; ++k) {
        want.Byte(383 + (k - 1), ' ')
            .Str(393 + 13 * (k - 1), 12, " ")
            .Str(523 + 13 * (k - 1), 12, " ")
            .Str(653 + 13 * (k - 1), 12, " ")
            .Byte(782 + k, 1);
    }
    const std::vector<MenuExpectation> menus = {
        {0,
         "MFCBPIQVYSUDNGH?1JXZWT",
         {"Message menu", "File menu", "Comments to the sysop", "Bulletin menu", "Page the sysop",
          "Initial welcome screen", "Questionnaire", "Verify a user", "Your settings",
          "System statistics", "Userlog list", "Doors", "Newsletter", "Goodbye & Logoff",
          "Help level", "Command help", "Sysop menu", "Join conference", "DOS hook 1",
          "DOS hook 2", "Who is online", "Talk with other node(s)"},
         10,
         {{"PQDWT", 100}, {"1XZ", 1000}}},
        {1,
         "QJRSEKGH?FTU1XZ",
         {"Quit to main menu", "Join conference", "Read messages", "Search for messages",
          "Enter a new message", "Kill a message", "Goodbye & logoff", "Help level",
          "Command help", "File menu", "Varnok offline msg door", "Update conf scan/read",
          "Sysop menu", "DOS hook 1", "DOS hook 2"},
         10,
         {{"1XZ", 1000}}},
        {2,
         "QILDUNSPFGH?MVR1JEXZ",
         {"Quit to main menu", "Information on a file", "List available files",
          "Download a file(s)", "Upload a file(s)", "New files search", "Search for files",
          "Personal file statistics", "File transfer info", "Goodbye & logoff", "Help level",
          "Command help", "Message menu", "View a compressed file", "Read a text file",
          "Sysop menu", "Join conference", "Edit marked list", "DOS hook 1", "DOS hook 2"},
         10,
         {{"1XZ", 1000}}},
        {3,
         "QDEUHGAKFSPN?12XZ",
         {"Quit to main menu", "Drop to DOS", "Event management", "User database area",
          "Help level", "Goodbye & logoff", "Activity log listing", "Kill the activity log",
          "File database area", "Status of databases", "Purge deleted mail", "Node management",
          "Command help", "Message menu", "File menu", "DOS hook 1", "DOS hook 2"},
         1000,
         {{"QG", 10}}},
    };
    for (const auto& m : menus) ExpectMenu(want, m);
    want.Word(1033 + 1000 + 948 + 2 * 16, 1000);  // message menu item 16
    ExpectModemDefaults(want, 5058);

    ExpectBytes(BytesOf(DefaultConfigRecord('D')), want.bytes());
}

TEST(ConfigRecordDefaults, MenuDescriptionsReadAsShipped) {
    const ConfigRecord c = DefaultConfigRecord('C');
    EXPECT_EQ(c.menus[kMainMenu].description[0].str(), "[M].............Message menu");
    EXPECT_EQ(c.menus[kMainMenu].description[21].str(), "[T]..Talk with other node(s)");
    EXPECT_EQ(c.menus[kSysopMenu].description[14].str(), "[2]................File menu");
    EXPECT_TRUE(c.menus[kFileMenu].description[20].empty());
}

TEST(OptionFlags, PackingSkipsBit15AndDropsUnusedBits) {
    struct Case {
        OptionFlags stored;
        std::vector<std::size_t> set_elements;
        OptionFlags repacked;
    };
    const std::vector<Case> cases = {
        {0x00000000, {}, 0x00000000},
        {0x0202020C, {2, 3, 9, 16, 24}, 0x0202020C},
        {0x00008020, {5}, 0x00000020},
        {0x00004000, {14}, 0x00004000},
        {0x00010000, {15}, 0x00010000},
        {0x08000000, {26}, 0x08000000},
        {0xF0000000, {}, 0x00000000},
        {0xFFFFFFFF, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                      14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26},
         0x0FFF7FFF},
    };
    for (const auto& c : cases) {
        const OptionArray options = UnpackOptionFlags(c.stored);
        OptionArray want{};
        for (std::size_t e : c.set_elements) want[e] = true;
        EXPECT_EQ(options, want) << std::hex << c.stored;
        EXPECT_EQ(PackOptionFlags(options), c.repacked) << std::hex << c.stored;
    }
}

TEST(AccessSets, BitNumbersMapToByteAndMask) {
    struct Case {
        std::size_t bit;
        std::size_t byte;
        std::uint8_t mask;
    };
    const std::vector<Case> cases = {{0, 0, 0x01}, {7, 0, 0x80}, {8, 1, 0x01},
                                     {999, 124, 0x80}, {1007, 125, 0x80}};
    for (const auto& c : cases) {
        AccessSet s{};
        s.Set(c.bit);
        EXPECT_TRUE(s.Test(c.bit)) << c.bit;
        for (std::size_t i = 0; i < sizeof s.bytes; ++i) {
            EXPECT_EQ(s.bytes[i], i == c.byte ? c.mask : 0) << c.bit << " byte " << i;
        }
        s.Set(c.bit, false);
        EXPECT_EQ(s, AccessSet{}) << c.bit;
    }
}

TEST(AccessSets, BitsPastTheStorageReadClearAndAreNotWritten) {
    AccessSet a{};
    a.Set(1008);
    EXPECT_FALSE(a.Test(1008));
    EXPECT_EQ(a, AccessSet{});
    NodeSet n{};
    n.Set(250);
    n.Set(256);
    EXPECT_TRUE(n.Test(250));
    EXPECT_FALSE(n.Test(256));
    EXPECT_EQ(n.bytes[31], 0x04);
}

TEST(DefinitionRecords, NewConferenceHasDefaultPathsAndItsNumber) {
    Image want(600);
    want.Str(179, 67, "E:\\QX30\\BULL\\")
        .Str(247, 67, "E:\\QX30\\QUES\\")
        .Str(315, 67, "E:\\QX30\\MENU\\")
        .Str(383, 67, "E:\\QX30\\HELP\\")
        .Str(451, 67, "E:\\QX30\\DISP\\")
        .Str(519, 67, "E:\\QX30\\MSG\\")
        .Byte(587, 150)
        .Word(588, 0x002E)
        .Word(590, 5)
        .Byte(596, 1);
    ExpectBytes(BytesOf(DefaultConfDescRecord('E', 5)), want.bytes());

    Image blank(600);
    blank.Word(590, 517);
    ExpectBytes(BytesOf(BlankConfDescRecord(517)), blank.bytes());
}

TEST(DefinitionRecords, NewProfileHoldsOnlyItsNameAndLimits) {
    Image want(592);
    want.Str(0, 10, "SYSOP")
        .Byte(573, '5')
        .Word(574, 10)
        .Word(576, 1023)
        .Word(578, 30)
        .Word(580, 999)
        .Word(588, 9999)
        .Word(590, 9999);
    const SecLevelRecord p = NewSecLevelRecord("SYSOP");
    ExpectBytes(BytesOf(p), want.bytes());
    ExpectBytes(BytesOf(IndexOf(p)), want.bytes().substr(0, 11));
}

TEST(DefinitionRecords, DisplaySetCharacters) {
    for (char c : std::string("AZ09 @!#$%&'()-^_`{}~")) EXPECT_TRUE(IsDisplaySetChar(c)) << c;
    for (char c : std::string("a*?./\\:;,\"<>|+=[]\x7F")) EXPECT_FALSE(IsDisplaySetChar(c)) << c;
    EXPECT_FALSE(IsDisplaySetChar('\0'));
}

TEST(DefinitionRecords, HookNamesThenDoorNumbers) {
    const std::vector<std::pair<std::size_t, std::string>> cases = {
        {0, "Main 1"}, {1, "Main 2"}, {2, "Message 1"}, {3, "Message 2"}, {4, "File 1"},
        {5, "File 2"}, {6, "Sysop 1"}, {7, "Sysop 2"}, {8, "Mail"}, {9, "Dos"},
        {10, "1"},     {12, "3"},      {1009, "1000"}};
    for (const auto& [entry, name] : cases) EXPECT_EQ(HookName(entry), name) << entry;
    EXPECT_EQ(DoorEntry(1), 10u);
    EXPECT_EQ(DoorEntry(3), 12u);
}

TEST(DefinitionRecords, DoorStateKeepsOnlyTheTwoBits) {
    EXPECT_EQ(DoorStateByte::Make(false, false).bits, 0);
    EXPECT_EQ(DoorStateByte::Make(true, false).bits, 1);
    EXPECT_EQ(DoorStateByte::Make(false, true).bits, 2);
    EXPECT_EQ(DoorStateByte::Make(true, true).bits, 3);
    const DoorStateByte stored{0xFD};
    EXPECT_TRUE(stored.multiuser());
    EXPECT_FALSE(stored.in_use());
}

TEST(DefinitionRecords, StringFieldsSitAtTheirOffsets) {
    FileAreaRecord area{};
    area.name = "Uploads";
    area.alternate_paths[2] = "C:\\ALT3\\";
    Image want_area(303);
    want_area.Str(0, 30, "Uploads").Str(235, 67, "C:\\ALT3\\");
    ExpectBytes(BytesOf(area), want_area.bytes());

    IdleProgramRecord idle{};
    idle.description = "Fireworks";
    idle.program = "C:\\BIN\\FIRE.EXE";
    Image want_idle(111);
    want_idle.Str(0, 30, "Fireworks").Str(31, 79, "C:\\BIN\\FIRE.EXE");
    ExpectBytes(BytesOf(idle), want_idle.bytes());
}

}  // namespace
}  // namespace ormb::config
