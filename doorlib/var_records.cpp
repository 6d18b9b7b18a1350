/*
 * Stores a record as a linked chain of equal-length sections, each built or received in the one
 * shared buffer g_section. A Sections object, loaded at the start of an operation, takes the
 * section length from the file block and derives the offsets used on that buffer. Writes pass
 * through StartWrite, which puts the continuations in the file before the first section that
 * points at them; reads and deletes follow the links until 0 or a section limit. A section's bytes
 * last only until the next Fill or BTGetRec, and AllocSectionBuffer has to succeed before a record
 * operation can.
 */
#include "doorlib/var_records.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/runtime/heap.h"

namespace ormb::doorlib {
namespace {

constexpr std::byte kContinuation{1};

std::vector<std::byte> g_section;  // empty when not allocated

void Fail(std::uint16_t error) {
    isam::IsamOK = false;
    isam::IsamError = error;
}

// The geometry of one file block's sections, checked against the section buffer.
struct Sections {
    std::size_t length = 0;  // L

    // False, with 10170, when the sections do not fit the buffer.
    bool Load(isam::IsamFileBlock* block) {
        std::int32_t l = isam::BTRecordLength(block);
        if (!isam::IsamOK) return false;
        // Marker, used word and link take 7 bytes, so 8 is the shortest length that leaves a
        // continuation room for data; at 7 MostSections would divide by zero.
        if (l <= 7 || static_cast<std::size_t>(l) > g_section.size()) {
            Fail(isam::kErrConsistency);
            return false;
        }
        length = static_cast<std::size_t>(l);
        return true;
    }

    std::size_t FirstCapacity() const { return length - 6; }
    std::size_t ContinuationCapacity() const { return length - 7; }
    // More sections than the longest record takes mean a chain that loops.
    std::size_t MostSections() const { return kMostVariableRecord / ContinuationCapacity() + 2; }

    std::span<std::byte> Buffer() const { return {g_section.data(), length}; }
    std::uint16_t Used() const {
        return static_cast<std::uint16_t>(std::to_integer<unsigned>(g_section[length - 6]) |
                                          std::to_integer<unsigned>(g_section[length - 5]) << 8);
    }
    std::int32_t Next() const { return NextIn(&g_section[length - 4]); }

    // Low byte first whatever the host's byte order: 02 01 00 00 gives 258.
    static std::int32_t NextIn(const std::byte* bytes) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i) value = value << 8 | std::to_integer<std::uint32_t>(bytes[i]);
        return static_cast<std::int32_t>(value);
    }

    // Fills the buffer with a section: the marker (for a continuation), the data, the used word
    // and the next link; the unused bytes are 0.
    void Fill(bool continuation, std::span<const std::byte> data, std::int32_t next) const {
        // Clearing first keeps bytes of the section handled before out of the file.
        std::fill(g_section.begin(), g_section.begin() + static_cast<std::ptrdiff_t>(length),
                  std::byte{0});
        std::size_t at = 0;
        if (continuation) g_section[at++] = kContinuation;
        std::copy(data.begin(), data.end(), g_section.begin() + static_cast<std::ptrdiff_t>(at));
        // The used word counts data bytes only, without the marker, so it compares directly with
        // the two capacities.
        g_section[length - 6] = static_cast<std::byte>(data.size() & 0xFF);
        g_section[length - 5] = static_cast<std::byte>(data.size() >> 8);
        for (int i = 0; i < 4; ++i) {
            g_section[length - 4 + i] =
                static_cast<std::byte>(static_cast<std::uint32_t>(next) >> (8 * i));
        }
    }

    // Writes the data beyond the first section as continuations, last piece first so that each
    // carries its successor's number; answers the chain's first record number (0 for none).
    std::int32_t WriteContinuations(isam::IsamFileBlock* block,
                                    std::span<const std::byte> data) const {
        if (data.size() <= FirstCapacity()) return 0;
        std::span<const std::byte> rest = data.subspan(FirstCapacity());
        std::size_t piece = ContinuationCapacity();
        // Rounded up. With L = 16 the capacities are 10 and 9, so 25 bytes leave 15 for two
        // pieces: the last 6 bytes are added first with link 0, then the 9 before them with a link
        // to that record.
        std::size_t pieces = (rest.size() + piece - 1) / piece;
        std::int32_t next = 0;
        for (std::size_t p = pieces; p-- > 0;) {
            std::size_t start = p * piece;
            Fill(true, rest.subspan(start, std::min(piece, rest.size() - start)), next);
            std::int32_t record = 0;
            isam::BTAddRec(block, record, Buffer());
            if (!isam::IsamOK) return 0;
            next = record;
        }
        return next;
    }

