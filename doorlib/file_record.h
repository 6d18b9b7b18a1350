// ALLFILES records: one file offered for download each, a fixed part of 291 bytes and a text
// after it, stored as a variable-length record in 297-byte sections; and the keys of the file
// database's six indexes. The bytes not named are carried unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "doorlib/key_forms.h"
#include "isam/isam.h"
#include "platform/runtime/pstring.h"

namespace ormb::doorlib {

constexpr std::int32_t kFileSectionLength = 297;
constexpr std::size_t kFileFixedLength = 291;
constexpr std::size_t kFileKeywords = 6;
// Flags at 137.
constexpr std::uint16_t kFileFlagKey4 = 0x0008;  // key 4 starts with "1"

#pragma pack(push, 1)
// The longest record the programs build: the fixed part and 2,048 bytes of text.
struct FileRecord {
    std::int32_t free_link;  // 0
    std::int32_t size;
    PString<12> name;        // upper case
    PString<14> short_text;
    std::uint16_t upload_day;
    std::int32_t upload_long;
    std::uint16_t second_day;
    std::int32_t second_long;
    PString<25> uploader;
    PString<60> description;
    std::uint16_t text_length;  // bytes after the fixed part
    std::uint16_t flags;
    std::uint16_t carried_139;
    std::uint8_t carried_141[2];
    std::uint16_t area;  // FILEAREA.DAT record, from 1
    PString<10> keywords[kFileKeywords];  // empty slots are zero
    std::uint8_t carried_211[80];
    std::uint8_t text[2048];
};
#pragma pack(pop)

static_assert(sizeof(FileRecord) == 2339);
static_assert(offsetof(FileRecord, size) == 4);
static_assert(offsetof(FileRecord, name) == 8);
static_assert(offsetof(FileRecord, short_text) == 21);
static_assert(offsetof(FileRecord, upload_day) == 36);
static_assert(offsetof(FileRecord, upload_long) == 38);
static_assert(offsetof(FileRecord, second_day) == 42);
static_assert(offsetof(FileRecord, second_long) == 44);
static_assert(offsetof(FileRecord, uploader) == 48);
static_assert(offsetof(FileRecord, description) == 74);
static_assert(offsetof(FileRecord, text_length) == 135);
static_assert(offsetof(FileRecord, flags) == 137);
static_assert(offsetof(FileRecord, carried_139) == 139);
static_assert(offsetof(FileRecord, area) == 143);
static_assert(offsetof(FileRecord, keywords) == 145);
static_assert(offsetof(FileRecord, keywords) + 11 * 5 == 200);
static_assert(offsetof(FileRecord, carried_211) == 211);
static_assert(offsetof(FileRecord, text) == kFileFixedLength);

// The stored length: the fixed part and the text.
std::uint16_t FileRecordLength(const FileRecord& file);

// The indexes of ALLFILES: 1 name, 2 area and name, 3 area and upload date (duplicates),
// 4 flag digit and name, 5 uploader (duplicates), 6 keywords (duplicates, one entry each).
constexpr std::uint16_t kFileIndexes = 6;
constexpr std::uint16_t kFileKeywordIndex = 6;
isam::IsamKeyDescr FileIndexKeys();
// The key of index `key` (1..6); empty for no key. Index 6 is the first keyword's.
Key FileKey(std::uint16_t key, const FileRecord& file);

// The index 6 keys of every keyword slot that is not empty, in slot order.
struct FileKeywordKeyList {
    std::array<Key, kFileKeywords> keys;
    std::size_t count = 0;
    const Key* begin() const { return keys.data(); }
    const Key* end() const { return keys.data() + count; }
};
FileKeywordKeyList FileKeywordKeys(const FileRecord& file);

}  // namespace ormb::doorlib
