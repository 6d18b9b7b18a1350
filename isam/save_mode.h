// Save mode: every structural step (adding or deleting a record or key, emptying an index) is
// atomic. Before a step changes a page or header, the old image goes to the dialog file's
// log; the step then writes its whole result and cuts the log away. A step that fails is
// undone at once by replaying the log, one cut short by a crash by the next open.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "isam/file_block.h"
#include "isam/page_buffer.h"

namespace ormb::isam {

// Cuts the dialog file back to its first byte.
bool ClearDialogFile(IsamFileBlock& block);
// Commits the dialog file where changes are committed at once (unshared or single-user).
bool FlushDialogFile(IsamFileBlock& block);
// Replays a log left in the dialog file, restoring the pages and headers it holds, and cuts
// it away; 10180 when the log cannot be replayed, 10430 on a ReadOnly block.
bool RepairFileBlock(IsamFileBlock& block);

// A record a step puts on the deleted-record chain: its first four bytes, which the chain's
// link takes, and that link, written once the data header with the record at the chain's head
// is on disk.
struct FreedRecord {
    std::int32_t record = 0;
    std::array<std::uint8_t, 4> first_bytes{};
    std::int32_t link = 0;
};

// What a step on a block with save mode keeps while it runs.
struct SaveStepLog {
    std::vector<IsamPartState> start;  // the parts as the step found them
    std::vector<bool> header_logged;
    std::optional<FreedRecord> freed;
    std::set<std::pair<std::uint16_t, std::int32_t>> pages_seen;  // logged or new
    std::int64_t end = 1;
    bool unflushed = false;
};

// One save-mode step on a file block; nothing is done for a block without save mode. The
// step's part is the one it works on (0 for records, k for index k); `error` is the number
// reported when the step had to be undone.
class SaveStep {
public:
    SaveStep(IsamFileBlock& block, int part, std::uint16_t error) : block_(block), part_(part), error_(error) {
        if (block.save_mode) Start();
    }
    ~SaveStep() {
        if (running_ == this) running_ = nullptr;
    }
    SaveStep(const SaveStep&) = delete;
    SaveStep& operator=(const SaveStep&) = delete;

    // Ends the step: `completed` writes its result and clears the log, keeping the step's own
    // result (a refused duplicate, say); otherwise the log is replayed. Answers IsamOK.
    bool End(bool completed) { return log_ ? Finish(completed) : IsamOK; }

    // Puts a record on the deleted-record chain. In save mode the data file's log entry keeps
    // the record's first four bytes, which the replay puts back when the step is undone.
    bool FreeRecord(std::int32_t record);

    // Hooks of the page buffer and the free chains while a step of the block runs. A page
    // read calls LogPage, which is checked inline: most programs never run a step.
    static bool LogPage(const IsamPageSlot& slot) { return running_ == nullptr || LogRunningPage(slot); }
    static void NoteNewPage(const IsamPageSlot& slot);
    static bool BeforeWrite(const IsamFileBlock& block);
    static bool MayTakeFromChain(const IsamFileBlock& block, int part);
    static bool LogChainTake(IsamFileBlock& block, int part);

private:
    void Start();
    bool Finish(bool completed);
    static bool LogRunningPage(const IsamPageSlot& slot);
    static SaveStep* Running(const IsamFileBlock& block);

    static inline SaveStep* running_ = nullptr;  // the step that runs now, if any
    bool LogHeader(int part, std::int32_t link);
    bool Append(const std::vector<std::uint8_t>& entry);
    bool WriteResult();

    IsamFileBlock& block_;
    int part_;
    std::uint16_t error_;
    std::optional<SaveStepLog> log_;  // none for a block without save mode
};

}  // namespace ormb::isam
