/*
 * Turns keys into 16-bit codes with the scan code in the high byte and the character, or 0, in the
 * low byte. The terminal decoder comes in with a character or a key and its modifiers; KeyByName
 * comes in with text such as "Ctrl-F3", strips the modifiers and then calls the same functions, so
 * a named key and a typed one get equal codes. The tables are constant and nothing is remembered
 * between calls, so order does not matter. A key without a code is 0 from AltKeyOfChar and nullopt
 * from KeyByName.
 */
#include "platform/keyboard/key_tables.h"

#include <array>
#include <cctype>
#include <string>

namespace ormb::kbd {
namespace {

// Scan codes of 20h-7Eh on the US keyboard.
constexpr std::array<std::uint8_t, 95> kScanOfChar = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29};

// Per navigation key: plain, Ctrl, Alt scan codes.
struct NavCodes {
    std::uint8_t plain, ctrl, alt;
};
// Indexed by the value of NavKey, so the rows must stay in the order of that enum.
constexpr std::array<NavCodes, 10> kNav = {{{0x48, 0x8D, 0x98},
                                             {0x50, 0x91, 0xA0},
                                             {0x4B, 0x73, 0x9B},
                                             {0x4D, 0x74, 0x9D},
                                             {0x47, 0x77, 0x97},
                                             {0x4F, 0x75, 0x9F},
                                             {0x49, 0x84, 0x99},
                                             {0x51, 0x76, 0xA1},
                                             {0x52, 0x92, 0xA2},
                                             {0x53, 0x93, 0xA3}}};

KeyCode Scan(unsigned scan, unsigned ch = 0) { return static_cast<KeyCode>(scan << 8 | ch); }

}  // namespace

// Shift has no column: Shift-Up gives 4800h just as Up does, and Ctrl-Left gives 7300h.
KeyCode NavigationKey(NavKey key, std::uint8_t shift) {
    const NavCodes& c = kNav[static_cast<std::size_t>(key)];
    if (shift & kAlt) return Scan(c.alt);
    if (shift & kCtrl) return Scan(c.ctrl);
    return Scan(c.plain);
}

KeyCode FunctionKey(int number, std::uint8_t shift) {
    // F1-F10 then F11, F12 for: plain, Shift, Ctrl, Alt.
    const int row = (shift & kAlt) ? 3 : (shift & kCtrl) ? 2 : (shift & (kShiftLeft | kShiftRight)) ? 1 : 0;
    // Codes run on from the first key of each row: Ctrl-F3 is 5Eh + 3 - 1 = 60h, so 6000h. F11 and
    // F12 lie outside those runs and need bases of their own: plain F12 is 85h + 12 - 11 = 86h.
    constexpr std::uint8_t kLow[4] = {0x3B, 0x54, 0x5E, 0x68};
    constexpr std::uint8_t kHigh[4] = {0x85, 0x87, 0x89, 0x8B};
    if (number <= 10) return Scan(kLow[row] + number - 1);
    return Scan(kHigh[row] + number - 11);
}

KeyCode AltKeyOfChar(char ch) {
    // Folding to upper case gives Alt-a and Alt-A one code, 1E00h; the low byte stays 0, which
    // sets it apart from the plain letter.
    const auto c = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(ch)));
    if (c >= 'A' && c <= 'Z') return Scan(kScanOfChar[c - 0x20]);
    if (c >= '1' && c <= '9') return Scan(0x78 + (c - '1'));
    if (c == '0') return Scan(0x81);
    if (c == '-') return Scan(0x82);
    if (c == '=') return Scan(0x83);
    // Enter, Tab and Backspace, as a terminal sends them after the escape of Alt
    if (c == '\r') return Scan(0x1C);
    if (c == '\t') return Scan(0xA5);
    // Terminals differ in which of the two bytes Backspace sends, so both count.
    if (c == 0x7F || c == 0x08) return Scan(0x0E);
    return 0;
}

KeyCode KeyOfControl(std::uint8_t ch) {
    switch (ch) {
        case 0x00: return Scan(0x03);
        case 0x08: return keys::kBackspace;
        case 0x09: return keys::kTab;
        case 0x0D: return keys::kEnter;
        case 0x1B: return keys::kEsc;
        case 0x1C: return Scan(0x2B, 0x1C);
        case 0x1D: return Scan(0x1B, 0x1D);
        case 0x1E: return Scan(0x07, 0x1E);
        case 0x1F: return Scan(0x0C, 0x1F);
        // Control codes 01h-1Ah stand for A-Z, so the letter finds the scan code: 03h becomes 'C',
        // scan 2Eh, and the result is 2E03h. The cases above must catch 08h, 09h and 0Dh first, or
        // Backspace, Tab and Enter would come out as Ctrl-H, Ctrl-I and Ctrl-M.
        default: return Scan(kScanOfChar['A' + ch - 1 - 0x20], ch);
    }
}

