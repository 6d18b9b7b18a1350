#include "upgrade/file_conversion.h"

#include <algorithm>

#include "doorlib/var_records.h"
#include "isam/isam.h"
#include "upgrade/database_engine.h"
#include "upgrade/old_files.h"
#include "upgrade/old_list.h"
#include "upgrade/screens.h"
#include "upgrade/utilities.h"

namespace ormb::upgrade {

namespace {

constexpr std::size_t kMostDescription = 80;
constexpr std::size_t kMostWord = 15;
constexpr std::size_t kMostKeyword = 10;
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

// Clears every word that a later word equals (its first 10 characters, both trimmed).
void DropEarlierDuplicates(std::vector<std::string>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string head = Trimmed(std::string_view(words[i]).substr(0, kMostKeyword));
        for (std::size_t j = i + 1; j < words.size(); ++j) {
            if (Trimmed(words[j]) == head) {
                words[i].clear();
                break;
            }
        }
    }
}

// False when the file could not be added whole.
bool AddFileRecord(isam::IsamFileBlock* block, doorlib::FileRecord& file) {
    std::int32_t record = 0;
    isam::BTFindKey(block, 1, record, doorlib::FileKey(1, file));
    if (isam::IsamOK) return true;
    file.name = UpperCase(file.name.view());
    doorlib::AddVariableRec(block, record,
                            std::as_bytes(std::span(&file, 1)).first(doorlib::kFileFixedLength));
    if (!isam::IsamOK) return false;
    std::vector<std::pair<std::uint16_t, std::string>> keys;
    for (std::uint16_t key = 1; key < doorlib::kFileKeywordIndex; ++key) {
        keys.emplace_back(key, doorlib::FileKey(key, file));
    }
    for (std::string& keyword : doorlib::FileKeywordKeys(file)) {
        keys.emplace_back(doorlib::kFileKeywordIndex, std::move(keyword));
    }
    for (const auto& [index, key] : keys) {
        if (key.empty()) continue;
        isam::BTAddKey(block, index, record, key);
        if (!isam::IsamOK) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> SplitDescriptionWords(std::string_view description) {
    const std::string text = Trimmed(description.substr(0, kMostDescription), true);
    const std::string_view delimiters = text.find(';') != std::string::npos ? ",;" : " ,;";
    const auto is_delimiter = [&](char c) { return delimiters.find(c) != std::string_view::npos; };
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_delimiter(text[i]) && i + 1 < text.size() && !is_delimiter(text[i + 1]) &&
            words.size() < kMostDescriptionWords && !words.back().empty()) {
            words.emplace_back();
        } else if (words.back().size() < kMostWord) {
            words.back() += text[i];
        }
    }
    return words;
}

std::vector<std::string> SelectKeywords(std::vector<std::string> words) {
    for (std::string& word : words) word = UpperCase(word);
    DropEarlierDuplicates(words);
    for (std::string& word : words) {
        if (word.size() > kMostKeyword) word.clear();
        std::erase_if(word, [](char c) { return c == ',' || c == '\''; });
    }
    for (std::string& word : words) {
        if (!word.empty() && kStopText.find(word) != std::string_view::npos) word.clear();
    }
    DropEarlierDuplicates(words);
    std::vector<std::string> keywords;
    for (const std::string& word : words) {
        if (!word.empty() && keywords.size() < doorlib::kFileKeywords) keywords.push_back(word);
    }
    return keywords;
}

doorlib::FileRecord FileFromOld(const OldRecord& old, ListLayout which) {
    const FileLayout& l = kLayouts[static_cast<std::size_t>(which)];
    doorlib::FileRecord f{};
    f.size = l.real_size ? old.RealAsLong(At(l.size_value)) : old.Long(At(l.size_value));
    f.name = UpperCase(old.Str(At(l.name), 12));
    const std::string short_text = old.Str(At(l.short_text), l.short_room);
    f.short_text = which == ListLayout::kC ? short_text : UpperCase(short_text);
    if (which == ListLayout::kC) {
        f.upload_day = DayFrom1600(old.Long(At(l.first_date)));
        f.upload_long = old.Long(At(l.first_date + 4));
        f.second_day = DayFrom1600(old.Long(At(l.second_date)));
        f.second_long = old.Long(At(l.second_date + 4));
    } else {
        f.upload_day = DayFromOldText(old.Str(At(l.first_date), 8));
        f.second_day = DayFromOldText(old.Str(At(l.second_date), 8));
    }
    f.uploader = old.Str(At(l.uploader), 25);
    f.description = old.Str(At(l.description1), 40) + " " + old.Str(At(l.description2), 40);
    const std::uint8_t flag = old.Byte(At(l.flag));
    f.flags = (l.flag_is_one ? flag == 1 : flag != 0) ? kFlagOfOldFlag : 0;
    f.carried_139 = old.Word(At(l.word));
    f.area = static_cast<std::uint16_t>(old.Byte(At(l.area)) - 64);
    const std::vector<std::string> keywords =
        SelectKeywords(SplitDescriptionWords(UpperCase(f.description.view())));
    for (std::size_t k = 0; k < keywords.size(); ++k) f.keywords[k] = keywords[k];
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
    bool whole = ReadOldList(old_file, l.size, "Files", 7, [&](const OldRecord& old) {
        if ((l.long_mark ? old.Long(0) : old.Word(0)) != 0) return true;
        doorlib::FileRecord file = FileFromOld(old, layout);
        ++s.file_total;
        return AddFileRecord(block, file);
    });
    isam::BTCloseFileBlock(block);
    if (!whole || !isam::IsamOK) NotConverted(kFiles);
}

}  // namespace ormb::upgrade
