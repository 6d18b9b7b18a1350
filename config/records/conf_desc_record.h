// A conference: record n of CONFDESC.DAT describes conference n (from 0). A conference whose
// name is empty is not in use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/records/bit_set.h"
#include "platform/runtime/pstring.h"

namespace ormb::config {

// `ConferenceToggles`, the word at 588. Bits 6, 8 and 11-15 are written as 0 by the editor.
namespace conference_toggle {
constexpr std::uint16_t kPromptToKill = 1u << 0;
constexpr std::uint16_t kHighAscii = 1u << 1;
constexpr std::uint16_t kCarbonCopies = 1u << 2;
constexpr std::uint16_t kPrivate = 1u << 3;
constexpr std::uint16_t kForcePrivate = 1u << 4;
constexpr std::uint16_t kReturnReceipts = 1u << 5;
constexpr std::uint16_t kAliasNames = 1u << 7;
constexpr std::uint16_t kAttachments = 1u << 9;
constexpr std::uint16_t kReadOnly = 1u << 10;
}  // namespace conference_toggle
using ConferenceToggles = std::uint16_t;

#pragma pack(push, 1)
struct ConfDescRecord {
    PString<25> name;                // empty = not in use
    PString<25> sysop;
    std::uint8_t mail_type;          // 0 normal, 1 NetMail
    AccessSet file_areas;            // bit n = file area n, from 1
    PString<67> bulletin_path;
    PString<67> questionnaire_path;
    PString<67> menu_path;
    PString<67> help_path;
    PString<67> display_path;
    PString<67> message_path;
    std::uint8_t max_lines;          // 1-150
    ConferenceToggles toggles;
    std::uint16_t number;            // equals the record number
    std::uint16_t questionnaire_count;
    std::uint16_t bulletin_count;
    std::uint8_t check_name;         // 0 yes, 1 no, 2 prompt
    std::uint8_t carried_597;
    std::uint16_t max_messages;
};
#pragma pack(pop)

static_assert(sizeof(ConfDescRecord) == 600);
static_assert(offsetof(ConfDescRecord, sysop) == 26);
static_assert(offsetof(ConfDescRecord, mail_type) == 52);
static_assert(offsetof(ConfDescRecord, file_areas) == 53);
static_assert(offsetof(ConfDescRecord, bulletin_path) == 179);
static_assert(offsetof(ConfDescRecord, questionnaire_path) == 247);
static_assert(offsetof(ConfDescRecord, menu_path) == 315);
static_assert(offsetof(ConfDescRecord, help_path) == 383);
static_assert(offsetof(ConfDescRecord, display_path) == 451);
static_assert(offsetof(ConfDescRecord, message_path) == 519);
static_assert(offsetof(ConfDescRecord, max_lines) == 587);
static_assert(offsetof(ConfDescRecord, toggles) == 588);
static_assert(offsetof(ConfDescRecord, number) == 590);
static_assert(offsetof(ConfDescRecord, questionnaire_count) == 592);
static_assert(offsetof(ConfDescRecord, bulletin_count) == 594);
static_assert(offsetof(ConfDescRecord, check_name) == 596);
static_assert(offsetof(ConfDescRecord, carried_597) == 597);
static_assert(offsetof(ConfDescRecord, max_messages) == 598);

// The record a new conference gets: the six paths on `drive`, 150 lines, toggles 002Eh.
ConfDescRecord DefaultConfDescRecord(char drive, std::uint16_t number);

// The record CONFDESC.DAT is created or extended with: zero but for the conference number.
ConfDescRecord BlankConfDescRecord(std::uint16_t number);
// The same as the record maker of RecordFile::Resize: record n gets number n.
void MakeBlankConfDescRecord(std::uint32_t n, void* record);

}  // namespace ormb::config
