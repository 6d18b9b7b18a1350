/*
 * Turns key-script text into a list of events in one pass from left to right. A plain byte becomes
 * a key directly, a multi-byte character goes through code page 437, and a bracketed name is tried
 * as Idle, then as a key, then as a mouse click. The first piece that cannot be read ends the
 * pass.
 */
#include <charconv>

#include "platform/keyboard/keyboard.h"
#include "platform/video/cp437.h"

namespace ormb::kbd {
namespace {

// "Mouse-Left 12,13": the button key and the position; false when it is not a mouse name.
bool ParseMouse(std::string_view name, ScriptEvent& event) {
    struct Button {
        std::string_view name;
        KeyCode key;
    };
    static constexpr Button kButtons[] = {{"Mouse-Left ", keys::kMouseLeft},
                                          {"Mouse-Right ", keys::kMouseRight},
                                          {"Mouse-Centre ", keys::kMouseCentre}};
    for (const Button& b : kButtons) {
        // The table names end in a space, so a name without a place never matches. A name shorter
        // than the entry just compares unequal.
        if (name.substr(0, b.name.size()) != b.name) continue;
        const std::string_view place = name.substr(b.name.size());
        const std::size_t comma = place.find(',');
        if (comma == std::string_view::npos) return false;
        int x = 0, y = 0;
        const auto rx = std::from_chars(place.data(), place.data() + comma, x);
        const auto ry = std::from_chars(place.data() + comma + 1, place.data() + place.size(), y);
        // Each number must end exactly at the comma or at the end: "12,13" passes, "12,13x" stops
        // at the x and is refused.
        if (rx.ptr != place.data() + comma || ry.ptr != place.data() + place.size()) return false;
        event = ScriptEvent{ScriptEvent::Kind::Mouse, b.key, x, y};
        return true;
    }
    return false;
}

// The UTF-8 character at text[i] as a code page 437 key; `length` gets its bytes.
std::optional<KeyCode> Utf8Key(std::string_view text, std::size_t i, std::size_t& length) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // A length of 1 here is a stray continuation byte (80h-BFh), as the caller passes only bytes
    // from 80h up. The second test keeps the loop inside the text.
    if (length == 1 || i + length > text.size()) return std::nullopt;
    // Keeps the payload bits of the lead byte. For C3h A9h the mask is 1Fh, which leaves 3, and
    // the loop makes 3 << 6 | 29h = E9h.
    char32_t cp = b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<std::uint8_t>(text[i + k]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        cp = cp << 6 | (next & 0x3F);
    }
    const auto ch = video::UnicodeToCp437(cp);
    if (!ch) return std::nullopt;
    return KeyOfChar(*ch);
}

}  // namespace

std::vector<ScriptEvent> ParseKeyScript(std::string_view text, std::string& error) {
    std::vector<ScriptEvent> events;
    error.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') continue;
        if (static_cast<std::uint8_t>(c) >= 0x80) {
            std::size_t length = 1;
            const auto key = Utf8Key(text, i, length);
            if (!key) {
                error = "not a character of the screen at offset " + std::to_string(i);
                return events;
            }
            events.push_back({ScriptEvent::Kind::Key, *key});
            // The loop's own ++i steps over the last byte.
            i += length - 1;
            continue;
        }
        if (c != '<') {
            events.push_back({ScriptEvent::Kind::Key, KeyOfChar(static_cast<std::uint8_t>(c))});
            continue;
        }
        const std::size_t close = text.find('>', i + 1);
        // For "<F1>" at offset 0, close is 3 and the name is 2 long. Without a ">" the name runs
        // to the end of the text, for the error message.
        const std::string_view name =
            text.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
        ScriptEvent event;
        if (close == std::string_view::npos) {
            error = "unclosed <" + std::string(name) + " at offset " + std::to_string(i);
            return events;
        }
        if (name == "Idle") {
            event.kind = ScriptEvent::Kind::Idle;
        } else if (const auto key = KeyByName(name)) {
            event.key = *key;
        } else if (!ParseMouse(name, event)) {
            error = "unknown key <" + std::string(name) + "> at offset " + std::to_string(i);
            return events;
        }
        events.push_back(event);
        i = close;
    }
    return events;
}

}  // namespace ormb::kbd
