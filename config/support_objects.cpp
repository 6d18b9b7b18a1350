/*
 * Completes typed directory paths for storage and works on bits in memory that the caller owns. A
 * path field carries both path functions as callbacks, check to refuse a text and convert to
 * complete it; both measure the text after its trailing blanks are dropped, so they agree on when
 * the field is full. The bit set holds just a pointer and a count, so the array must outlive it.
 */
#include "config/support_objects.h"

#include "config/program.h"

namespace ormb::config {
namespace {

std::string_view WithoutTrailingBlanks(std::string_view text) {
    const auto end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

}  // namespace

std::string PathFieldError(std::string_view text, int max_length) {
    text = WithoutTrailingBlanks(text);
    // With a limit of 67, a text of 67 characters needs its own final backslash, while one of 66
    // passes because ConvertPath still has room to add it.
    if (static_cast<int>(text.size()) >= max_length && text.back() != '\\') return std::string(kPathNeedsBackslash);
    return {};
}

std::string ConvertPath(std::string_view text, int max_length) {
    std::string path(WithoutTrailingBlanks(text));
    if (!path.empty() && path.back() != ':' && path.back() != '\\' && static_cast<int>(path.size()) < max_length) {
        path += '\\';
    }
    return path;
}

std::unique_ptr<kit::Field> InitPathField(kit::Var<std::string> var, int max_length, int width) {
    kit::TextOptions options;
    options.picture = "!";
    options.check = [max_length](const std::string& text) { return PathFieldError(text, max_length); };
    options.convert = [max_length](const std::string& text) { return ConvertPath(text, max_length); };
    return kit::TextField(std::move(var), max_length, width, std::move(options));
}

std::optional<ExternalBitSet> ExternalBitSet::InitExternalBitSet(std::uint8_t* bits, std::uint32_t count,
                                                                 int& status) {
    if (count > kMaxBits) {
        status = kTooLarge;
        return std::nullopt;
    }
    return ExternalBitSet(count == 0 ? nullptr : bits, count);
}

// Rounds up to whole bytes: 9 bits clear (9 + 7) / 8 = 2 bytes, so the spare bits of the last byte
// become zero too.
void ExternalBitSet::ClearAll() { std::fill_n(bits_, (count_ + 7) / 8, std::uint8_t{0}); }

void ExternalBitSet::Set(std::uint32_t i) {
    // Bit 10 lies in byte 1 under mask 4; an index of count_ or more is ignored.
    if (i < count_) bits_[i / 8] = static_cast<std::uint8_t>(bits_[i / 8] | 1u << (i % 8));
}

void ExternalBitSet::Clear(std::uint32_t i) {
    if (i < count_) bits_[i / 8] = static_cast<std::uint8_t>(bits_[i / 8] & ~(1u << (i % 8)));
}

bool ExternalBitSet::Test(std::uint32_t i) const { return i < count_ && (bits_[i / 8] >> (i % 8) & 1) != 0; }

std::uint32_t ExternalBitSet::FindNext(std::uint32_t from) const {
    for (std::uint32_t i = from; i < count_; ++i) {
        if (Test(i)) return i;
    }
    return count_;
}

void InitHoldPickList(kit::PickList& list) { list.SetHold(ReadOnlyMode()); }

}  // namespace ormb::config
