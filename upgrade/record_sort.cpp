/*
 * Sorts more fixed-length records than memory may hold, by a quicksort that reaches records
 * through a small set of page buffers. The input routine fills the pages in order and spills the
 * later ones to a work file; the sort then swaps records in place, fetching and writing back pages
 * as its indexes move; the output routine reads the result from the front. The caller's routines
 * have no sort object in hand, so the free functions find the running one through a file-level
 * pointer. The first error is kept and turns the later steps into no-ops until it is returned.
 */
#include "upgrade/record_sort.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/runtime/heap.h"

namespace ormb::upgrade {

namespace {

// Page sizes are whole multiples of this.
constexpr std::int64_t kBlockBytes = 128;
constexpr std::int64_t kMostPages = 11;
constexpr std::int64_t kMostBlocksPerPage = 512;  // 64 KB pages
constexpr std::size_t kStackRoom = 20;  // pushing the larger part keeps 32,767 records in 15

struct Geometry {
    int page_count;
    std::int64_t page_bytes;
    std::int32_t records_per_page;
};

// Pages from the largest free heap block, less the two record buffers and a reserve.
Geometry PlanPages(int record_length) {
    // Worked example: 100,000 bytes free and records of 100 leave 97,800. That asks for 2 pages,
    // raised to 3; 764 blocks give 254 a page, cut to 252, so a page has 32,256 bytes and holds
    // 322 records.
    const double free = static_cast<double>(rt::MaxAvail()) - 2.0 * record_length - 2000.0;
    const auto pages = static_cast<std::int64_t>(std::trunc(free / 65534.0 + 1.0));
    // Never fewer than 3: EnsureResident protects two pages and needs a third slot to load into.
    const int page_count = static_cast<int>(std::clamp<std::int64_t>(pages, 3, kMostPages));
    std::int64_t blocks = static_cast<std::int64_t>(std::trunc(free / kBlockBytes)) / page_count;
    if (blocks > 20) blocks -= blocks % 4;
    blocks = std::min(blocks, kMostBlocksPerPage);
    const std::int64_t page_bytes = blocks * kBlockBytes;
    // Only whole records count, so no record spans two pages and the rest of a page stays unused.
    // A heap too small for a block gives 0 here, which SortRecords answers with kNoMemory.
    const auto per_page = page_bytes > 0 ? page_bytes / record_length : 0;
    return {page_count, page_bytes, static_cast<std::int32_t>(per_page)};
}

// The heap budget's share of one sort, given back when the sort ends.
class HeapCharge {
public:
    // The size is checked before it is narrowed to 32 bits. A refused request is kept as -1, so
    // the destructor releases nothing.
    explicit HeapCharge(std::int64_t bytes)
        : bytes_(bytes <= INT32_MAX && rt::HeapReserve(static_cast<std::int32_t>(bytes))
                     ? static_cast<std::int32_t>(bytes)
                     : -1) {}
    ~HeapCharge() {
        if (granted()) rt::HeapRelease(bytes_);
    }
    // A copy would give the same bytes back twice.
    HeapCharge(const HeapCharge&) = delete;
    HeapCharge& operator=(const HeapCharge&) = delete;
    bool granted() const { return bytes_ >= 0; }

private:
    std::int32_t bytes_;
};

// Goes through three phases in a fixed order: Put for each record, Sort once, then Get. Record n
// lies in page n / per_page_ at any time, in a slot or in the work file, and a page's place in the
// file follows from its number.
class PagingSort {
public:
    PagingSort(int record_length, const Geometry& geometry)
        : length_(record_length),
          page_bytes_(geometry.page_bytes),
          per_page_(geometry.records_per_page),
          pivot_(record_length),
          swap_(record_length),
          slots_(geometry.page_count) {
        for (std::size_t s = 0; s < slots_.size(); ++s) {
            slots_[s].buffer.resize(static_cast<std::size_t>(page_bytes_));
            // Slot s starts as page s, so input that fits needs no work file at all.
            slots_[s].page = static_cast<std::int32_t>(s);
        }
    }
    // The file is closed before it is deleted, and both are left out if it was never created.
    ~PagingSort() {
        if (work_ != dos::kNoHandle) {
            dos::Close(work_);
            dos::Delete(kSortWorkFile);
        }
    }
    PagingSort(const PagingSort&) = delete;
    PagingSort& operator=(const PagingSort&) = delete;

    int error() const { return error_; }

