/*
 * Gives access to single records of the shared node status file and turns their state into text.
 * The lock functions address a record by byte offset, the read and write functions by number, and
 * neither of the latter takes a lock, so a change depends on the caller's bracketing it.
 */
#include "doorlib/node_info.h"

#include "doorlib/door_data.h"
#include "doorlib/fatal_error.h"
#include "doorlib/utilities.h"
#include "isam/isam.h"

namespace ormb::doorlib {

NodeInfoRecord NodeRecord0;
NodeInfoRecord OwnNodeRecord;

namespace {

// Record 3 starts at byte 238 * 3 = 714.
std::int32_t RecordOffset(std::uint16_t n) {
    return static_cast<std::int32_t>(kNodeInfoRecordLength * n);
}

}  // namespace

void LockNodeInfo(std::uint16_t n) {
    do {
        if (!isam::BTLockRegion(RecordOffset(n), kNodeInfoRecordLength, NodeInfoFile.handle())) {
            // The engine answers only true or false, so a refusal is stored as an I/O result for
            // the retry check below.
            dos::SetIOResult(dos::kAccessDenied);
        }
    } while (!ShareRetry());
    // A record is never changed without its lock.
    if (IoErrCode != 0) FatalError("Error locking NODEINFO.DAT");
}

void UnlockNodeInfo(std::uint16_t n) {
    if (!isam::BTUnlockRegion(RecordOffset(n), kNodeInfoRecordLength, NodeInfoFile.handle())) {
        FatalError("Error unlocking NODEINFO.DAT");
    }
}

void ReadNodeInfo(std::uint16_t n, NodeInfoRecord& record) {
    ReadRecordOrFail(NodeInfoFile, n, &record, "reading NODEINFO.DAT");
}

void WriteNodeInfo(std::uint16_t n, const NodeInfoRecord& record) {
    NodeInfoFile.Seek(n);
    NodeInfoFile.Write(&record);
    if (IoErr()) IoFatal("writing NODEINFO.DAT");
}

std::string NodeStatusText(std::uint16_t n) {
    // NodeCount leaves out record 0, so n equal to NodeCount is still the last valid record.
    if (n == 0 || n > NodeCount) return "";
    NodeInfoRecord record;
    ReadNodeInfo(n, record);
    switch (record.node.state) {
        case kNodeWaiting:
            return "Waiting for calls.";
        case kNodeNotAvailable:
            return "Not available.";
        case kNodeCallerOnLine:
            return record.node.caller_name.str() + " from " + record.node.caller_city.str();
        default:
            return "";
    }
}

std::string NodeEditionSuffix() {
    const char* edition = NodeCount == 1 ? "S" : NodeCount == 250 ? "P" : "M";
    return ConfigRecord->version.str() + edition;
}

}  // namespace ormb::doorlib
