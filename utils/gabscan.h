// GABSCAN: lists a chat capture file, which the BBS writes while users chat, as readable lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "platform/runtime/pstring.h"

namespace ormb::utils {

#pragma pack(push, 1)
struct ChatRecord {
    std::uint8_t number;
    PString<15> name;
    PString<60> text;
};
#pragma pack(pop)
static_assert(sizeof(ChatRecord) == 78);
static_assert(offsetof(ChatRecord, name) == 1);
static_assert(offsetof(ChatRecord, text) == 17);

// One listing line: the number in 3 columns, " - ", the name in 15, " : " and the text; in
// UTF-8, each byte of the record as its code page 437 glyph.
std::string ChatLine(const ChatRecord& record);

// GABSCAN CHATFILE; exit code 0 in every case.
void GabscanMain(std::ostream& out);

}  // namespace ormb::utils
