#include "upgrade/file_conversion.h"

#include <algorithm>
#include <bitset>
#include <cstring>

#include "doorlib/var_records.h"
#include "isam/isam.h"
#include "upgrade/added_keys.h"
#include "upgrade/database_engine.h"
#include "upgrade/old_files.h"
#include "upgrade/old_list.h"
#include "upgrade/screens.h"
#include "upgrade/utilities.h"

namespace ormb::upgrade {

namespace {

constexpr std::size_t kMostDescription = 80;
constexpr std::string_view kStopText =
    "A IN THE FOR THIS YOU HAS AND FROM TO BY I WE CALL WILL ETC USE ARE ON WITH MANY NOT ANY DO "
    "OF IF & # $ * ! % - .";
constexpr std::uint16_t kFlagOfOldFlag = 8;
constexpr std::string_view kFiles = "Files";

// Dates are texts in layouts A and B and longint day numbers from 1600, each with a longint
// after it, in layout C.
struct FileLayout {
    std::size_t size;
    bool long_mark;
    int name, first_date, second_date, description1, description2, uploader, area, word, size_value;
    bool real_size;
    int flag;
    bool flag_is_one;  // set only by the value 1
    int short_text;
    std::size_t short_room;
};

// clang-format off
constexpr std::array<FileLayout, 3> kLayouts = {{
    {162, false, 2, 15, 137, 24, 65, 106, 147, 148, 150, true, 156, false, 157, 4},
    {162, true, 4, 17, 139, 26, 67, 108, 149, 150, 152, false, 156, false, 157, 4},
    {178, true, 4, 32, 40, 48, 89, 130, 168, 169, 173, false, 177, true, 17, 14},
}};
// clang-format on

std::size_t At(int offset) { return static_cast<std::size_t>(offset); }

using Word = PString<kMostWord>;

// A word's text without blanks at either end, its length byte and characters as two integers
// (a word holds at most 15 characters), so that two such texts compare in two integer compares.
class TrimmedWord {
public:
    TrimmedWord() = default;  // unset, for a table that only its words' own fill
    // Read from the word's own bytes as they lie: a value read right after the bytes were
    // written one by one would wait for them.
    explicit TrimmedWord(const Word& word) {
        const std::string_view text = Trimmed(word.view());
        std::array<char, sizeof word> moved{};
        const char* bytes = reinterpret_cast<const char*>(&word);
        if (text.data() != word.chars) {
            std::copy(text.begin(), text.end(), moved.begin() + 1);
            bytes = moved.data();
        }
        std::memcpy(&low_, bytes, sizeof low_);
        std::memcpy(&high_, bytes + sizeof low_, sizeof high_);
        const std::size_t kept_bits = 8 * (1 + text.size());
        low_ = (low_ & ~std::uint64_t{0xFF}) | text.size();
        if (kept_bits < 64) low_ &= (std::uint64_t{1} << kept_bits) - 1;
        high_ = kept_bits <= 64 ? 0 : high_ & (~std::uint64_t{0} >> (128 - kept_bits));
    }
    bool operator==(const TrimmedWord& other) const {
        return ((low_ ^ other.low_) | (high_ ^ other.high_)) == 0;
    }
    // One of 64 bits, the same for equal texts.
    std::uint64_t Mark() const {
        const std::uint64_t mixed = (low_ ^ high_ * 0x9E3779B97F4A7C15) * 0xC2B2AE3D27D4EB4F;
        return std::uint64_t{1} << (mixed >> 58);
    }

private:
    std::uint64_t low_;
    std::uint64_t high_;
};
static_assert(sizeof(Word) == 2 * sizeof(std::uint64_t));

// Clears every word that a later word equals, both trimmed. Only the first 10 characters of the
// earlier word count, but a longer word is compared whole: it is cleared right after anyway.
void DropEarlierDuplicates(std::span<Word> words) {
    // A word is cleared only after the later ones were compared with it: they are trimmed once.
    std::array<TrimmedWord, kMostDescriptionWords> trimmed;
    for (std::size_t i = 0; i < words.size(); ++i) trimmed[i] = TrimmedWord(words[i]);
    // From the last word back, the marks of the words after the current one: only a word whose
    // mark is among them is compared with them.
    const auto end = trimmed.begin() + static_cast<std::ptrdiff_t>(words.size());
    std::uint64_t later_marks = 0;
    for (std::size_t i = words.size(); i-- > 0;) {
        const std::uint64_t mark = trimmed[i].Mark();
        const auto later = trimmed.begin() + static_cast<std::ptrdiff_t>(i + 1);
        if ((later_marks & mark) != 0 && std::find(later, end, trimmed[i]) != end) {
            words[i] = Word{};
        }
        later_marks |= mark;
    }
}

// Takes out every "," and "'".
void DropCommasAndApostrophes(Word& word) {
    std::uint8_t kept = 0;
    for (const char c : word.view()) {
        if (c != ',' && c != '\'') word.chars[kept++] = c;
    }
    word.len = kept;
}

// Bit p of the set of a character is on where character p of the stop text is that character.
using StopPositions = std::bitset<kStopText.size()>;
const std::array<StopPositions, 256> kStopPositionsOf = [] {
    std::array<StopPositions, 256> positions{};
    for (std::size_t p = 0; p < kStopText.size(); ++p)
        positions[static_cast<unsigned char>(kStopText[p])].set(p);
    return positions;
}();

// Whether the word occurs anywhere inside the stop text: the places where its next character may
// stand are at first every place; each character keeps those that hold it and moves them one on.
bool InStopText(std::string_view word) {
    StopPositions next;
    next.set();
    for (const char c : word) {
        next &= kStopPositionsOf[static_cast<unsigned char>(c)];
        if (next.none()) return false;
        next <<= 1;
    }
    return true;
}

// A file of the old list as it is added: the fixed part of its record and its keys.
struct FileToAdd {
    bool in_use = false;
    std::array<doorlib::Key, doorlib::kFileKeywordIndex - 1> keys;  // indexes 1 to 5
    doorlib::FileKeywordKeyList keywords;                           // index 6
    std::array<std::byte, doorlib::kFileFixedLength> fixed;