KeyCode KeyOfChar(std::uint8_t ch) {
    if (ch < 0x20) return KeyOfControl(ch);
    if (ch < 0x7F) return Scan(kScanOfChar[ch - 0x20], ch);
    return Scan(0, ch);  // typed with Alt and the keypad
}

std::optional<KeyCode> KeyByName(std::string_view name) {
    std::uint8_t shift = 0;
    for (;;) {
        // Each prefix is stripped only if something follows it, so "Alt--" leaves "-" as the key.
        // Prefixes may come in any order.
        if (name.size() > 6 && name.substr(0, 6) == "Shift-") {
            shift |= kShiftLeft;
            name.remove_prefix(6);
        } else if (name.size() > 5 && name.substr(0, 5) == "Ctrl-") {
            shift |= kCtrl;
            name.remove_prefix(5);
        } else if (name.size() > 4 && name.substr(0, 4) == "Alt-") {
            shift |= kAlt;
            name.remove_prefix(4);
        } else {
            break;
        }
    }
    static constexpr std::pair<std::string_view, NavKey> kNavNames[] = {
        {"Up", NavKey::Up},     {"Down", NavKey::Down}, {"Left", NavKey::Left},
        {"Right", NavKey::Right}, {"Home", NavKey::Home}, {"End", NavKey::End},
        {"PgUp", NavKey::PgUp}, {"PgDn", NavKey::PgDn}, {"Ins", NavKey::Ins},
        {"Del", NavKey::Del}};
    for (const auto& [n, key] : kNavNames) {
        if (name == n) return NavigationKey(key, shift);
    }
    if (name.size() >= 2 && name[0] == 'F' && std::isdigit(static_cast<unsigned char>(name[1]))) {
        // Checked before the conversion, so that stoi sees at most two characters, the first a
        // digit, and cannot throw.
        if (name.size() > 3) return std::nullopt;
        const int number = std::stoi(std::string(name.substr(1)));
        if (number < 1 || number > 12) return std::nullopt;
        return FunctionKey(number, shift);
    }
    // Keys whose codes do not follow a rule, by name and shift.
    struct Special {
        std::string_view name;
        std::uint8_t shift;
        KeyCode key;
    };
    static constexpr Special kSpecial[] = {
        {"Esc", 0, keys::kEsc},           {"Esc", kAlt, 0x0100},
        {"Enter", 0, keys::kEnter},       {"Enter", kCtrl, keys::kCtrlEnter},
        {"Enter", kAlt, 0x1C00},          {"Tab", 0, keys::kTab},
        {"Tab", kShiftLeft, keys::kShiftTab}, {"Tab", kCtrl, 0x9400},
        {"Tab", kAlt, 0xA500},            {"BS", 0, keys::kBackspace},
        {"BS", kCtrl, 0x0E7F},            {"BS", kAlt, 0x0E00},
        {"Space", 0, keys::kSpace},       {"Break", kCtrl, keys::kCtrlBreak},
        {"Lt", 0, 0x333C}};
    for (const Special& s : kSpecial) {
        // The modifiers must match exactly: "Ctrl-Alt-Enter" fits no row and ends as nullopt
        // below.
        if (name == s.name && shift == s.shift) return s.key;
    }
    if (name.size() != 1) return std::nullopt;
    const auto ch = static_cast<unsigned char>(name[0]);
    // Case counts here: "a" is 1E61h and "A" is 1E41h. A capital is written as itself, and
    // "Shift-a" is refused at the end.
    if (shift == 0) return KeyOfChar(ch);
    if (shift == kAlt) {
        const KeyCode key = AltKeyOfChar(name[0]);
        return key ? std::optional<KeyCode>(key) : std::nullopt;
    }
    if (shift == kCtrl && std::isalpha(ch)) {
        // Either case gives the letter's place in the alphabet: "Ctrl-c" is 3, so 2E03h.
        return KeyOfControl(static_cast<std::uint8_t>(std::toupper(ch) - 'A' + 1));
    }
    return std::nullopt;
}

}  // namespace ormb::kbd