    void Put(const void* record) {
        if (error_ != 0) return;
        if (count_ >= kMostSortRecords) {
            error_ = sort_result::kTooManyRecords;
            return;
        }
        Slot& last = slots_.back();
        // A new page is due and all slots are full, so the last slot is written out and reused.
        // With 3 pages of 322 records this first happens at record 966.
        if (fill_index_ == 0 && fill_page_ >= PageCount()) {
            // True for one record only, the first that does not fit.
            if (fill_page_ == PageCount()) StartWorkFile();
            WritePage(last);
            last.page = fill_page_;
            if (error_ != 0) return;
        }
        // Pages past the slots all pass through the last one.
        Slot& slot = slots_[static_cast<std::size_t>(std::min(fill_page_, PageCount() - 1))];
        std::memcpy(slot.buffer.data() + Offset(fill_index_), record, length_);
        ++count_;
        if (++fill_index_ == per_page_) {
            fill_index_ = 0;
            ++fill_page_;
        }
    }

    void Sort(const SortLess& less) {
        // The page filled last exists only in memory. Without the mark its first replacement would
        // drop its records.
        for (Slot& slot : slots_) slot.dirty = true;
        if (count_ == 0) return;
        std::array<std::pair<std::int32_t, std::int32_t>, kStackRoom> stack;
        std::size_t top = 0;
        stack[top++] = {0, count_ - 1};
        while (top > 0 && error_ == 0) {
            auto [l, r] = stack[--top];
            do {
                std::int32_t i = l;
                std::int32_t j = r;
                const auto m = static_cast<std::int32_t>(
                    (static_cast<std::uint32_t>(l) + static_cast<std::uint32_t>(r)) >> 1);
                EnsureResident(m, l, r);
                if (error_ != 0) return;
                // The pivot is copied because an exchange may move record m during the pass.
                std::memcpy(pivot_.data(), Record(m), length_);
                do {
                    // Each call names the other index as a page to keep, so i and j are both in
                    // memory when they are compared and exchanged.
                    EnsureResident(i, j, m);
                    while (error_ == 0 && less(Record(i), pivot_.data())) EnsureResident(++i, j, m);
                    EnsureResident(j, i, m);
                    while (error_ == 0 && less(pivot_.data(), Record(j))) EnsureResident(--j, i, m);
                    if (error_ != 0) return;
                    // The scans also stop at records equal to the pivot, which keeps them inside
                    // the range without a bounds test. This needs a `less` that is false for equal
                    // records.
                    if (i <= j) {
                        if (i != j) Exchange(i, j);
                        ++i;
                        --j;
                    }
                } while (i <= j);
                // The larger part is stacked and the smaller one done at once. Keys 5 2 9 1 4 with
                // pivot 9 become 5 2 4 1 9 with i = 4 and j = 3: records 0 to 3 are stacked, and
                // the single record 4 ends the inner loop.
                if (j - l < r - i) {
                    if (i < r) stack[top++] = {i, r};
                    r = j;
                } else {
                    if (l < j) stack[top++] = {l, j};
                    l = i;
                }
            } while (l < r);
        }
    }

    // At the end or after an error the caller's buffer is left untouched, so the output routine
    // should ask SortAtEnd first.
    void Get(void* record) {
        if (AtEnd()) return;
        EnsureResident(output_, count_ - 1, -1);
        if (error_ != 0) return;
        std::memcpy(record, Record(output_), length_);
        ++output_;
    }

    // An error counts as the end, so an output loop that tests this stops.
    bool AtEnd() const { return error_ != 0 || output_ >= count_; }

private:
    struct Slot {
        std::vector<std::byte> buffer;
        // The number of the page held, which also gives its place in the work file.
        std::int32_t page = 0;
        // Set when the buffer may differ from the work file and must be written before the slot is
        // reused.
        bool dirty = false;
    };

    std::int32_t PageCount() const { return static_cast<std::int32_t>(slots_.size()); }
    std::size_t Offset(std::int32_t index_in_page) const {
        return static_cast<std::size_t>(index_in_page) * static_cast<std::size_t>(length_);
    }
    // A negative record protects no page.
    std::int32_t PageOf(std::int32_t record) const { return record < 0 ? -1 : record / per_page_; }

    Slot* Holding(std::int32_t page) {
        for (Slot& slot : slots_) {
            if (slot.page == page) return &slot;
        }
        return nullptr;
    }
    // The page must already be in memory, since the result of Holding is used untested. The
    // pointer holds only until EnsureResident gives the slot to another page.
    std::byte* Record(std::int32_t record) {
        return Holding(PageOf(record))->buffer.data() + Offset(record % per_page_);
    }

    void Exchange(std::int32_t i, std::int32_t j) {
        std::byte* a = Record(i);
        std::byte* b = Record(j);
        std::memcpy(swap_.data(), a, length_);
        std::memcpy(a, b, length_);
        std::memcpy(b, swap_.data(), length_);
        Holding(PageOf(i))->dirty = true;
        Holding(PageOf(j))->dirty = true;
    }

