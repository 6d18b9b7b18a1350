// Reading the records of an older release: little-endian numbers, length-prefixed strings and
// 6-byte reals at given offsets. A field beyond the record reads as zero bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ormb::upgrade {

class OldRecord {
public:
    OldRecord() = default;
    explicit OldRecord(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    std::size_t size() const { return bytes_.size(); }
    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }

    std::uint8_t Byte(std::size_t at) const { return at < bytes_.size() ? bytes_[at] : 0; }
    char Char(std::size_t at) const { return static_cast<char>(Byte(at)); }
    std::uint16_t Word(std::size_t at) const;
    std::int16_t Integer(std::size_t at) const { return static_cast<std::int16_t>(Word(at)); }
    std::int32_t Long(std::size_t at) const;
    // The string's characters: no more than its length byte, `room` or the record holds.
    std::string_view Str(std::size_t at, std::size_t room) const;
    // A 6-byte real cut to a whole number and held to the longint range.
    std::int32_t RealAsLong(std::size_t at) const;

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace ormb::upgrade

namespace ormb::upgrade {

// A "mm/dd/yy" text as a day number from 1900; 65535 when it is no valid date.
std::uint16_t DayFromOldText(std::string_view text);
// A day number counted from 1 January 1600 as one from 1900; 65535 for -1 or out of range.
std::uint16_t DayFrom1600(std::int32_t day);
// An "hh:mm" text as seconds after midnight; 0 when it is no valid time.
std::int32_t SecondsFromOldText(std::string_view text);

}  // namespace ormb::upgrade
