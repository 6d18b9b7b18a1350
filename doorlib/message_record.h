// Message bases MSGnnn: variable-length messages (a 247-byte header, then lines ended by CR and
// a ^Z after the last) in 512-byte sections, the status section in record 1, and the keys of
// the six indexes. The bytes not named are carried unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "doorlib/key_forms.h"
#include "isam/isam.h"
#include "platform/runtime/pstring.h"

namespace ormb::doorlib {

constexpr std::int32_t kMessageSectionLength = 512;
constexpr std::size_t kMessageHeaderLength = 247;
constexpr std::uint16_t kMostMessageNumber = 65535;

// Flags at 187.
namespace message_flag {
constexpr std::uint16_t kPersonal = 0x0002;  // to a person, not "ALL"
constexpr std::uint16_t kReceived = 0x0004;
constexpr std::uint16_t kKept = 0x0080;      // never purged
constexpr std::uint16_t kListed = 0x0200;    // in index 6
}  // namespace message_flag

#pragma pack(push, 1)
// The longest message: the header and 12,001 bytes of text.
struct MessageRecord {
    std::int32_t free_link;  // 0
    std::uint16_t number;
    PString<36> from;
    PString<10> from_text;
    PString<36> to;         // "ALL" for a public message
    PString<10> to_text;    // the recipient's text at 299
    PString<72> subject;
    std::uint16_t written_day;
    std::int32_t written_time;
    std::uint16_t received_day;
    std::int32_t received_time;
    std::uint16_t flags;
    std::uint16_t reply_to;
    std::uint8_t carried_191[2];
    std::uint16_t text_length;
    std::uint8_t carried_195[13];
    PString<38> attachment;  // a file in the attachment directory; empty when none
    std::uint8_t text[12001];
};

// Record 1 of a base: one section.
struct MessageStatusRecord {
    std::int32_t free_link;  // 0
    std::uint16_t lowest;
    std::uint16_t highest;
    std::uint16_t count;
    std::uint16_t renumbered;  // a message number QXRENUM remaps
    std::uint8_t reserved[494];
    std::uint16_t used;        // 12
    std::int32_t next;         // 0
};
#pragma pack(pop)

static_assert(sizeof(MessageRecord) == 12248);
static_assert(offsetof(MessageRecord, number) == 4);
static_assert(offsetof(MessageRecord, from) == 6);
static_assert(offsetof(MessageRecord, from_text) == 43);
static_assert(offsetof(MessageRecord, to) == 54);
static_assert(offsetof(MessageRecord, to_text) == 91);
static_assert(offsetof(MessageRecord, subject) == 102);
static_assert(offsetof(MessageRecord, written_day) == 175);
static_assert(offsetof(MessageRecord, written_time) == 177);
static_assert(offsetof(MessageRecord, received_day) == 181);
static_assert(offsetof(MessageRecord, received_time) == 183);
static_assert(offsetof(MessageRecord, flags) == 187);
static_assert(offsetof(MessageRecord, reply_to) == 189);
static_assert(offsetof(MessageRecord, text_length) == 193);
static_assert(offsetof(MessageRecord, attachment) == 208);
static_assert(offsetof(MessageRecord, text) == kMessageHeaderLength);
static_assert(sizeof(MessageStatusRecord) == kMessageSectionLength);
static_assert(offsetof(MessageStatusRecord, lowest) == 4);
static_assert(offsetof(MessageStatusRecord, highest) == 6);
static_assert(offsetof(MessageStatusRecord, count) == 8);
static_assert(offsetof(MessageStatusRecord, renumbered) == 10);
static_assert(offsetof(MessageStatusRecord, used) == 506);
static_assert(offsetof(MessageStatusRecord, next) == 508);

// The stored length: the header and the text.
std::uint16_t MessageLength(const MessageRecord& message);

// The status section of a new base: all zero but the used word 12.
MessageStatusRecord NewMessageStatus();

// The indexes of a base, none with duplicates: 1 number, 2 sender, 3 recipient, 4 subject,
// 5 unreceived personal mail by recipient, 6 listed messages.
constexpr std::uint16_t kMessageIndexes = 6;
isam::IsamKeyDescr MessageIndexKeys();
// The key of index `key` (1..6); empty for no key.
Key MessageKey(std::uint16_t key, const MessageRecord& message);

}  // namespace ormb::doorlib
