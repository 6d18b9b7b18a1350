/*
 * Loads the data file and, if its header counts indexes, the index file into memory and tests
 * their structure, opening both for reading only. The data header gives the record length, the
 * free chain of records and the number of indexes. Each index is then checked in turn: its free
 * chain first, then its tree in key order, then its totals against its header. Findings are
 * collected as text in the report, along with the entries and height of each tree, so one damaged
 * spot can lead to several messages.
 */
#include "isam/integrity.h"

#include <set>

#include "isam/formats.h"
#include "platform/dos/dos.h"

namespace ormb::isam {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Seeking to the end yields the size, and the second seek puts the position back for the read. A
// read that delivers fewer bytes than that size counts as failure.
bool ReadWholeFile(const std::string& name, Bytes& bytes) {
    dos::Handle handle = dos::kNoHandle;
    if (dos::Open(name, dos::mode::kRead | dos::mode::kDenyNone, handle) != dos::kOk) return false;
    std::uint32_t size = 0;
    std::uint32_t done = 0;
    bool ok = dos::Seek(handle, 0, dos::SeekOrigin::kEnd, size) == dos::kOk &&
              dos::Seek(handle, 0, dos::SeekOrigin::kStart, done) == dos::kOk;
    bytes.assign(size, 0);
    ok = ok && dos::Read(handle, bytes.data(), size, done) == dos::kOk && done == size;
    dos::Close(handle);
    return ok;
}

// Holds the state of one check. The fields for the current index are set in CheckIndex and read by
// Page during its recursion.
class Walk {
public:
    explicit Walk(IntegrityReport& report) : report_(report) {}

    void Check(std::string_view name) {
        const FileBlockNames names = SplitFileBlockName(name);
        if (!ReadWholeFile(names.data, data_)) return Problem("data file unreadable");
        if (data_.size() < sizeof(DataFileHeader)) return Problem("data header short");
        std::memcpy(&header_, data_.data(), sizeof header_);
        CheckData();
        const int k = header_.indexes & 0xFF;
        // With no indexes the index file is not opened, so its absence is no problem.
        if (k == 0 || k > kMaxIndexes) return;
        if (!ReadWholeFile(names.index, index_)) return Problem("index file unreadable");
        CheckIndexes(k);
    }

private:
    void Problem(std::string text) { report_.problems.push_back(std::move(text)); }

    void CheckData() {
        // Kept in 64 bits so that n * length in the link lambda below cannot overflow 32 bits.
        const std::int64_t length = header_.record_length;
        if (length < kMinRecordLength) return Problem("record length below 22");
        if ((header_.indexes & 0xFF) > kMaxIndexes) Problem("more than 10 indexes");
        if (header_.update_mark != 0) Problem("update mark set");
        // An undone add leaves the record it wrote past the allocated ones.
        if (static_cast<std::int64_t>(data_.size()) < (header_.allocated + 1LL) * length) {
            // Record 0 is the header, hence the added one: 5 records of 100 bytes need at least
            // 600 bytes.
            Problem("data file length " + std::to_string(data_.size()) + " for " +
                    std::to_string(header_.allocated) + " records");
        }
        CheckChain("record", header_.first_free, header_.deleted, header_.allocated,
                   [&](std::int32_t n) { return Link(data_, n * length); }, free_records_);
    }

    // Yields 0 for a link outside the file. No slot in a chain has that number, so CheckChain
    // reports it and stops.
    std::int32_t Link(const Bytes& file, std::int64_t offset) const {
        if (offset < 0 || offset + 4 > static_cast<std::int64_t>(file.size())) return 0;
        return Load<std::int32_t>(file.data() + offset);
    }

    // Follows the chain from head to kNoLink, collecting its slots in members. It ends even on
    // damaged links, since each number must lie in 1..allocated and may occur once. After a bad
    // link the count is not compared.
    template <typename LinkAt>
    void CheckChain(const std::string& what, std::int32_t head, std::int32_t count,
                    std::int32_t allocated, LinkAt link_at, std::set<std::int32_t>& members) {
        members.clear();
        for (std::int32_t n = head; n != kNoLink; n = link_at(n)) {
            if (n < 1 || n > allocated) return Problem(what + " chain link " + std::to_string(n));
            if (!members.insert(n).second) return Problem(what + " chain cycle");
        }
        if (static_cast<std::int32_t>(members.size()) != count) {
            Problem(what + " chain holds " + std::to_string(members.size()) + ", header says " +
                    std::to_string(count));
        }
    }

    void CheckIndexes(int k) {
        std::vector<IndexHeader> headers(k);
        std::int64_t row = 0;
        std::vector<std::int64_t> offsets(k);
        for (int i = 0; i < k; ++i) {
            if (row + 26 > static_cast<std::int64_t>(index_.size())) return Problem("index short");
            std::memcpy(&headers[i], index_.data() + row, sizeof(IndexHeader));
            std::uint16_t error = 0;
            if (KeyLengthOfPageSize(headers[i].page_size, error) == 0) {
                return Problem("index " + std::to_string(i + 1) + ": page size");
            }
            // The pages of all indexes with the same number lie side by side in one row. Key
            // lengths 10 and 20 give page sizes 1184 and 1804, so offsets 0 and 1184 and a row of
            // 2988 bytes; page 3 of the second index starts at 3 * 2988 + 1184 = 10148.
            offsets[i] = row;
            row += headers[i].page_size;
        }
        row_ = row;
        std::int32_t rows = 0;
        // Indexes share the rows, so the one with the most pages sets the length the file must
        // have.
        for (const IndexHeader& h : headers) rows = std::max<std::int32_t>(rows, std::int32_t{h.allocated});
        // An undone step may leave (part of) a row it appended after the last one in use.
        if (static_cast<std::int64_t>(index_.size()) < (rows + 1LL) * row_) {
            Problem("index file length " + std::to_string(index_.size()));
        }
        report_.entries.assign(k, {});
        report_.heights.assign(k, 0);
        for (int i = 0; i < k; ++i) CheckIndex(i, headers[i], offsets[i]);
    }