    // The first section of the data, pointing at `chain`.
    void FillFirst(std::span<const std::byte> data, std::int32_t chain) const {
        Fill(false, data.first(std::min(data.size(), FirstCapacity())), chain);
    }

    // The next link of a section, straight from the data file.
    std::int32_t ReadNext(isam::IsamFileBlock* block, std::int32_t record) const {
        std::byte bytes[4] = {};
        // Record r starts at r * L, so its link is the last four bytes before record r + 1: for L
        // = 128 and record 3, offsets 508 to 511. Reading just these leaves g_section untouched.
        isam::BTReadDataFile(block, (static_cast<std::int64_t>(record) + 1) * length - 4, bytes);
        return NextIn(bytes);
    }
};

// The start of every write: the engine's error cleared, the sections' geometry loaded and the
// data beyond the first section written as continuations (`chain`); false on any error.
bool StartWrite(isam::IsamFileBlock* block, std::span<const std::byte> data, Sections& sections,
                std::int32_t& chain) {
    isam::ClearIsamError();
    if (!sections.Load(block)) return false;
    chain = sections.WriteContinuations(block, data);
    // A chain of 0 means either no continuations or a failed add, so IsamOK has to decide.
    return isam::IsamOK;
}

// Whether this station may read without taking a lock of its own.
bool HoldsLock(isam::IsamFileBlock* block, std::int32_t reference) {
    return !isam::BTFileBlockIsShared(block) || isam::BTFileBlockIsReadLocked(block) ||
           isam::BTFileBlockIsLocked(block) || isam::BTRecIsLocked(block, reference);
}

// Reads the chain into the buffer, at most `limit` bytes; answers the bytes delivered.
std::uint16_t ReadChain(isam::IsamFileBlock* block, const Sections& sections,
                        std::int32_t reference, std::span<std::byte> buffer, std::size_t limit) {
    std::size_t delivered = 0;
    std::int32_t record = reference;
    for (std::size_t count = 0; limit > 0; ++count) {
        if (count == sections.MostSections()) {
            Fail(isam::kErrConsistency);
            break;
        }
        isam::BTGetRec(block, record, sections.Buffer(), true);
        if (!isam::IsamOK) break;
        bool first = record == reference;
        std::size_t capacity = first ? sections.FirstCapacity() : sections.ContinuationCapacity();
        // The used word comes from the file; without this check a large one would make the copy
        // below run past the section's data.
        if (sections.Used() > capacity) {
            Fail(isam::kErrConsistency);
            break;
        }
        // Limit is what the caller still has room for. With L = 16 and a limit of 12, the first
        // section gives 10 bytes and the second 2, which ends the read.
        std::size_t d = std::min<std::size_t>(sections.Used(), limit);
        std::memcpy(buffer.data() + delivered, g_section.data() + (first ? 0 : 1), d);
        delivered += d;
        record = sections.Next();
        if (record == 0 || d == limit) break;
        limit -= d;
    }
    // After an error this still counts the bytes copied before it. The cast loses nothing, since
    // the limit started from a 16-bit length.
    return static_cast<std::uint16_t>(delivered);
}

}  // namespace

bool AllocSectionBuffer(std::uint16_t size) {
    // The old buffer's reservation goes back first, so that its bytes count as available for the
    // new one. On failure there is no buffer, and Load then refuses each operation.
    FreeSectionBuffer();
    if (rt::MaxAvail() < size || !rt::HeapReserve(size)) return false;
    g_section.assign(size, std::byte{0});
    return true;
}

void FreeSectionBuffer() {
    // The size must be taken before the clear. An empty buffer releases 0 bytes, so calling this
    // twice does not give back a reservation twice.
    rt::HeapRelease(static_cast<std::int32_t>(g_section.size()));
    g_section.clear();
    g_section.shrink_to_fit();
}

void InitVariableRecUnit() { FreeSectionBuffer(); }

