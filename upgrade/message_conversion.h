// The old messages made into one message base per conference, cwd\MSG\MSGnnn: from the two
// release 1 files, sorted and merged, or from the release 2 file block MSGFILE.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/runtime/pstring.h"

namespace ormb::upgrade {

constexpr std::size_t kOldMessageLines = 150;

#pragma pack(push, 1)
// A message of release 2, and the working record of the release 1 merge.
struct OldMessageRecord {
    std::int32_t in_use;  // 0 for a message in use
    std::uint16_t number;
    std::int32_t date;  // release 2: a day number from 1600; release 1: already from 1900
    std::int32_t time;
    PString<37> from;
    PString<37> to;
    PString<37> subject;
    char conference;
    std::uint8_t lines;
    std::uint8_t reply;
    std::uint8_t flags[5];
    PString<80> text[kOldMessageLines];
};
#pragma pack(pop)
static_assert(sizeof(OldMessageRecord) == 12286);
static_assert(offsetof(OldMessageRecord, from) == 14);
static_assert(offsetof(OldMessageRecord, conference) == 128);
static_assert(offsetof(OldMessageRecord, flags) == 131);
static_assert(offsetof(OldMessageRecord, text) == 136);

void ConvertMessagesFromV1();
void ConvertMessagesFromV2();

}  // namespace ormb::upgrade
