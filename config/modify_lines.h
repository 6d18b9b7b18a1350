// The lines of the global modify screens over a template record's fields.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/definition_layout.h"
#include "config/global_modify.h"
#include "config/support_objects.h"
#include "platform/runtime/pstring.h"

namespace ormb::config {

// The entries of a modify-state array over doors, conferences or file areas.
constexpr std::size_t kMaxEntries = 1000;

// A number of `size` bytes (1 or 2) at `offset` of a record.
kit::Var<std::int32_t> NumberOfSize(void* record, std::size_t offset, std::size_t size);

// A template field copied whole into the records when line `line` (from 1) is marked.
struct CopiedField {
    std::size_t line, offset, size;
};
// Copies the fields of the marked lines (`marked[line - 1]`) from `model` into `record`.
template <std::size_t Lines, std::size_t Fields>
void CopyMarkedFields(const CopiedField (&fields)[Fields], const std::array<bool, Lines>& marked, const void* model,
                      void* record) {
    for (const CopiedField& f : fields) {
        if (marked.at(f.line - 1)) {
            std::memcpy(static_cast<char*>(record) + f.offset, static_cast<const char*>(model) + f.offset, f.size);
        }
    }
}

// A number of `size` bytes (1 or 2) at `offset` of the template, from `low` to `high`; a
// marked value outside the range refuses F10 with the field's own message.
GlobalLine NumberLine(std::string name, void* model, std::size_t offset, std::size_t size, std::int32_t high,
                      std::int32_t low = 0);
// One character that `allowed` takes.
GlobalLine CharLine(std::string name, char& c, std::function<bool(char)> allowed);
// One of the texts, stored as 0, 1, 2 ...
GlobalLine ChoiceLine(std::string name, std::uint8_t& choice, std::vector<std::string> texts);
// A bit of the flags byte or word (`size` 1 or 2) at `offset`, "Y" or "N".
GlobalLine FlagLine(std::string name, void* model, std::size_t offset, std::size_t size, std::uint16_t bit);

// Upper-case text; paths get the path field's check and "\".
template <std::size_t N>
GlobalLine TextLine(std::string name, PString<N>& text) {
    return {GlobalLine::Kind::kValue, std::move(name), [&text] { return text.str(); },
            [&text] { return TextEntry(text, "!", std::min<int>(N, 25)); }};
}
template <std::size_t N>
GlobalLine PathLine(std::string name, PString<N>& path) {
    return {GlobalLine::Kind::kValue, std::move(name), [&path] { return path.str(); },
            [&path] { return InitPathField(TextOf(path), static_cast<int>(N), 25); }};
}

}  // namespace ormb::config