void AddVariableRec(isam::IsamFileBlock* block, std::int32_t& reference,
                    std::span<const std::byte> data) {
    Sections sections;
    std::int32_t chain = 0;
    if (!StartWrite(block, data, sections, chain)) return;
    sections.FillFirst(data, chain);
    // The first section goes in last because it needs the chain's number; its own record number
    // becomes the reference.
    isam::BTAddRec(block, reference, sections.Buffer());
}

void GetVariableRec(isam::IsamFileBlock* block, std::int32_t reference, std::span<std::byte> buffer,
                    std::uint16_t& length) {
    isam::ClearIsamError();
    // Length is both the request and the answer: the limit is taken before the reset, so that an
    // early return reports 0 bytes.
    std::size_t limit = std::min<std::size_t>(length, buffer.size());
    length = 0;
    Sections sections;
    if (!sections.Load(block)) return;
    bool lock = !HoldsLock(block, reference);
    if (lock) {
        isam::BTReadLockFileBlock(block);
        if (!isam::IsamOK) return;
    }
    length = ReadChain(block, sections, reference, buffer, limit);
    if (lock) {
        // Unlocking sets the engine's status anew, so the read's outcome is kept and put back. If
        // the unlock itself fails, its error stands instead.
        bool ok = isam::IsamOK;
        std::uint16_t error = isam::IsamError;
        isam::BTUnlockFileBlock(block);
        if (isam::IsamOK) {
            isam::IsamOK = ok;
            isam::IsamError = error;
        }
    }
}

void GetVariableRecLen(isam::IsamFileBlock* block, std::int32_t reference,
                       std::span<std::byte> buffer, std::uint16_t& length) {
    // Asks for the maximum; GetVariableRec still cuts this down to the buffer's size.
    length = kMostVariableRecord;
    GetVariableRec(block, reference, buffer, length);
}

void PutVariableRec(isam::IsamFileBlock* block, std::int32_t reference,
                    std::span<const std::byte> data) {
    Sections sections;
    std::int32_t chain = 0;
    // The new continuations are added while the old chain is still in place, so an error here
    // leaves the old record as it was.
    if (!StartWrite(block, data, sections, chain)) return;
    // The old link has to be read before BTPutRec replaces the first section, or the old
    // continuations could no longer be found.
    std::int32_t old_chain = sections.ReadNext(block, reference);
    if (!isam::IsamOK) return;
    if (old_chain != 0) {
        // Deleting follows links and ignores markers, so a chain can be deleted from its first
        // continuation on. The call clears the engine's error, hence the check before it.
        DeleteVariableRec(block, old_chain);
        if (!isam::IsamOK) return;
    }
    sections.FillFirst(data, chain);
    isam::BTPutRec(block, reference, sections.Buffer(), false);
}

void PutVariableRecHead(isam::IsamFileBlock* block, std::int32_t reference,
                        std::span<const std::byte> head) {
    isam::ClearIsamError();
    Sections sections;
    if (!sections.Load(block)) return;
    isam::BTGetRec(block, reference, sections.Buffer(), true);
    if (!isam::IsamOK) return;
    // The used count bounds the head too, so the record cannot grow: with L = 16 and 4 bytes used,
    // a head of 5 is refused although 10 would fit.
    if (head.size() > std::min<std::size_t>(sections.Used(), sections.FirstCapacity())) {
        Fail(isam::kErrConsistency);
        return;
    }
    // Only the leading bytes change; the remaining data, the used word and the link go back as
    // they were read.
    std::copy(head.begin(), head.end(), g_section.begin());
    isam::BTPutRec(block, reference, sections.Buffer(), false);
}

void DeleteVariableRec(isam::IsamFileBlock* block, std::int32_t reference) {
    isam::ClearIsamError();
    Sections sections;
    if (!sections.Load(block)) return;
    for (std::size_t count = 0; reference != 0; ++count) {
        if (count == sections.MostSections()) {
            Fail(isam::kErrConsistency);
            return;
        }
        // The link is fetched while the section still exists, since the deletion gives its record
        // up. A reference of 0 never gets here and deletes nothing.
        std::int32_t next = sections.ReadNext(block, reference);
        if (!isam::IsamOK) return;
        isam::BTDeleteRec(block, reference);
        if (!isam::IsamOK) return;
        reference = next;
    }
}

}  // namespace ormb::doorlib
