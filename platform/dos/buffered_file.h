// A file read and written through a cache of its blocks, for a program that alone uses the
// file (a single-user conversion): reads are served from the cache, writes stay in it until they
// are written out, so that many small transfers cost few DOS calls. Offsets and results are
// those of DOS: a read past the end delivers fewer bytes, a write past the end extends the file
// (a gap reads as zeros). Every call answers 0 or the DOS error of the call that failed; a write
// the disk has no room for shows when the cache is written out (by Flush, by Truncate or when a
// block has to make room), as a short write answered with kWriteFault.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/dos/dos.h"

namespace ormb::dos {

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
    // Writes every changed block out.
    std::uint16_t Flush();
    // Cuts the file at `size`.
    std::uint16_t Truncate(std::uint32_t size);
    std::uint32_t Size() const { return size_; }
    Handle handle() const { return handle_; }

private:
    static constexpr std::uint32_t kBlockBytes = 64 * 1024;

    struct Block {
        std::unique_ptr<std::uint8_t[]> bytes;  // kBlockBytes
        // The bytes [0, filled) are held; those after it read as zeros and are stored only
        // when a write reaches past them, so a block past the end of the file is never
        // cleared ahead of its writes.
        std::uint32_t filled = 0;
        std::uint32_t dirty_from = kBlockBytes;  // the changed bytes [dirty_from, dirty_to)
        std::uint32_t dirty_to = 0;
        std::list<std::uint32_t>::iterator use;  // its place in `uses_`
        bool Dirty() const { return dirty_from < dirty_to; }
    };

    // The block, read from the file when it is not held (`whole`: the caller overwrites all of it).
    std::uint16_t Fetch(std::uint32_t number, bool whole, Block*& block);
    std::uint16_t WriteOut(std::uint32_t number, Block& block);
    // Makes room for one more block.
    std::uint16_t Evict();

    Handle handle_;
    std::size_t most_blocks_;
    std::uint32_t size_ = 0;       // the file as its user sees it
    std::uint32_t disk_size_ = 0;  // what the file on disk holds
    std::unordered_map<std::uint32_t, Block> blocks_;
    std::list<std::uint32_t> uses_;  // block numbers, the least recently used first
    // The block fetched last, the most recently used: runs of small transfers find it at once.
    Block* last_ = nullptr;
    std::uint32_t last_number_ = 0;
};

}  // namespace ormb::dos
