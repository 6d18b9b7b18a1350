/*
 * Keeps a write-ahead log of old page and header images in the dialog file and undoes a step from
 * it. While a step runs, the page and chain hooks find it through the shared running_ pointer and
 * append entries from offset 1. Finish then writes the step's result and cuts the log away, or
 * hands over to RepairFileBlock. Replay walks the entries in the order written, telling pages from
 * headers by their first word, and puts the images back on disk before ReloadHeaders brings memory
 * in line.
 */
#include "isam/save_mode.h"

#include <array>

#include "isam/engine.h"
#include "isam/status.h"

namespace ormb::isam {
namespace {

// Link value of a header entry whose step took no slot from the chain. kNoLink cannot serve here,
// being a real link when the taken slot was the chain's last.
constexpr std::int32_t kNoChainTake = -2;
constexpr std::size_t kHeaderImageBytes = 26;
constexpr std::size_t kPageEntryHead = 6;   // count, index number, 2 bytes not significant
constexpr std::size_t kPageEntryTail = 8;   // page number, leftmost child
// The data file's header image is 21 bytes of its 26; a step that frees a record keeps the
// record's first four bytes in the rest, marked by the last.
constexpr std::size_t kFreedBytesAt = sizeof(DataFileHeader);
constexpr std::uint8_t kFreedBytesMark = 1;
constexpr std::size_t kFreedMarkAt = kFreedBytesAt + 4;

using HeaderImage = std::array<std::uint8_t, kHeaderImageBytes>;

// Bytes past the header stay zero, so a data image carries the freed-bytes mark only when
// LogHeader sets it.
HeaderImage ImageOf(const IsamFileBlock& block, const IsamPartState& state, int part) {
    HeaderImage image{};
    if (part == 0) {
        const DataFileHeader header{state.first_free, state.free_count, state.allocated,
                                    state.size, block.indexes, 0};
        std::memcpy(image.data(), &header, sizeof header);
    } else {
        const IndexHeader header{state.first_free, state.free_count, state.allocated, state.size,
                                 state.root, static_cast<std::uint8_t>(state.duplicates ? 1 : 0),
                                 0, state.keys};
        std::memcpy(image.data(), &header, sizeof header);
    }
    return image;
}

// With 10 allocated, the head may be 1 to 10 or kNoLink and the free count 0 to 10. The links
// inside the chain are not followed.
bool ValidChain(std::int32_t first_free, std::int32_t free_count, std::int32_t allocated) {
    return allocated >= 0 && free_count >= 0 && free_count <= allocated &&
           (first_free == kNoLink || (first_free >= 1 && first_free <= allocated));
}

// The chain fields of a logged header image, when the image is one a sound file block has.
struct ImageChain {
    std::int32_t first_free = kNoLink;
    std::int32_t allocated = 0;
};
// Fills `chain` before judging the image, so its values count only when the answer is true. The
// record or page size must match the open block's.
bool ValidImage(const IsamFileBlock& block, int part, const HeaderImage& image,
                ImageChain& chain) {
    const IsamPartState& state = block.parts[part];
    if (part == 0) {
        DataFileHeader h;
        std::memcpy(&h, image.data(), sizeof h);
        chain = {h.first_free, h.allocated};
        return h.record_length == state.size && (h.indexes & 0xFF) == block.indexes &&
               ValidChain(h.first_free, h.deleted, h.allocated);
    }
    IndexHeader h;
    std::memcpy(&h, image.data(), sizeof h);
    chain = {h.first_free, h.allocated};
    return h.page_size == state.size && ValidChain(h.first_free, h.free_pages, h.allocated) &&
           h.root >= 0 && h.root <= h.allocated && h.keys >= 0;
}

// Reads the next bytes of the log; `end` tells that the log stopped short of them.
bool ReadLog(IsamFileBlock& block, std::int64_t& at, void* buffer, std::int64_t length,
             bool& end) {
    if (ReadAtPosition(block.dialog, at, buffer, length)) {
        at += length;
        return true;
    }
    // Only kErrRead counts as the log's end: an entry cut off part-way is dropped and the replay
    // goes on to succeed. Other errors stay set and stop it.
    if (IsamError != kErrRead) return false;
    ClearIsamError();
    end = true;
    return true;
}

// The caller has already read the count as the entry's first word. The items are read straight to
// their place behind the page header; the page number and leftmost child land after them, in room
// that is not written back.
bool ReplayPage(IsamFileBlock& block, std::uint16_t count, std::int64_t& at, bool& end) {
    std::array<std::uint8_t, 4> head{};
    if (!ReadLog(block, at, head.data(), 4, end)) return false;
    if (end) return true;
    const std::uint16_t index = Load<std::uint16_t>(head.data());
    if (index < 1 || index > block.indexes) return false;
    const std::int32_t items = count * ItemBytes(block.parts[index].key_length);
    std::vector<std::uint8_t> page(kPageHeaderBytes + items + kPageEntryTail);
    if (!ReadLog(block, at, page.data() + kPageHeaderBytes, items + kPageEntryTail, end)) {
        return false;
    }
    if (end) return true;
    const std::int32_t number = Load<std::int32_t>(page.data() + kPageHeaderBytes + items);
    const std::int32_t leftmost = Load<std::int32_t>(page.data() + kPageHeaderBytes + items + 4);
    std::int64_t size = 0;
    if (!DosFileSize(block.index, size)) return false;
    // The whole page must lie inside the index file, so a damaged number cannot make the replay
    // write past its end.
    if (number < 1 || SlotOffset(block, index, number) + block.parts[index].size > size) {
        return false;
    }
    Store<std::uint16_t>(page.data(), count);
    Store<std::int32_t>(page.data() + 2, leftmost);
    return WriteAtPosition(block.index, SlotOffset(block, index, number), page.data(),
                           kPageHeaderBytes + items);
}

// A step that freed a record wrote the data header with the record at the chain's head before
// the record's link: when the header on disk names another head than the image, that head is
// the record, and it gets its first bytes back.
bool RestoreFreedRecord(IsamFileBlock& block, const HeaderImage& image, const ImageChain& chain) {
    // The data file begins with the chain's head. Say the head was 4 and the step freed record 9:
    // finding 4 means the new header was not written and record 9 still has its bytes; finding 9
    // means the link may have followed, so the saved bytes go back.
    std::int32_t head = kNoLink;
    if (!ReadAtPosition(block.data, 0, &head, sizeof head)) return false;
    if (head == chain.first_free) return true;
    if (head < 1 || head > chain.allocated) return false;
    return WriteAtPosition(block.data, SlotOffset(block, 0, head), image.data() + kFreedBytesAt, 4);
}

bool ReplayHeader(IsamFileBlock& block, std::int64_t& at, bool& end) {
    std::array<std::uint8_t, 2 + kHeaderImageBytes + 4> entry{};
    if (!ReadLog(block, at, entry.data(), static_cast<std::int64_t>(entry.size()), end)) {
        return false;
    }
    if (end) return true;
    const std::uint16_t part = Load<std::uint16_t>(entry.data());
    HeaderImage image;
    std::memcpy(image.data(), entry.data() + 2, image.size());
    const std::int32_t link = Load<std::int32_t>(entry.data() + 2 + kHeaderImageBytes);
    ImageChain chain;
    if (part > block.indexes || !ValidImage(block, part, image, chain)) return false;
    IsamPartState& state = block.parts[part];
    // This has to precede the header write below, which replaces the head on disk that
    // RestoreFreedRecord compares.
    if (part == 0 && link == kNoChainTake && image[kFreedMarkAt] == kFreedBytesMark &&
        !RestoreFreedRecord(block, image, chain)) {
        return false;
    }
    if (link != kNoChainTake) {
        // Put the slot the step took back at the head of its chain, restoring its link.
        if (chain.first_free == kNoLink ||
            (link != kNoLink && (link < 1 || link > chain.allocated))) {
            return false;
        }
        // If the chain ran 7, 3 and the step took 7, the image names 7 and the link is 3. With the
        // head set to 3, freeing 7 links it to 3 again. ReadHeader below then replaces the state
        // used for this.
        state.first_free = link;
        if (!FreeSlot(block, part, chain.first_free)) return false;
    }
    // The image goes back in place and the part takes it from there.
    const bool data = part == 0;
    if (data) image[kUpdateMarkOffset] = 0;
    if (!WriteAtPosition(PartFile(block, part), data ? 0 : state.slot_offset, image.data(),
                         data ? sizeof(DataFileHeader) : sizeof(IndexHeader)) ||
        !ReadHeader(block, part)) {
        return false;
    }
    state.dirty = false;
    return true;
}

// Entries carry no overall length, so an unknown word fails the replay: nothing behind it could be
// located. Running out of bytes or meeting the station table's tag is a normal end.
bool Replay(IsamFileBlock& block) {
    const std::uint8_t byte = 0;
    if (!WriteAtPosition(block.dialog, 0, &byte, 1)) return false;
    std::int64_t at = 1;
    for (bool end = false; !end;) {
        std::array<std::uint8_t, 2> word{};
        if (!ReadLog(block, at, word.data(), 2, end)) return false;
        if (end) break;
        const std::uint16_t w = Load<std::uint16_t>(word.data());
        // Counts and tags share this word, so 1 to kMaxItems means a page. Zero matches no entry,
        // which is why LogRunningPage leaves empty pages out.
        if (w >= 1 && w <= kMaxItems) {
            if (!ReplayPage(block, w, at, end)) return false;
        } else if (w == kDialogHeaderTag) {
            if (!ReplayHeader(block, at, end)) return false;
        } else {
            return w == kStationTableTag;
        }
    }
    return true;
}

// After a replay the headers on disk are the ones to work with.
bool ReloadHeaders(IsamFileBlock& block) {
    block.rows = 0;
    for (int part = 0; part <= block.indexes; ++part) {
        if (!ReadHeader(block, part)) return false;
        IsamPartState& state = block.parts[part];
        state.dirty = false;
        state.LosePosition();
        if (part > 0) block.rows = std::max(block.rows, state.allocated);
    }
    return true;
}

}  // namespace

bool FlushDialogFile(IsamFileBlock& block) {
    bool same_handle = true;
    return !UnsharedOrSingleUser(block) || FlushHandle(block.dialog, false, same_handle);
}

// The zero-length write at offset 1 truncates the file there, as DOS does, and leaves byte 0.
bool ClearDialogFile(IsamFileBlock& block) {
    return WriteAtPosition(block.dialog, 1, nullptr, 0) && FlushDialogFile(block);
}

// Buffered pages are dropped unwritten first, since they may hold the undone step's changes and
// could later overwrite the restored ones. The log is cut only after the restored files are
// flushed; if an earlier stage fails, it stays in place.
bool RepairFileBlock(IsamFileBlock& block) {
    if (block.read_only) return Fail(kErrRepairReadOnly);
    DropFileBlockPages(block);
    bool ok = Replay(block) && ReloadHeaders(block);
    if (ok && UnsharedOrSingleUser(block)) {
        ok = FlushDataFile(block) && (block.indexes == 0 || FlushIndexFile(block));
    }
    ok = ok && ClearDialogFile(block);
    return ok || Fail(kErrRepair);
}

// The parts must be copied before the step changes any of them, because LogHeader builds its old
// images from this copy.
void SaveStep::Start() {
    log_.emplace();
    log_->start = block_.parts;
    log_->header_logged.assign(block_.parts.size(), false);
    running_ = this;
}

// Answers nullptr for any block but the running step's, so the hooks let other blocks' pages
// through unlogged.
SaveStep* SaveStep::Running(const IsamFileBlock& block) {
    return running_ != nullptr && &running_->block_ == &block ? running_ : nullptr;
}

bool SaveStep::Append(const std::vector<std::uint8_t>& entry) {
    if (!WriteAtPosition(block_.dialog, log_->end, entry.data(),
                         static_cast<std::int64_t>(entry.size()))) {
        return false;
    }
    // The end moves only after a complete write, so the next entry follows directly on the last
    // whole one.
    log_->end += static_cast<std::int64_t>(entry.size());
    log_->unflushed = true;
    return true;
}

// The image comes from the state at the step's start, so an entry logged after the part has
// changed still holds the old values.
bool SaveStep::LogHeader(int part, std::int32_t link) {
    std::vector<std::uint8_t> entry(sizeof(DialogHeaderEntry));
    DialogHeaderEntry header;
    header.part = static_cast<std::uint16_t>(part);
    HeaderImage image = ImageOf(block_, log_->start[part], part);
    if (part == 0 && log_->freed) {
        std::memcpy(image.data() + kFreedBytesAt, log_->freed->first_bytes.data(), 4);
        image[kFreedMarkAt] = kFreedBytesMark;
    }
    std::memcpy(header.image, image.data(), image.size());
    header.link = link;
    std::memcpy(entry.data(), &header, sizeof header);
    if (!Append(entry)) return false;
    log_->header_logged[part] = true;
    return true;
}

bool SaveStep::LogRunningPage(const IsamPageSlot& slot) {
    SaveStep* step = Running(*slot.block);
    // Only the first image of a page is the old one; a later read may already show the step's own
    // changes, so a page seen before is passed over.
    if (step == nullptr || !step->log_->pages_seen.insert({slot.index, slot.page}).second) return true;
    PageBytes page;
    const std::size_t size =
        CompactPage(slot.image, slot.block->parts[slot.index].key_length, page);
    std::vector<std::uint8_t> entry(kPageEntryHead);
    Store<std::uint16_t>(entry.data(), slot.image.count);
    Store<std::uint16_t>(entry.data() + 2, slot.index);
    // The page's own header is left out: its count goes in the entry's head and its leftmost child
    // in the tail, where ReplayPage looks for them.
    entry.insert(entry.end(), page.begin() + kPageHeaderBytes, page.begin() + size);
    entry.resize(entry.size() + kPageEntryTail);
    Store<std::int32_t>(entry.data() + entry.size() - 8, slot.page);
    Store<std::int32_t>(entry.data() + entry.size() - 4, slot.image.Child(0));
    // An empty page holds nothing to restore; a log entry cannot carry it.
    return slot.image.count == 0 || step->Append(entry);
}

// A new page has no old content to restore. Marking it seen keeps a later read from logging the
// step's own content as an old image.
void SaveStep::NoteNewPage(const IsamPageSlot& slot) {
    if (SaveStep* step = Running(*slot.block)) step->log_->pages_seen.insert({slot.index, slot.page});
}

// Old images have to be committed before new data overwrites them, or a crash could leave a change
// with nothing to undo it. The flag spares a second flush when nothing was appended since the
// last.
bool SaveStep::BeforeWrite(const IsamFileBlock& block) {
    SaveStep* step = Running(block);
    if (step == nullptr || !step->log_->unflushed) return true;
    if (!FlushDialogFile(step->block_)) return false;
    step->log_->unflushed = false;
    return true;
}

// Each part's header is logged once a step, so only the first slot a step takes from a chain
// can be given back by the replay; further slots are appended instead.
bool SaveStep::MayTakeFromChain(const IsamFileBlock& block, int part) {
    const SaveStep* step = Running(block);
    return step == nullptr || !step->log_->header_logged[part];
}

// first_free must already name the slot after the taken one, because the replay uses this link as
// the taken slot's successor.
bool SaveStep::LogChainTake(IsamFileBlock& block, int part) {
    SaveStep* step = Running(block);
    return step == nullptr ||
           (step->LogHeader(part, block.parts[part].first_free) && BeforeWrite(block));
}

bool SaveStep::WriteResult() {
    for (int part = 0; part <= block_.indexes; ++part) {
        if (block_.parts[part].dirty && !log_->header_logged[part] && !LogHeader(part, kNoChainTake)) {
            return false;
        }
    }
    // From here on the files change, so the headers still unlogged were added to the log above and
    // are flushed with it first.
    if (!BeforeWrite(block_) || !WriteBackHeaders(block_)) return false;
    IsamPartState& data = block_.parts[0];
    if (data.dirty) {
        if (!WriteHeader(block_, 0)) return false;
        data.dirty = false;
        data.changed = true;
    }
    // The link overwrites the record's first four bytes, so it waits until the header on disk
    // names the record. The replay gives the bytes back only when it finds that head.
    if (const auto& freed = log_->freed) {
        std::uint8_t link[4];
        Store<std::int32_t>(link, freed->link);
        if (!WriteAtPosition(block_.data, SlotOffset(block_, 0, freed->record), link, 4)) return false;
    }
    // The step's file is committed before the log goes, since cutting the log makes the step
    // final.
    if (UnsharedOrSingleUser(block_) &&
        !(part_ == 0 ? FlushDataFile(block_) : FlushIndexFile(block_))) {
        return false;
    }
    return ClearDialogFile(block_);
}

// In save mode this only reads the file and changes the state in memory; WriteResult does the
// writing. With head 4 and two free records, freeing 9 keeps 4 as the link, makes 9 the head and
// counts three.
bool SaveStep::FreeRecord(std::int32_t record) {
    if (!log_) return FreeSlot(block_, 0, record);
    FreedRecord freed{record, {}, block_.parts[0].first_free};
    if (!ReadAtPosition(block_.data, SlotOffset(block_, 0, record), freed.first_bytes.data(), 4)) {
        return false;
    }
    log_->freed = freed;
    IsamPartState& state = block_.parts[0];
    state.dirty = true;
    state.first_free = record;
    ++state.free_count;
    return true;
}

// A step can complete with a refusal, so its own result is set aside while WriteResult runs and
// then put back: the answer may be false although everything was written.
bool SaveStep::Finish(bool completed) {
    if (completed) {
        const bool ok = IsamOK;
        const std::uint16_t error = IsamError;
        ClearIsamError();
        if (WriteResult()) {
            running_ = nullptr;
            IsamOK = ok;
            IsamError = error;
            return IsamOK;
        }
    }
    // Cleared before the repair, so that the hooks do not treat the replay's writes as part of the
    // step. error_ is reported only when the repair succeeds; otherwise the repair's own error
    // stands.
    running_ = nullptr;
    ClearIsamError();
    if (RepairFileBlock(block_)) Fail(error_);
    return false;
}

}  // namespace ormb::isam
