/*
 * Builds the lines of the global modify screens as bundles of closures: one gives the text shown,
 * one makes the edit field, and number lines add a range check. The closures work on the template
 * through references or offsets, so the template has to outlive the lines.
 */
#include "config/modify_lines.h"

#include "kit/entry.h"

namespace ormb::config {

// Any size other than 1 is handled as a word.
kit::Var<std::int32_t> NumberOfSize(void* record, std::size_t offset, std::size_t size) {
    return size == 1 ? NumberAt<std::uint8_t>(record, offset) : NumberAt<std::uint16_t>(record, offset);
}

GlobalLine NumberLine(std::string name, void* model, std::size_t offset, std::size_t size, std::int32_t high,
                      std::int32_t low) {
    const kit::Var<std::int32_t> value = NumberOfSize(model, offset, size);
    return {GlobalLine::Kind::kValue, std::move(name), [value] { return std::to_string(value.get()); },
            [value, low, high] { return NumberEntry(value, low, high); },
            {},
            [value, low, high] {
                // Checked against the value as it stands, so an untouched template value can fail
                // too: 0 with a low of 1 is refused. An empty string means accepted.
                const std::int32_t v = value.get();
                if (v >= low && v <= high) return std::string();
                return "Enter a number from " + std::to_string(low) + " to " + std::to_string(high);
            }};
}

GlobalLine CharLine(std::string name, char& c, std::function<bool(char)> allowed) {
    return {GlobalLine::Kind::kValue, std::move(name), [&c] { return std::string(1, c); },
            [&c, allowed] { return CharEntry(c, allowed); }};
}

GlobalLine ChoiceLine(std::string name, std::uint8_t& choice, std::vector<std::string> texts) {
    return {GlobalLine::Kind::kValue, std::move(name),
            [&choice, texts] { return choice < texts.size() ? texts[choice] : texts.front(); },
            [&choice, texts] {
                return ChoiceEntry(kit::Var<int>{[&choice] { return static_cast<int>(choice); },
                                                 [&choice](const int& v) { choice = static_cast<std::uint8_t>(v); }},
                                   texts);
            }};
}

GlobalLine FlagLine(std::string name, void* model, std::size_t offset, std::size_t size, std::uint16_t bit) {
    const kit::Var<std::int32_t> flags = NumberOfSize(model, offset, size);
    const auto on = [flags, bit] { return (flags.get() & bit) != 0; };
    // Reads the flags afresh and alters one bit, so lines sharing a byte do not undo each other:
    // clearing 0x04 in 0x05 leaves 0x01.
    const auto put = [flags, bit](const bool& value) { flags.set(value ? flags.get() | bit : flags.get() & ~bit); };
    return {GlobalLine::Kind::kValue, std::move(name), [on] { return std::string(on() ? "Y" : "N"); },
            [on, put] { return kit::YesNoField(kit::Var<bool>{on, put}); }};
}

}  // namespace ormb::config
