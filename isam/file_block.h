// The file block in memory: its three files, the state of each part (part 0 the data file,
// part k index k), the free chains of records and pages, the headers and the update mark.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "isam/dos_file.h"
#include "isam/formats.h"
#include "isam/isam.h"
#include "isam/locking.h"
#include "isam/page_buffer.h"

namespace ormb::isam {

// One step of an index position: a page and the item in it (0 = before item 1).
struct PathEntry {
    std::int32_t page = 0;
    std::uint8_t item = 0;
};

struct IsamPartState {
    std::int32_t keys = 0;          // indexes only
    std::int32_t first_free = kNoLink;
    std::int32_t free_count = 0;
    std::int32_t allocated = 0;
    std::int32_t size = 0;          // record length, or page size of an index
    std::int32_t root = 0;
    bool duplicates = false;
    bool dirty = false;             // the header in memory differs from the file
    bool changed = false;           // written since this station's lock began
    bool took_from_chain = false;   // the last allocation came from the free chain
    std::uint8_t key_flag = 1;
    bool position_valid = false;
    std::uint8_t key_length = 0;
    std::int32_t slot_offset = 0;   // S_k in the index row
    std::array<PathEntry, kMaxHeight> path{};
    std::uint8_t depth = 0;         // 0 = no position inside the tree
    bool cleared = false;           // the position is BTClearKey's and has not moved since

    // The index changed behind this station (another station's change, a replay): the position
    // is lost, but for BTClearKey's, which names no entry and so stands.
    void LosePosition() {
        if (cleared && position_valid) return;
        position_valid = false;
        depth = 0;
    }
};

struct IsamFileBlock {
    IsamDosFile data, index, dialog;
    std::uint8_t indexes = 0;
    std::int32_t row_size = 0;
    std::int32_t rows = 0;
    std::vector<IsamPartState> parts;
    bool updating = false;          // changed since open or the last write-back
    bool read_only = false;
    bool save_mode = false;
    std::unique_ptr<IsamLockDescr> lock;  // only when opened with Net
    BlockSlots slots;               // its pages in the page buffer

    std::int32_t RecordLength() const { return parts[0].size; }
};

// Byte offset of slot n of a part: record n of the data file, or page n of an index.
std::int64_t SlotOffset(const IsamFileBlock& block, int part, std::int32_t n);
// Whether record n is one of those the data file holds (1..allocated).
bool IsAllocatedRecord(const IsamFileBlock& block, std::int32_t n);
// The file that holds a part.
IsamDosFile& PartFile(IsamFileBlock& block, int part);

// Takes a record or page number for a part: the head of its free chain, else a new one.
bool AllocSlot(IsamFileBlock& block, int part, std::int32_t& n);
// Puts slot n at the head of the part's free chain.
bool FreeSlot(IsamFileBlock& block, int part, std::int32_t n);

bool ReadHeader(IsamFileBlock& block, int part, std::uint8_t* update_mark = nullptr);
bool WriteHeader(IsamFileBlock& block, int part);
// Writes the update mark before the first change since open or the last write-back.
bool MarkUpdating(IsamFileBlock& block);
// Writes the dirty pages and the dirty index headers.
bool WriteBackHeaders(IsamFileBlock& block);

bool FlushDataFile(IsamFileBlock& block);
bool FlushIndexFile(IsamFileBlock& block);

// Workers of the public file-block routines.
bool CreateFileBlock(std::string_view name, std::int32_t record_length, std::uint16_t indexes,
                     const IsamKeyDescr& keys);
bool OpenFileBlock(IsamFileBlock*& block, std::string_view name, bool read_only,
                   bool all_read_only, bool save_mode, bool net);
bool CloseFileBlock(IsamFileBlock& block);

}  // namespace ormb::isam
