/*
 * Derives the index keys of a file record by appending packed names and big-endian numbers to one
 * Key. The lengths declared in FileIndexKeys have to agree with what FileKey and FileKeywordKeys
 * build, so a change to one needs the other.
 */
#include "doorlib/file_record.h"

#include "doorlib/key_forms.h"
#include "doorlib/record_view.h"

namespace ormb::doorlib {

std::uint16_t FileRecordLength(const FileRecord& file) {
    return static_cast<std::uint16_t>(file.text_length + kFileFixedLength);
}

isam::IsamKeyDescr FileIndexKeys() {
    // Each pair is a key length and whether duplicates are allowed. Index 2 is 2 area bytes and 9
    // name bytes, 11 in all; index 3 is 2 + 2 + 4 = 8; index 4 is 1 + 9 = 10.
    return IndexKeys({{9, 0}, {11, 0}, {8, 1}, {10, 0}, {19, 1}, {8, 1}});
}

namespace {

// Ten characters of 6 bits are 60 bits, so a full keyword fits the 64 bits of 8 bytes uncut.
void AddKeywordKey(Key& key, const PString<10>& keyword) { AddPackedName(key, 8, keyword.view()); }

}  // namespace

Key FileKey(std::uint16_t key, const FileRecord& file) {
    // Built in the one key it answers: copies of keys cost about as much as their packing.
    Key bytes;
    switch (key) {
        case 1:
            AddFileNameKey(bytes, file.name.view());
            break;
        case 2:
            AddWordKey(bytes, file.area);
            AddFileNameKey(bytes, file.name.view());
            break;
        case 3:
            // Area first, then day, then the long: within an area the entries follow the upload
            // date.
            AddWordKey(bytes, file.area);
            AddWordKey(bytes, file.upload_day);
            AddLongKey(bytes, file.upload_long);
            break;
        case 4:
            bytes += (file.flags & kFileFlagKey4) != 0 ? "1" : "0";
            AddFileNameKey(bytes, file.name.view());
            break;
        case 5:
            if (!file.uploader.empty()) AddNameKey(bytes, file.uploader.view());
            break;
        default:
            if (!file.keywords[0].empty()) AddKeywordKey(bytes, file.keywords[0]);
            break;
    }
    return bytes;
}

FileKeywordKeyList FileKeywordKeys(const FileRecord& file) {
    FileKeywordKeyList list;
    for (const auto& keyword : file.keywords) {
        // The count moves on only for a filled slot, so the keys lie without gaps; a keyword held
        // in two slots is listed twice.
        if (!keyword.empty()) AddKeywordKey(list.keys[list.count++], keyword);
    }
    return list;
}

}  // namespace ormb::doorlib
