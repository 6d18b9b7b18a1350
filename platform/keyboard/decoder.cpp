#include "platform/keyboard/decoder.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "platform/keyboard/key_tables.h"
#include "platform/video/cp437.h"

namespace ormb::kbd {
namespace {

constexpr char kEscape = '\x1b';
constexpr std::size_t kLongestSequence = 32;
// Mouse reports number the buttons 0 left, 1 centre, 2 right; only presses count.
constexpr KeyCode kMouseButtons[3] = {keys::kMouseLeft, keys::kMouseCentre, keys::kMouseRight};

// The modifier parameter of xterm sequences: 1 + (1 shift, 2 alt, 4 ctrl).
std::uint8_t ShiftOfModifier(int modifier) {
    const int bits = modifier > 1 ? modifier - 1 : 0;
    std::uint8_t shift = 0;
    if (bits & 1) shift |= kShiftLeft;
    if (bits & 2) shift |= kAlt;
    if (bits & 4) shift |= kCtrl;
    return shift;
}

std::vector<int> Parameters(std::string_view text) {
    std::vector<int> params;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        int value = 0;
        std::from_chars(text.data() + start, text.data() + end, value);
        params.push_back(value);
        start = end + 1;
    }
    return params;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes) {
    pending_ += bytes;
    Decode(false);
}

void KeyDecoder::Timeout() { Decode(true); }

bool KeyDecoder::Next(KeyEvent& event) {
    if (ready_.empty()) return false;
    event = ready_.front();
    ready_.pop_front();
    return true;
}

void KeyDecoder::Decode(bool timed_out) {
    while (!pending_.empty()) {
        // no sequence we know is this long: one that never ends is taken as typed
        const std::size_t used = DecodeOne(timed_out || pending_.size() > kLongestSequence);
        if (used == 0) return;
        pending_.erase(0, used);
    }
}

std::size_t KeyDecoder::DecodeOne(bool timed_out) {
    const auto b = static_cast<std::uint8_t>(pending_[0]);
    if (b == kEscape) return DecodeEscape(timed_out);
    if (b >= 0x80) return DecodeUtf8(timed_out);
    if (b == 0x1C) {
        ready_.push_back({keys::kCtrlBreak, kCtrl});  // the terminal's quit key stands for Break
    } else if (b == 0x0A) {
        ready_.push_back({0x240A, kCtrl});
    } else if (b == 0x7F) {
        ready_.push_back({keys::kBackspace});
    } else if (b < 0x20 && b != 0x08 && b != 0x09 && b != 0x0D) {
        ready_.push_back({KeyOfControl(b), kCtrl});
    } else {
        ready_.push_back({KeyOfChar(b)});
    }
    return 1;
}

std::size_t KeyDecoder::DecodeEscape(bool timed_out) {
    if (pending_.size() == 1) {
        if (!timed_out) return 0;
        ready_.push_back({keys::kEsc});
        return 1;
    }
    const char next = pending_[1];
    if (next == '[') {
        const std::size_t used = DecodeCsi();
        if (used > 0) return used;
    } else if (next == 'O') {
        if (pending_.size() < 3) {
            if (!timed_out) return 0;
        } else {
            struct Ss3 {
                char final;
                KeyCode key;
            };
            static constexpr Ss3 kSs3[] = {{'A', keys::kUp},   {'B', keys::kDown}, {'C', keys::kRight},
                                           {'D', keys::kLeft}, {'H', keys::kHome}, {'F', keys::kEnd},
                                           {'P', keys::kF1},   {'Q', 0x3C00},      {'R', 0x3D00},
                                           {'S', 0x3E00},      {'M', keys::kEnter}};
            for (const Ss3& s : kSs3) {
                if (pending_[2] == s.final) {
                    ready_.push_back({s.key});
                    return 3;
                }
            }
            // Ctrl with the arrows on rxvt.
            constexpr std::string_view kCtrlArrowFinals = "abcd";
            constexpr NavKey kCtrlArrows[] = {NavKey::Up, NavKey::Down, NavKey::Right, NavKey::Left};
            if (const std::size_t k = kCtrlArrowFinals.find(pending_[2]); k != std::string_view::npos) {
                ready_.push_back({NavigationKey(kCtrlArrows[k], kCtrl), kCtrl});
                return 3;
            }
            // The keypad of a terminal in application keypad mode.
            constexpr std::string_view kKeypadFinals = "pqrstuvwxyjklmnoX", kKeypadChars = "0123456789*+,-./=";
            if (const std::size_t k = kKeypadFinals.find(pending_[2]); k != std::string_view::npos) {
                ready_.push_back({KeyOfChar(static_cast<std::uint8_t>(kKeypadChars[k]))});
                return 3;
            }
        }
    } else if (const KeyCode alt = AltKeyOfChar(next); alt != 0) {
        ready_.push_back({alt, kAlt});
        return 2;
    }
    if (next == '[' && !timed_out) return 0;
    // Not a sequence we know: the escape is a key of its own, the rest is typed text.
    ready_.push_back({keys::kEsc});
    return 1;
}

// ESC [ parameters final. Returns 0 when incomplete or unknown (the caller tells them apart by
// whether it timed out).
std::size_t KeyDecoder::DecodeCsi() {
    std::size_t i = 2;
    if (i < pending_.size() && pending_[i] == '[') {  // Linux console F1-F5: ESC [ [ A-E
        if (i + 1 >= pending_.size()) return 0;
        const char f = pending_[i + 1];
        if (f < 'A' || f > 'E') return 0;
        ready_.push_back({FunctionKey(f - 'A' + 1, 0)});
        return i + 2;
    }
    if (i < pending_.size() && pending_[i] == 'M') {
        // The report of a terminal without the SGR form: button, column and row as bytes + 32.
        if (pending_.size() < i + 4) return 0;
        const int button = static_cast<std::uint8_t>(pending_[i + 1]) - 32;
        if (button >= 0 && button < 3) {
            ready_.push_back({kMouseButtons[button], 0, static_cast<std::uint8_t>(pending_[i + 2]) - 32,
                              static_cast<std::uint8_t>(pending_[i + 3]) - 32});
        }
        return i + 4;
    }
    const bool mouse = i < pending_.size() && pending_[i] == '<';
    if (mouse) ++i;
    const std::size_t params_at = i;
    while (i < pending_.size() && pending_[i] >= 0x30 && pending_[i] <= 0x3F) ++i;
    if (i >= pending_.size()) return 0;
    const char final = pending_[i];
    const std::vector<int> p = Parameters(std::string_view(pending_).substr(params_at, i - params_at));
    const std::size_t used = i + 1;
    if (mouse) {
        // SGR report: button;column;row, M on press, m on release.
        if (final == 'M' && p.size() == 3 && p[0] >= 0 && p[0] < 3) {
            ready_.push_back({kMouseButtons[p[0]], 0, p[1], p[2]});
        }
        return used;
    }
    const std::uint8_t shift = ShiftOfModifier(p.size() > 1 ? p[1] : 0);
    struct Final {
        char final;
        NavKey key;
    };
    static constexpr Final kFinals[] = {{'A', NavKey::Up},    {'B', NavKey::Down}, {'C', NavKey::Right},
                                        {'D', NavKey::Left},  {'H', NavKey::Home}, {'F', NavKey::End}};
    for (const Final& f : kFinals) {
        if (final == f.final) {
            ready_.push_back({NavigationKey(f.key, shift), shift});
            return used;
        }
    }
    if (final >= 'P' && final <= 'S') {
        ready_.push_back({FunctionKey(final - 'P' + 1, shift), shift});
        return used;
    }
    if (final == 'Z') {
        ready_.push_back({keys::kShiftTab, kShiftLeft});
        return used;
    }
    // The xterm form ends in "~" and carries the modifiers as a parameter; the rxvt form ends
    // in "^" (Ctrl), "$" (Shift) or "@" (both).
    const std::uint8_t rxvt_shift =
        final == '^' ? kCtrl : final == '$' ? kShiftLeft : final == '@' ? kCtrl | kShiftLeft : 0;
    if ((final == '~' || rxvt_shift != 0) && !p.empty()) {
        struct Tilde {
            int number;
            bool function;
            int which;  // NavKey or function key number
        };
        static constexpr Tilde kTilde[] = {
            {1, false, int(NavKey::Home)}, {2, false, int(NavKey::Ins)}, {3, false, int(NavKey::Del)},
            {4, false, int(NavKey::End)},  {5, false, int(NavKey::PgUp)}, {6, false, int(NavKey::PgDn)},
            {7, false, int(NavKey::Home)}, {8, false, int(NavKey::End)},  {11, true, 1},
            {12, true, 2},  {13, true, 3},  {14, true, 4},  {15, true, 5},  {17, true, 6},
            {18, true, 7},  {19, true, 8},  {20, true, 9},  {21, true, 10}, {23, true, 11},
            {24, true, 12}};
        for (const Tilde& t : kTilde) {
            if (p[0] != t.number) continue;
            const auto held = static_cast<std::uint8_t>(shift | rxvt_shift);
            const KeyCode key = t.function ? FunctionKey(t.which, held)
                                           : NavigationKey(static_cast<NavKey>(t.which), held);
            ready_.push_back({key, held});
            return used;
        }
    }
    return used;  // a complete sequence we do not know is dropped
}

std::size_t KeyDecoder::DecodeUtf8(bool timed_out) {
    const auto b = static_cast<std::uint8_t>(pending_[0]);
    const std::size_t length = std::max<std::size_t>(video::Utf8SequenceLength(b), 1);
    // A byte that does not continue the character ends it: the bytes before it are dropped and
    // it is decoded as a key of its own (a terminal that does not send UTF-8, line noise).
    std::size_t have = 1;
    while (have < length && have < pending_.size() && (static_cast<std::uint8_t>(pending_[have]) & 0xC0) == 0x80) {
        ++have;
    }
    if (have < length) return have == pending_.size() && !timed_out ? 0 : have;
    if (length > 1) {
        const char32_t cp = video::Utf8CodePoint(std::string_view(pending_).substr(0, length));
        if (const auto ch = video::UnicodeToCp437(cp); ch && *ch >= 0x80) ready_.push_back({KeyOfChar(*ch)});
    }
    return length;  // a stray byte or a character without a glyph is dropped
}

}  // namespace ormb::kbd
