// Small objects the configuration program's screens are built from: the path entry field, a
// list of bounded capacity, a bit set over memory the caller owns, a short heap string, the
// hold of an access list in read-only mode and the entry screen of one caller menu.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/entry.h"
#include "kit/pick_list.h"

namespace ormb::config {

// Paths: 67 characters, upper case, shown 27 columns wide.
constexpr int kPathLength = 67;
constexpr int kPathWidth = 27;
constexpr std::string_view kPathNeedsBackslash = "Path must end with a '\\'";

// The refusal of an edited path, or an empty text: a path that fills the field must already
// end in "\", since there is no room to add one.
std::string PathFieldError(std::string_view text, int max_length);
// What is stored: trailing blanks removed and a "\" added unless the text is empty, ends in
// ":" or "\", or fills the field.
std::string ConvertPath(std::string_view text, int max_length);
// A path field over `var`, edited upper case; a longer stored path is cut to the field.
std::unique_ptr<kit::Field> InitPathField(kit::Var<std::string> var, int max_length = kPathLength,
                                          int width = kPathWidth);

// A list of at most `capacity` entries; adding to a full list does nothing.
template <class T>
class PointerList {
public:
    explicit PointerList(std::uint16_t capacity) : capacity_(capacity) { items_.reserve(capacity); }

    std::uint16_t PointerCount() const { return static_cast<std::uint16_t>(items_.size()); }
    void AddPointer(T item) {
        if (items_.size() < capacity_) items_.push_back(std::move(item));
    }
    // Entry n, from 1.
    const T& GetPointer(std::uint16_t n) const { return items_.at(static_cast<std::size_t>(n) - 1); }
    // Removes the first entry equal to `item`; the ones after it move up.
    void RemovePointer(const T& item) {
        if (auto it = std::find(items_.begin(), items_.end(), item); it != items_.end()) items_.erase(it);
    }

private:
    std::uint16_t capacity_;
    std::vector<T> items_;
};

// Bits in the caller's array: bit i at byte i div 8, mask 1 shl (i mod 8).
class ExternalBitSet {
public:
    static constexpr std::uint32_t kMaxBits = 65534;
    static constexpr int kTooLarge = 8501;  // the status of a refused size

    // Nothing for more than kMaxBits bits, with `status` set to kTooLarge; no bits means no array.
    static std::optional<ExternalBitSet> InitExternalBitSet(std::uint8_t* bits, std::uint32_t count, int& status);

    std::uint32_t Count() const { return count_; }
    void ClearAll();
    void Set(std::uint32_t i);
    void Clear(std::uint32_t i);
    bool Test(std::uint32_t i) const;
    // The first set bit from `from` on, or Count() when there is none.
    std::uint32_t FindNext(std::uint32_t from) const;

private:
    ExternalBitSet(std::uint8_t* bits, std::uint32_t count) : bits_(bits), count_(count) {}
    std::uint8_t* bits_;
    std::uint32_t count_;
};

// A copy of a text of at most 79 characters.
class HeapString {
public:
    static constexpr std::size_t kMaxLength = 79;
    explicit HeapString(std::string_view text) : text_(text.substr(0, kMaxLength)) {}
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

// The access lists hold their marks in read-only mode: the cursor moves, no mark changes.
void InitHoldPickList(kit::PickList& list);

// The entry screen of one caller menu, 0 main, 1 message, 2 file, 3 sysop.
class MenuEntryScreen : public kit::EntryScreen {
public:
    MenuEntryScreen(kit::Window& window, std::uint8_t menu) : kit::EntryScreen(window), menu_(menu) {}
    std::uint8_t MenuNumber() const { return menu_; }

private:
    std::uint8_t menu_;
};

}  // namespace ormb::config
