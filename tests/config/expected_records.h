// Record images built from the published layouts, for the config tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ormb::config::expected {

// Takes the record's bytes as they lie in memory, any padding included. This only makes sense for
// types that hold their data inline; a std::string member would contribute its own internals
// instead of its text.
template <typename T>
std::string BytesOf(const T& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// An expected record image: zero bytes with fields laid over them at their offsets.
class Image {
public:
    explicit Image(std::size_t size) : bytes_(size, '\0') {}

    // Later writes win over earlier ones, so a test can lay a changed value over a default. The
    // size check reports a field that runs past the end but does not stop: replace would then
    // lengthen the image, or throw if the offset itself lies beyond the end.
    Image& Put(std::size_t offset, const std::string& b) {
        EXPECT_LE(offset + b.size(), bytes_.size()) << offset;
        bytes_.replace(offset, b.size(), b);
        return *this;
    }
    Image& Byte(std::size_t offset, unsigned v) { return Put(offset, std::string(1, char(v))); }
    // Low byte first: 1000 is 03E8h and gives E8 03. The braces build the string from a list of
    // characters, so a zero byte is kept and does not end it.
    Image& Word(std::size_t offset, unsigned v) {
        return Put(offset, {char(v & 0xFF), char(v >> 8 & 0xFF)});
    }
    Image& Long(std::size_t offset, std::uint32_t v) {
        return Put(offset, {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF),
                            char(v >> 24 & 0xFF)});
    }
    // s[n]: length byte, the text, zeros to n + 1 bytes.
    Image& Str(std::size_t offset, std::size_t n, const std::string& text) {
        // The length byte counts the text alone. Keep the text within n: the resize below would
        // cut a longer one while the length byte still counted it whole.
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
inline std::string FirstDifference(const std::string& got, const std::string& want) {
    // The loop uses one bound for both strings, so the sizes must agree first.
    if (got.size() != want.size()) return "sizes differ";
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i]) {
            // Goes through uint8_t so that a byte of FFh reads 255 and not -1 where char is
            // signed.
            return "offset " + std::to_string(i) + ": got " + std::to_string(std::uint8_t(got[i])) +
                   ", want " + std::to_string(std::uint8_t(want[i]));
        }
    }
    return "";
}

// Uses == inside EXPECT_TRUE so that a mismatch in thousands of bytes reports one offset instead
// of printing both strings.
inline void ExpectBytes(const std::string& got, const std::string& want) {
    EXPECT_TRUE(got == want) << FirstDifference(got, want);
}

// Lays a block of 321 bytes from base. Offsets 18 and 19 are not written and keep what the image
// holds.
inline void ExpectModemDefaults(Image& image, std::size_t base) {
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
    // Each string takes 16 bytes, so the last one starts at 177 + 16 * 8 = 305 and ends the block
    // at 321.
    for (std::size_t k = 0; k < 9; ++k) image.Str(base + 177 + 16 * k, 15, connect[k]);
}

// letters and texts run in parallel, one pair for each used item, so texts must be at least as
// long as letters. A letter listed in other_levels takes that level instead of usual_level.
struct MenuExpectation {
    std::size_t menu;
    std::string letters;
    std::vector<std::string> texts;
    unsigned usual_level;
    std::vector<std::pair<std::string, unsigned>> other_levels;  // letters, level
};

inline void ExpectMenu(Image& image, const MenuExpectation& m) {
    // A menu takes 1000 bytes: 25 strings of 36 bytes, 25 item numbers from 900, 25 key letters
    // from 925 and 25 two-byte levels from 950. Menu 3 starts at 4033 and ends just before the
    // field at 5033.
    const std::size_t base = 1033 + 1000 * m.menu;
    // All 25 items first get the values of an unused one; the loop below overwrites the used ones,
    // so it has to come second.
    for (std::size_t i = 1; i <= 25; ++i) {
        image.Byte(base + 899 + i, unsigned(i));
        image.Byte(base + 924 + i, ' ');
        image.Word(base + 948 + 2 * i, 9999);
    }
    for (std::size_t i = 1; i <= m.letters.size(); ++i) {
        const char letter = m.letters[i - 1];
        const std::string& text = m.texts[i - 1];
        const std::string head = std::string("[") + letter + "]";
        // The result has 28 characters: "Doors" gives [D], 20 dots and its five letters. A text
        // may have at most 25 characters, because the subtraction is unsigned and would wrap.
        image.Str(base + 36 * (i - 1), 35, head + std::string(28 - 3 - text.size(), '.') + text);
        image.Byte(base + 924 + i, unsigned(letter));
        unsigned level = m.usual_level;
        for (const auto& [letters, other] : m.other_levels) {
            if (letters.find(letter) != std::string::npos) level = other;
        }
        image.Word(base + 948 + 2 * i, level);
    }
}

// MAKEORMB.DAT of a new installation on `drive`, field by field.
inline Image DefaultConfigImage(char drive) {
    const std::string d(1, drive);
    // Bytes that nothing below writes are expected to be zero, for example 893 to 1026, between
    // the string at 852 and the word at 1027.
    Image want(5379);
    want.Str(0, 5, "3.50M")
        .Str(6, 15, "John")
        .Str(22, 15, "Doe")
        .Str(38, 25, "12-20-90")
        .Str(64, 30, "ORMBRIN! BBS")
        .Str(95, 67, d + ":\\QX30\\DATA\\")
        .Str(163, 67, d + ":\\QX30\\DATA\\")
        .Str(231, 67, d + ":\\QX30\\DATA\\")
        .Str(299, 67, d + ":\\QX30\\ATTACH\\")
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
    // Five tables of ten entries fill 383 to 792 without a gap. The strings take 13 bytes each,
    // which puts their tables 130 bytes apart.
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
    // Has to follow the menu loop, which gives this item 9999 because the menu has only 15
    // letters.
    want.Word(1033 + 1000 + 948 + 2 * 16, 1000);  // message menu item 16
    // 5058 plus the 321 bytes of the modem block is 5379, the end of the image.
    ExpectModemDefaults(want, 5058);

    return want;
}

}  // namespace ormb::config::expected