    void Set(const doorlib::FileRecord& file) {
        in_use = true;
        std::memcpy(fixed.data(), &file, fixed.size());
        for (std::uint16_t key = 1; key < doorlib::kFileKeywordIndex; ++key) {
            keys[key - 1] = doorlib::FileKey(key, file);
        }
        keywords = doorlib::FileKeywordKeys(file);
    }
};

// False when the file could not be added whole.
bool AddFileRecord(isam::IsamFileBlock* block, AddedKeys& names, const FileToAdd& add) {
    std::int32_t record = 0;
    const doorlib::Key& name_key = add.keys[0];
    if (names.MayHold(name_key)) {
        isam::BTFindKey(block, 1, record, name_key);
        if (isam::IsamOK) return true;
    }
    // The name is in upper case already (FileFromOld).
    doorlib::AddVariableRec(block, record, add.fixed);
    if (!isam::IsamOK) return false;
    names.Tried(name_key);
    const auto add_key = [&](std::uint16_t index, std::string_view key) {
        if (!key.empty()) isam::BTAddKey(block, index, record, key);
        return isam::IsamOK;
    };
    for (std::uint16_t key = 1; key < doorlib::kFileKeywordIndex; ++key) {
        if (!add_key(key, add.keys[key - 1])) return false;
    }
    for (const doorlib::Key& keyword : add.keywords) {
        if (!add_key(doorlib::kFileKeywordIndex, keyword)) return false;
    }
    return true;
}

}  // namespace

DescriptionWords SplitDescriptionWords(std::string_view description) {
    const std::string_view text = Trimmed(description.substr(0, kMostDescription), true);
    const bool blank_delimits = text.find(';') == std::string_view::npos;
    const auto is_delimiter = [blank_delimits](char c) {
        return c == ',' || c == ';' || (c == ' ' && blank_delimits);
    };
    // A delimiter that another delimiter or the end of the text follows stays in its word, and
    // so does one at the start of a word: the character after the delimiter that ends a word
    // starts the next one and is no delimiter.
    DescriptionWords words;
    std::size_t start = 0;
    for (std::size_t i = 1; i + 1 < text.size() && words.count < kMostDescriptionWords; ++i) {
        if (is_delimiter(text[i]) && !is_delimiter(text[i + 1])) {
            words.words[words.count++ - 1] = text.substr(start, i - start);
            start = i + 1;
        }
    }
    words.words[words.count - 1] = text.substr(start);
    return words;
}

void SelectKeywords(DescriptionWords& table,
                    std::span<PString<kMostKeyword>, doorlib::kFileKeywords> keywords) {
    const std::span<Word> words = table.used();
    for (Word& word : words) MakeUpperCase(word);
    DropEarlierDuplicates(words);
    for (Word& word : words) {
        if (word.size() > kMostKeyword) word = Word{};
        DropCommasAndApostrophes(word);
    }
    for (Word& word : words) {
        if (!word.empty() && InStopText(word.view())) word = Word{};
    }
    DropEarlierDuplicates(words);
    std::fill(keywords.begin(), keywords.end(), PString<kMostKeyword>{});
    std::size_t taken = 0;
    for (const Word& word : words) {
        if (!word.empty() && taken < keywords.size()) keywords[taken++] = word.view();
    }
}

doorlib::FileRecord FileFromOld(const OldRecord& old, ListLayout which) {
    const FileLayout& l = kLayouts[static_cast<std::size_t>(which)];
    doorlib::FileRecord f{};
    f.size = l.real_size ? old.RealAsLong(At(l.size_value)) : old.Long(At(l.size_value));
    f.name = old.Str(At(l.name), 12);
    MakeUpperCase(f.name);
    f.short_text = old.Str(At(l.short_text), l.short_room);
    if (which == ListLayout::kC) {
        f.upload_day = DayFrom1600(old.Long(At(l.first_date)));
        f.upload_long = old.Long(At(l.first_date + 4));
        f.second_day = DayFrom1600(old.Long(At(l.second_date)));
        f.second_long = old.Long(At(l.second_date + 4));
    } else {
        MakeUpperCase(f.short_text);
        f.upload_day = DayFromOldText(old.Str(At(l.first_date), 8));
        f.second_day = DayFromOldText(old.Str(At(l.second_date), 8));
    }
    f.uploader = old.Str(At(l.uploader), 25);
    // The two halves and the blank between them, cut to the description's room.
    std::array<char, 2 * 40 + 1> description;
    const std::string_view first = old.Str(At(l.description1), 40);
    const std::string_view second = old.Str(At(l.description2), 40);
    std::copy(first.begin(), first.end(), description.begin());
    description[first.size()] = ' ';
    std::copy(second.begin(), second.end(), description.begin() + first.size() + 1);
    f.description = std::string_view(description.data(), first.size() + 1 + second.size());
    const std::uint8_t flag = old.Byte(At(l.flag));
    f.flags = (l.flag_is_one ? flag == 1 : flag != 0) ? kFlagOfOldFlag : 0;
    f.carried_139 = old.Word(At(l.word));
    f.area = static_cast<std::uint16_t>(old.Byte(At(l.area)) - 64);
    // SelectKeywords puts the words in upper case: the split does not depend on it.
    DescriptionWords words = SplitDescriptionWords(f.description.view());
    SelectKeywords(words, f.keywords);
    return f;
}

void ConvertFileDatabase(std::uint8_t release, const std::string& old_file) {
    if (!OpenDatabaseEngine()) return NotConverted(kFiles);
    UpgradeState& s = Upgrade();
    const std::string name = s.config.file_database_path.str() + "ALLFILES";
    std::string old_name;
    if (IsOldFileBlock(name, old_name)) {
        ShowMessageAndWait(OldFileText(old_name));
        return NotConverted(kFiles);
    }
    isam::ClearIsamError();
    if (!IsPlainFile(name + ".DAT")) {
        isam::BTCreateFileBlock(name, doorlib::kFileSectionLength, doorlib::kFileIndexes,
                                doorlib::FileIndexKeys());
    }
    isam::IsamFileBlock* block = nullptr;
    if (isam::IsamOK) isam::BTOpenFileBlock(block, name, false, false, false, false);
    if (!isam::IsamOK) {
        ShowMessageAndWait("Unable to create ALLFILES.DAT");
        return NotConverted(kFiles);
    }
    const ListLayout layout = ListLayoutOf(release);
    const FileLayout& l = kLayouts[static_cast<std::size_t>(layout)];
    // An ALLFILES made now, or one without files, holds only the names this run adds.
    const bool no_names = isam::BTUsedKeys(block, 1) == 0 && isam::IsamOK;
    AddedKeys names(no_names);
    // Made ahead on the list's worker thread; the adds stay with the engine on this one.
    const auto convert = [&l, layout](const OldRecord& old, FileToAdd& file) {
        file.in_use = (l.long_mark ? old.Long(0) : old.Word(0)) == 0;
        if (file.in_use) file.Set(FileFromOld(old, layout));
    };
    const auto take = [&](const FileToAdd& file) {
        if (!file.in_use) return true;
        ++s.file_total;
        return AddFileRecord(block, names, file);
    };
    const bool whole = ReadOldList<FileToAdd>(old_file, l.size, "Files", 7, convert, take);
    isam::BTCloseFileBlock(block);
    if (!whole || !isam::IsamOK) NotConverted(kFiles);
}

}  // namespace ormb::upgrade
