// NODEINFO.DAT, the board's shared status file: record 0 holds the system counters, record n
// describes node n. A change is a read-modify-write under a region lock of that one record:
// LockNodeInfo, ReadNodeInfo, change, WriteNodeInfo, UnlockNodeInfo. Reads for display take
// no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/runtime/pstring.h"

namespace ormb::doorlib {

constexpr std::uint32_t kNodeInfoRecordLength = 238;

// Node states at offset 11.
enum NodeState : std::uint8_t { kNodeNotAvailable = 0, kNodeWaiting = 1, kNodeCallerOnLine = 3 };
// Node flags at offset 142.
constexpr std::uint16_t kNodeDropToDos = 0x0100;

#pragma pack(push, 1)
// Record 0. The bytes not named belong to the BBS program and are carried unchanged.
struct SystemNodeInfo {
    PString<5> release;
    std::uint8_t carried_6[33];
    std::int32_t total_calls;
    std::int32_t total_users;
    std::int32_t total_files;
    std::int32_t total_messages;
    std::uint8_t carried_55[2];
    std::uint16_t messages_added;
    std::uint8_t carried_59[132];
    std::uint16_t stamp_day;  // day number
    std::int32_t stamp_time;  // seconds after midnight
    std::uint8_t carried_197[41];
};

// Record n, node n.
struct NodeStatus {
    std::uint8_t carried_0[11];
    std::uint8_t state;  // NodeState
    std::uint8_t carried_12[3];
    PString<25> caller_name;
    PString<76> caller_city;
    std::int32_t line_speed;
    std::uint16_t call_start_day;
    std::int32_t call_start_time;
    std::uint8_t carried_128[6];
    std::uint16_t call_end_day;
    std::int32_t call_end_time;
    std::uint8_t carried_140[2];
    std::uint16_t flags;
    std::uint8_t carried_144[94];
};

// One record of the file, read as the system counters (record 0) or as a node.
union NodeInfoRecord {
    NodeInfoRecord() : bytes{} {}
    std::uint8_t bytes[kNodeInfoRecordLength];
    SystemNodeInfo system;
    NodeStatus node;
};
#pragma pack(pop)

static_assert(sizeof(NodeInfoRecord) == kNodeInfoRecordLength);
static_assert(sizeof(SystemNodeInfo) == kNodeInfoRecordLength);
static_assert(sizeof(NodeStatus) == kNodeInfoRecordLength);
static_assert(offsetof(SystemNodeInfo, total_calls) == 39);
static_assert(offsetof(SystemNodeInfo, total_users) == 43);
static_assert(offsetof(SystemNodeInfo, total_files) == 47);
static_assert(offsetof(SystemNodeInfo, total_messages) == 51);
static_assert(offsetof(SystemNodeInfo, messages_added) == 57);
static_assert(offsetof(SystemNodeInfo, stamp_day) == 191);
static_assert(offsetof(SystemNodeInfo, stamp_time) == 193);
static_assert(offsetof(NodeStatus, state) == 11);
static_assert(offsetof(NodeStatus, caller_name) == 15);
static_assert(offsetof(NodeStatus, caller_city) == 41);
static_assert(offsetof(NodeStatus, line_speed) == 118);
static_assert(offsetof(NodeStatus, call_start_day) == 122);
static_assert(offsetof(NodeStatus, call_start_time) == 124);
static_assert(offsetof(NodeStatus, call_end_day) == 134);
static_assert(offsetof(NodeStatus, call_end_time) == 136);
static_assert(offsetof(NodeStatus, flags) == 142);

// Records 0 and this program's own, as InitOrmbrin read them.
extern NodeInfoRecord NodeRecord0;
extern NodeInfoRecord OwnNodeRecord;

// Locks the bytes of record n through the engine's network layer, retrying a conflict on each
// new timer tick; when the lock cannot be had the program ends ("Error locking NODEINFO.DAT").
void LockNodeInfo(std::uint16_t n);
// A failure ends the program.
void UnlockNodeInfo(std::uint16_t n);
void ReadNodeInfo(std::uint16_t n, NodeInfoRecord& record);
void WriteNodeInfo(std::uint16_t n, const NodeInfoRecord& record);

// The state of node n as text; empty for 0, a node past NodeCount or an unknown state.
std::string NodeStatusText(std::uint16_t n);
// The configuration's release text with "S" for one node, "P" for 250 and "M" otherwise.
std::string NodeEditionSuffix();

}  // namespace ormb::doorlib
