// Length-prefixed strings as they sit inside records: one length byte, then N characters.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

static_assert(std::endian::native == std::endian::little, "records are stored little-endian");

namespace ormb {

template <std::size_t N>
struct PString {
    static_assert(N >= 1 && N <= 255);
    std::uint8_t len = 0;
    char chars[N] = {};

    PString() = default;
    PString(std::string_view s) { assign(s); }  // NOLINT: records assign plain text freely

    static constexpr std::size_t capacity() { return N; }

    // A length byte above N in a stored record is clamped, never trusted.
    std::size_t size() const { return std::min<std::size_t>(len, N); }
    bool empty() const { return size() == 0; }
    std::string_view view() const { return {chars, size()}; }
    std::string str() const { return std::string(view()); }

    // Assignment keeps the first N characters, as the language's string assignment does.
    // The unused tail is left as it was, so a record's bytes change only where the text did.
    void assign(std::string_view s) {
        std::size_t n = std::min(s.size(), N);
        std::memcpy(chars, s.data(), n);
        len = static_cast<std::uint8_t>(n);
    }
    PString& operator=(std::string_view s) {
        assign(s);
        return *this;
    }
    bool operator==(std::string_view s) const { return view() == s; }
};

}  // namespace ormb
