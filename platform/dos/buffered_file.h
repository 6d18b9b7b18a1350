// A file read and written through a cache of its blocks, for a program that alone uses the
// file (a single-user conversion): reads are served from the cache, writes stay in it until they
// are written out, so that many small transfers cost few DOS calls. Offsets and results are
// those of DOS: a read past the end delivers fewer bytes, a write past the end extends the file
// (a gap reads as zeros). A block that the transfers went through in order is written out and
// let go as they move on to the next block, so a file read or written in order (a data file
// growing at its end) holds little memory; blocks used at random stay held. Zeros cost next to
// nothing: of each 4 KB piece of a block only the bytes that writes brought are held (zeros
// written where the file held nothing, as new index rows, store nothing), and the rest goes out
// as zeros. Before a write-out reaches past the end of the file on disk, the file's room is
// reserved up to its size, so that no byte is left without room on disk. Every call answers 0
// or the DOS error of the call that failed; a write the disk has no room for shows when the
// cache is written out (by Flush, by Truncate, when the transfers move past a block or when a
// block has to make room), answered with kWriteFault.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/dos/dos.h"

namespace ormb::dos {

namespace detail {
// A buffered file's block bytes, 64 KB mapped from the system.
struct FreeBlockBytes {
    void operator()(std::uint8_t* bytes) const;
};
using BlockBytes = std::unique_ptr<std::uint8_t[], FreeBlockBytes>;
}  // namespace detail

class BufferedFile {
public:
    // Over an open handle, which stays the caller's; `capacity` bytes of blocks at most.
    BufferedFile(Handle handle, std::size_t capacity);
    ~BufferedFile();
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    // Reads the file size; call once before the first transfer.
    std::uint16_t Start();
    std::uint16_t ReadAt(std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t& done);
    std::uint16_t WriteAt(std::uint32_t offset, const void* buffer, std::uint32_t count,
                          std::uint32_t& done);
    // The same as WriteAt with `count` zero bytes.
    std::uint16_t WriteZeros(std::uint32_t offset, std::uint32_t count, std::uint32_t& done);
    // Writes every changed block out.
    std::uint16_t Flush();
    // Makes the file `size` bytes long: what lies past a cut goes unwritten, and a file made
    // longer reads zeros there, with its room on disk taken.
    std::uint16_t Truncate(std::uint32_t size);
    std::uint32_t Size() const { return size_; }
    Handle handle() const { return handle_; }

private:
    using Pieces = std::uint16_t;  // a bit for each 4 KB piece of a 64 KB block, the first in bit 0

    // The bytes [from, to) of a piece that its block holds, counted from the piece's start.
    struct Held {
        std::uint16_t from = 0;
        std::uint16_t to = 0;
    };

    struct Block {
        detail::BlockBytes bytes;  // 64 KB
        // What each piece holds. Its other bytes read as zeros and, unless the piece is dirty,
        // are zeros on disk (or past its end); they are neither cleared nor copied until a write
        // reaches them.
        std::array<Held, 16> held{};
        Pieces whole = 0;  // the pieces that hold all their bytes
        Pieces dirty = 0;  // the pieces changed since they were written out
        std::list<std::uint32_t>::iterator use;  // its place in `uses_`
        // Whether every transfer started at or after the one before it, the last at `last_start`.
        bool in_order = true;
        std::uint32_t last_start = 0;
        void Touch(std::uint32_t within) {
            in_order = in_order && within >= last_start;
            last_start = within;
        }
        void Read(std::uint32_t within, std::uint8_t* out, std::uint32_t count) const;
        void Write(std::uint32_t within, const std::uint8_t* in, std::uint32_t count);
        void Zero(std::uint32_t within, std::uint32_t count);
    };

    using Blocks = std::unordered_map<std::uint32_t, Block>;

    // The block if it is held, now the most recently used; else nullptr.
    Block* Lookup(std::uint32_t number);
    // The block, read from the file when it is not held (`whole`: the caller overwrites all of it).
    std::uint16_t Fetch(std::uint32_t number, bool whole, Block*& block);
    // Stores `count` bytes from `in` at `offset`, or zeros when `in` is nullptr.
    std::uint16_t Store(std::uint32_t offset, const std::uint8_t* in, std::uint32_t count,
                        std::uint32_t& done);
    std::uint16_t WriteOut(std::uint32_t number, Block& block);
    // Writes the `count` bytes of `pieces` at `at`, the file's room reserved up to its size first
    // when the write reaches past what the disk holds: no gap is left without room.
    std::uint16_t WriteGathered(std::uint32_t at, std::span<const std::span<const std::uint8_t>> pieces,
                                std::uint32_t count);
    // Makes the file on disk `size_` bytes long, all of it with its room taken.
    std::uint16_t ReserveToSize();
    // Lets the held blocks from `number` on go without writing them.
    void LetGoFrom(std::uint32_t number);
    // Writes a held block out and lets it go.
    std::uint16_t Drop(Blocks::iterator held);

    Handle handle_;
    std::size_t most_blocks_;
    std::uint32_t size_ = 0;       // the file as its user sees it
    std::uint32_t disk_size_ = 0;  // what the file on disk holds
    std::uint32_t data_end_ = 0;   // the disk holds only zeros from here on
    Blocks blocks_;
    std::list<std::uint32_t> uses_;  // block numbers, the least recently used first
    // The block fetched last, the most recently used: runs of small transfers find it at once.
    Block* last_ = nullptr;
    std::uint32_t last_number_ = 0;
    // Whether the blocks written in order are let go as the writes move past them, and the
    // block after the last one let go so (0: none yet).
    bool in_order_ = true;
    std::uint32_t passed_end_ = 0;
};

}  // namespace ormb::dos