    // Brings the page of record a into memory, keeping the pages of b and c.
    void EnsureResident(std::int32_t a, std::int32_t b, std::int32_t c) {
        if (error_ != 0 || Holding(PageOf(a)) != nullptr) return;
        const std::int32_t keep_b = PageOf(b);
        const std::int32_t keep_c = PageOf(c);
        // Takes the first slot that holds neither protected page, without regard to how recently
        // it was used.
        Slot& victim = *std::find_if(slots_.begin(), slots_.end(), [&](const Slot& slot) {
            return slot.page != keep_b && slot.page != keep_c;
        });
        // The old page must be written before victim.page changes, because Transfer takes the file
        // position from that number.
        if (victim.dirty) WritePage(victim);
        victim.page = PageOf(a);
        ReadPage(victim);
        victim.dirty = false;
    }

    // Reserves the places of the pages that stay in memory while input goes on.
    void StartWorkFile() {
        if (dos::Create(kSortWorkFile, 0, work_) != dos::kOk) {
            // Tells the destructor that there is no file to close or delete.
            work_ = dos::kNoHandle;
            error_ = sort_result::kCreateFailed;
            return;
        }
        // Writing pages 0 up to the last but one first lets the last slot's page follow directly,
        // with no gap in the file.
        for (std::size_t s = 0; s + 1 < slots_.size(); ++s) WritePage(slots_[s]);
    }

    // Whole pages only: a short transfer loses records.
    bool Transfer(Slot& slot, bool writing) {
        std::uint32_t position = 0;
        std::uint32_t done = 0;
        const auto bytes = static_cast<std::uint32_t>(page_bytes_);
        const std::int64_t start = static_cast<std::int64_t>(slot.page) * page_bytes_;
        if (start > INT32_MAX || dos::Seek(work_, static_cast<std::int32_t>(start),
                                           dos::SeekOrigin::kStart, position) != dos::kOk) {
            return false;
        }
        const std::uint16_t status = writing ? dos::Write(work_, slot.buffer.data(), bytes, done)
                                             : dos::Read(work_, slot.buffer.data(), bytes, done);
        return status == dos::kOk && done == bytes;
    }
    void WritePage(Slot& slot) {
        // A transfer is skipped once an error stands, so the first code is the one reported.
        if (error_ == 0 && !Transfer(slot, true)) error_ = sort_result::kWriteFailed;
    }
    void ReadPage(Slot& slot) {
        if (error_ == 0 && !Transfer(slot, false)) error_ = sort_result::kReadFailed;
    }

    const int length_;
    const std::int64_t page_bytes_;
    const std::int32_t per_page_;
    std::vector<std::byte> pivot_;
    std::vector<std::byte> swap_;
    std::vector<Slot> slots_;
    dos::Handle work_ = dos::kNoHandle;
    std::int32_t count_ = 0;
    // Together with fill_index_, the place of the next record to be stored.
    std::int32_t fill_page_ = 0;
    std::int32_t fill_index_ = 0;
    std::int32_t output_ = 0;
    int error_ = 0;
};

// Null while no sort runs; then the free functions store and fetch nothing and SortAtEnd answers
// true.
PagingSort* active_sort = nullptr;

// The sort the calls from the caller's routines reach, also when a routine ends the program.
class ActiveSort {
public:
    explicit ActiveSort(PagingSort& sort) { active_sort = &sort; }
    ~ActiveSort() { active_sort = nullptr; }
    ActiveSort(const ActiveSort&) = delete;
    ActiveSort& operator=(const ActiveSort&) = delete;
};

}  // namespace

// Both size checks and the heap charge come before the page buffers are allocated. Output is not
// called after an error in input or sorting, while an error during output still reaches the caller
// through the result.
int SortRecords(int record_length, const SortRoutine& input, const SortLess& less,
                const SortRoutine& output) {
    if (record_length < 2) return sort_result::kRecordTooShort;
    const Geometry geometry = PlanPages(record_length);
    if (geometry.records_per_page <= 0) return sort_result::kNoMemory;
    // The charge covers the pages and the pivot and swap buffers: 3 pages of 32,256 bytes with
    // records of 100 make 96,968.
    const HeapCharge charge(geometry.page_count * geometry.page_bytes + 2 * record_length);
    if (!charge.granted()) return sort_result::kNoMemory;

    PagingSort sort(record_length, geometry);
    // Declared after the sort, so the pointer is cleared before the sort is destroyed.
    const ActiveSort active(sort);
    input();
    if (sort.error() == 0) {
        sort.Sort(less);
        if (sort.error() == 0) output();
    }
    return sort.error();
}

void SortPutRecord(const void* record) {
    if (active_sort != nullptr) active_sort->Put(record);
}

void SortGetRecord(void* record) {
    if (active_sort != nullptr) active_sort->Get(record);
}

bool SortAtEnd() { return active_sort == nullptr || active_sort->AtEnd(); }

}  // namespace ormb::upgrade