    void CheckIndex(int i, const IndexHeader& h, std::int64_t slot) {
        const std::string tag = "index " + std::to_string(i + 1) + ": ";
        std::uint16_t error = 0;
        key_length_ = KeyLengthOfPageSize(h.page_size, error);
        if (h.duplicates > 1 || h.reserved != 0) Problem(tag + "flag bytes");
        slot_ = slot;
        header_index_ = h;
        // Must come before the tree walk, which tests every page against free_pages_.
        CheckChain(tag + "page", h.first_free, h.free_pages, h.allocated,
                   [&](std::int32_t p) { return Link(index_, p * row_ + slot_); }, free_pages_);
        seen_.clear();
        entries_ = &report_.entries[i];
        leaf_depth_ = 0;
        if (h.root != 0) Page(tag, h.root, 1, true);
        // Stays 0 for an empty tree.
        report_.heights[i] = leaf_depth_;
        if (static_cast<std::int32_t>(entries_->size()) != h.keys) {
            Problem(tag + "holds " + std::to_string(entries_->size()) + " entries, header says " +
                    std::to_string(h.keys));
        }
        // Every allocated page must be in the tree or on the free chain; Page already reports one
        // that is in both.
        if (static_cast<std::int32_t>(seen_.size() + free_pages_.size()) != h.allocated) {
            Problem(tag + "pages in tree and chain differ from pages allocated");
        }
    }

    // Visits the subtree in key order: leftmost child, then each item followed by its child. The
    // tests before the first load keep the page inside the file, and those on depth and repeated
    // pages bound the recursion.
    void Page(const std::string& tag, std::int32_t page, int depth, bool root) {
        const std::string where = tag + "page " + std::to_string(page) + ": ";
        if (depth > kMaxHeight) return Problem(where + "deeper than 8");
        if (page < 1 || page > header_index_.allocated) return Problem(where + "not allocated");
        if (free_pages_.count(page)) return Problem(where + "also on the free chain");
        if (!seen_.insert(page).second) return Problem(where + "reached twice");
        const std::int64_t offset = page * row_ + slot_;
        if (offset + header_index_.page_size > static_cast<std::int64_t>(index_.size())) {
            return Problem(where + "past the end of the file");
        }
        const int item_bytes = ItemBytes(key_length_);
        const std::uint8_t* p = index_.data() + offset;
        const int count = Load<std::uint16_t>(p);
        if (count > kMaxItems || count < (root ? 1 : kMinItems)) {
            return Problem(where + std::to_string(count) + " items");
        }
        auto child = [&](int c) {
            // The leftmost child is at byte 2, the others at byte 4 of their item. With key length
            // 10 an item has 19 bytes, so child 2 is at 6 + 19 + 4 = 29.
            return Load<std::int32_t>(c == 0 ? p + 2 : p + kPageHeaderBytes + (c - 1) * item_bytes + 4);
        };
        // A zero leftmost child marks a leaf, and then all the other children must be zero too.
        const bool leaf = child(0) == 0;
        for (int c = 0; c <= count; ++c) {
            if ((child(c) == 0) != leaf) return Problem(where + "mixes leaf and inner children");
        }
        if (leaf) {
            // The first leaf reached sets the depth that the others must match.
            if (leaf_depth_ == 0) leaf_depth_ = depth;
            if (leaf_depth_ != depth) Problem(where + "leaf at another depth");
        }
        if (!leaf) Page(tag, child(0), depth + 1, false);
        for (int c = 1; c <= count; ++c) {
            const std::uint8_t* item = p + kPageHeaderBytes + (c - 1) * item_bytes;
            // Tested before the key is copied, so the copy stays within the item.
            if (item[8] > key_length_) return Problem(where + "key longer than the index's");
            IndexEntry entry{std::string(reinterpret_cast<const char*>(item + 9), item[8]),
                             Load<std::int32_t>(item)};
            if (!entries_->empty()) {
                const IndexEntry& before = entries_->back();
                // The previous entry may come from another page, so this also checks order between
                // parent and child. Equality is an error as well: without duplicates a repeated
                // key, with them a repeated pair of key and record.
                if (CompareKeys(before.key, before.record, entry.key, entry.record,
                                header_index_.duplicates != 0) >= 0) {
                    Problem(where + "entries out of order");
                }
            }
            entries_->push_back(std::move(entry));
            if (!leaf) Page(tag, child(c), depth + 1, false);
        }
    }

    IntegrityReport& report_;
    Bytes data_, index_;
    DataFileHeader header_;
    std::set<std::int32_t> free_records_, free_pages_, seen_;
    IndexHeader header_index_;
    std::int64_t row_ = 0, slot_ = 0;
    int key_length_ = 0;
    // 0 until the walk of the current index reaches a leaf.
    int leaf_depth_ = 0;
    std::vector<IndexEntry>* entries_ = nullptr;
};

}  // namespace

IntegrityReport CheckFileBlockFiles(std::string_view name) {
    IntegrityReport report;
    Walk(report).Check(name);
    return report;
}

}  // namespace ormb::isam
