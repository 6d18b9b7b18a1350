// Builds records of an older release byte by byte, at offsets the tests give as literals.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "upgrade/old_record.h"

namespace ormb::upgrade::testing {

// Bytes that no setter touches stay zero, and the size is fixed at construction. The setters write
// through u8, whose at() throws past the end, so a wrong offset can't enlarge the record. They
// return the record so that calls can be chained.
class LegacyRec {
public:
    explicit LegacyRec(std::size_t size) : bytes_(size, '\0') {}

    LegacyRec& u8(std::size_t at, std::uint8_t v) {
        bytes_.at(at) = static_cast<char>(v);
        return *this;
    }
    // Low byte first: 0x1234 at 2 puts 0x34 at 2 and 0x12 at 3.
    LegacyRec& u16(std::size_t at, std::uint16_t v) { return u8(at, v & 0xFF).u8(at + 1, v >> 8); }
    LegacyRec& i32(std::size_t at, std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        return u16(at, static_cast<std::uint16_t>(u))
            .u16(at + 2, static_cast<std::uint16_t>(u >> 16));
    }
    // A length byte and the characters; the text must fit the room.
    LegacyRec& str(std::size_t at, std::size_t room, std::string_view text) {
        // The check doesn't stop the write: a text that is too long is reported and still runs on
        // into the next field.
        EXPECT_LE(text.size(), room) << "at " << at;
        u8(at, static_cast<std::uint8_t>(text.size()));
        for (std::size_t i = 0; i < text.size(); ++i)
            u8(at + 1 + i, static_cast<std::uint8_t>(text[i]));
        return *this;
    }
    // A 6-byte real of a whole number.
    LegacyRec& real48(std::size_t at, double value) {
        for (std::size_t i = 0; i < 6; ++i) u8(at + i, 0);
        if (value == 0) return *this;
        int exponent = 0;
        const double fraction = std::frexp(std::fabs(value), &exponent);  // 0.5 <= f < 1
        // The mantissa's leading 1 is masked off, which frees bit 39 for the sign. For 10, frexp
        // gives 0.625 and 4: the exponent byte is 132 and the last byte 0x20, or 0xA0 for -10.
        const auto mantissa =
            static_cast<std::uint64_t>(std::ldexp(fraction, 40)) & ((1ull << 39) - 1);
        u8(at, static_cast<std::uint8_t>(exponent + 128));
        for (std::size_t i = 0; i < 5; ++i)
            u8(at + 1 + i, static_cast<std::uint8_t>(mantissa >> (8 * i)));
        if (value < 0) u8(at + 5, static_cast<std::uint8_t>(bytes_[at + 5] | 0x80));
        return *this;
    }

    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

inline OldRecord ToOld(const LegacyRec& rec) {
    return OldRecord(std::vector<std::uint8_t>(rec.bytes().begin(), rec.bytes().end()));
}

// Reading back the new records' bytes.
inline std::uint16_t WordAt(std::string_view bytes, std::size_t at) {
    // Without the casts to unsigned, a byte above 0x7F could be sign-extended over the high byte.
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes.at(at)) |
                                      static_cast<std::uint8_t>(bytes.at(at + 1)) << 8);
}
inline std::int32_t LongAt(std::string_view bytes, std::size_t at) {
    return static_cast<std::int32_t>(WordAt(bytes, at) |
                                     static_cast<std::uint32_t>(WordAt(bytes, at + 2)) << 16);
}
inline std::string StrAt(std::string_view bytes, std::size_t at) {
    return std::string(bytes.substr(at + 1, static_cast<std::uint8_t>(bytes.at(at))));
}
inline std::uint8_t ByteAt(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes.at(at));
}

// A number a test expects in a record: `width` bytes (1, 2 or 4) at `at`.
struct Field {
    std::size_t at;
    int width;
    std::int64_t value;
};
inline void ExpectFields(std::string_view bytes, std::initializer_list<Field> fields) {
    for (const Field& f : fields) {
        // Widths 1 and 2 are read unsigned and 4 signed: the bytes FF FF at width 2 compare as
        // 65535, not as -1. A width other than 1 or 2 reads four bytes.
        const std::int64_t got = f.width == 1   ? ByteAt(bytes, f.at)
                                 : f.width == 2 ? WordAt(bytes, f.at)
                                                : LongAt(bytes, f.at);
        EXPECT_EQ(got, f.value) << "at " << f.at;
    }
}

template <typename T>
std::string BytesOf(const T& record) {
    // Copies the object's memory as it lies, padding included, so the result has meaning only for
    // plain record types that hold no pointers.
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

}  // namespace ormb::upgrade::testing
