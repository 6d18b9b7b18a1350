#include "config/modify_lines.h"

#include <cstring>

#include "kit/entry.h"

namespace ormb::config {
namespace {

std::int32_t NumberIn(const void* model, std::size_t offset, std::size_t size) {
    const auto* at = static_cast<const std::uint8_t*>(model) + offset;
    return size == 1 ? at[0] : static_cast<std::int32_t>(at[0] | at[1] << 8);
}

void PutNumber(void* model, std::size_t offset, std::size_t size, std::int32_t value) {
    auto* at = static_cast<std::uint8_t*>(model) + offset;
    at[0] = static_cast<std::uint8_t>(value);
    if (size == 2) at[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

GlobalLine NumberLine(std::string name, void* model, std::size_t offset, std::size_t size, std::int32_t high,
                      std::int32_t low) {
    const auto value = [model, offset, size] { return NumberIn(model, offset, size); };
    return {GlobalLine::Kind::kValue, std::move(name), [value] { return std::to_string(value()); },
            [model, offset, size, low, high] {
                return NumberEntry(size == 1 ? NumberAt<std::uint8_t>(model, offset) : NumberAt<std::uint16_t>(model, offset),
                                   low, high);
            },
            {},
            [value, low, high] {
                const std::int32_t v = value();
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
    const auto on = [model, offset, size, bit] { return (NumberIn(model, offset, size) & bit) != 0; };
    return {GlobalLine::Kind::kValue, std::move(name), [on] { return std::string(on() ? "Y" : "N"); },
            [=] {
                return kit::YesNoField(kit::Var<bool>{on, [=](const bool& value) {
                                                          const std::int32_t flags = NumberIn(model, offset, size);
                                                          PutNumber(model, offset, size, value ? flags | bit : flags & ~bit);
                                                      }});
            }};
}

}  // namespace ormb::config
