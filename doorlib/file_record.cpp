#include "doorlib/file_record.h"

#include "doorlib/key_forms.h"
#include "doorlib/record_view.h"

namespace ormb::doorlib {

std::uint16_t FileRecordLength(const FileRecord& file) {
    return static_cast<std::uint16_t>(file.text_length + kFileFixedLength);
}

isam::IsamKeyDescr FileIndexKeys() {
    return IndexKeys({{9, 0}, {11, 0}, {8, 1}, {10, 0}, {19, 1}, {8, 1}});
}

namespace {

Key KeywordKey(const PString<10>& keyword) { return PackNameKey(8, keyword.view()); }

}  // namespace

Key FileKey(std::uint16_t key, const FileRecord& file) {
    switch (key) {
        case 1:
            return FileNameKey(file.name.view());
        case 2:
            return WordToKey(file.area) + FileNameKey(file.name.view());
        case 3:
            return WordToKey(file.area) + WordToKey(file.upload_day) + LongToKey(file.upload_long);
        case 4:
            return Key((file.flags & kFileFlagKey4) != 0 ? "1" : "0") + FileNameKey(file.name.view());
        case 5:
            return file.uploader.empty() ? Key() : NameKey(file.uploader.view());
        default:
            return file.keywords[0].empty() ? Key() : KeywordKey(file.keywords[0]);
    }
}

FileKeywordKeyList FileKeywordKeys(const FileRecord& file) {
    FileKeywordKeyList list;
    for (const auto& keyword : file.keywords) {
        if (!keyword.empty()) list.keys[list.count++] = KeywordKey(keyword);
    }
    return list;
}

}  // namespace ormb::doorlib
