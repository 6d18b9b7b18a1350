#include "platform/dos/buffered_file.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/runtime/signal_cleanup.h"

namespace ormb::dos {
namespace {

constexpr std::uint32_t kBlockBytes = 64 * 1024;
constexpr std::uint32_t kPieceBytes = 4 * 1024;
static_assert(kBlockBytes / kPieceBytes == 16, "a bit of Pieces for each piece of a block");

constexpr std::uint8_t kZeros[kBlockBytes] = {};

// The pieces that the bytes [within, end) of a block reach.
std::uint16_t Reached(std::uint32_t within, std::uint32_t end) {
    const std::uint32_t first = within / kPieceBytes;
    const std::uint32_t after = (end + kPieceBytes - 1) / kPieceBytes;
    return static_cast<std::uint16_t>((1u << after) - (1u << first));
}

// Calls `each(piece, from, to)` for each piece that the bytes [within, end) of a block reach,
// [from, to) the part of the piece they cover, counted from the piece's start.
template <typename Each>
void ForEachPiece(std::uint32_t within, std::uint32_t end, Each each) {
    while (within < end) {
        const std::uint32_t piece = within / kPieceBytes;
        const std::uint32_t start = piece * kPieceBytes;
        const std::uint32_t to = std::min(end, start + kPieceBytes);
        each(piece, static_cast<std::uint16_t>(within - start), static_cast<std::uint16_t>(to - start));
        within = to;
    }
}

// The bytes of one write out of a block: runs of its bytes and of zeros, in order.
class Gathered {
public:
    void Add(const std::uint8_t* bytes, std::uint32_t count) {
        if (count == 0) return;
        if (used_ > 0 && pieces_[used_ - 1].data() + pieces_[used_ - 1].size() == bytes) {
            pieces_[used_ - 1] = {pieces_[used_ - 1].data(), pieces_[used_ - 1].size() + count};
        } else {
            pieces_[used_++] = {bytes, count};
        }
        count_ += count;
    }
    void AddZeros(std::uint32_t count) {
        if (count == 0) return;
        if (used_ > 0 && pieces_[used_ - 1].data() == kZeros) {
            pieces_[used_ - 1] = {kZeros, pieces_[used_ - 1].size() + count};
        } else {
            pieces_[used_++] = {kZeros, count};
        }
        count_ += count;
    }
    std::span<const std::span<const std::uint8_t>> pieces() const { return {pieces_.data(), used_}; }
    std::uint32_t count() const { return count_; }

private:
    std::array<std::span<const std::uint8_t>, 3 * kBlockBytes / kPieceBytes> pieces_;
    std::size_t used_ = 0;
    std::uint32_t count_ = 0;
};

// The bytes of blocks that buffered files let go, taken again before new memory: memory once
// touched costs no page faults when the next file uses it. Up to 32 MB is kept.
constexpr std::size_t kMostKept = 512;

// New block bytes are mapped this many blocks at a time with their pages present, which costs
// far less than a page fault for each page as writes first touch them.
constexpr std::size_t kBlocksMapped = 32;

std::uint8_t* MapChunk() {
    void* mapped = ::mmap(nullptr, kBlocksMapped * kBlockBytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return mapped == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(mapped);
}

// A thread beside the program, started at first need: it maps the next chunk of block memory
// while the program uses the one before, so that the program never waits for its pages. A
// process forked while it works waits until it is idle, and the child starts its own when it
// needs one. Never destroyed, so that files let go at exit (by static owners) still find it;
// the thread is detached and ends with the process.
class Helper {
public:
    static Helper& Get() {
        static auto& helper = *new Helper();
        return helper;
    }

    detail::BlockBytes TakeBytes() {
        Lock lock(sync_.mutex);
        if (kept_.empty()) {
            StartLocked();
            sync_.done.wait(lock, [&] { return ready_ != nullptr || !mapping_; });
            std::uint8_t* chunk = std::exchange(ready_, nullptr);
            chunk_wanted_ = true;
            sync_.work.notify_one();
            if (chunk == nullptr) {  // the thread has not come to it yet
                lock.unlock();
                chunk = MapChunk();
                if (chunk == nullptr) throw std::bad_alloc();
                lock.lock();
            }
            for (std::size_t n = 1; n < kBlocksMapped; ++n) kept_.emplace_back(chunk + n * kBlockBytes);
            return detail::BlockBytes(chunk);
        }
        detail::BlockBytes bytes = std::move(kept_.back());
        kept_.pop_back();
        return bytes;
    }

    void GiveBack(detail::BlockBytes bytes) {
        Lock lock(sync_.mutex);
        KeepLocked(std::move(bytes));
    }

private:
    using Lock = std::unique_lock<std::mutex>;

    // Made anew in a forked child, where the ones inherited may be held or waited on by a thread
    // the child does not have.
    struct Sync {
        std::mutex mutex;
        std::condition_variable work;  // to the thread: a chunk is wanted
        std::condition_variable done;  // to the program: a chunk is mapped
    };

    Helper() = default;

    void StartLocked() {
        if (running_) return;
        static const bool hooked = (::pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild), true);
        (void)hooked;
        const rt::SignalsBlocked blocked;
        try {
            std::thread([this] { Run(); }).detach();
            running_ = true;
        } catch (const std::system_error&) {
        }
    }

    void Run() {
        Lock lock(sync_.mutex);
        for (;;) {
            sync_.work.wait(lock, [&] { return chunk_wanted_; });
            chunk_wanted_ = false;
            mapping_ = true;
            lock.unlock();
            std::uint8_t* const chunk = MapChunk();
            lock.lock();
            mapping_ = false;
            ready_ = chunk;
            sync_.done.notify_all();
        }
    }

    void KeepLocked(detail::BlockBytes bytes) {
        if (kept_.size() < kMostKept) kept_.push_back(std::move(bytes));
    }

    // The child gets the state as of an idle thread, with the lock held by the forking thread.
    static void BeforeFork() {
        Helper& helper = Get();
        Lock lock(helper.sync_.mutex);
        helper.sync_.done.wait(lock, [&] { return !helper.mapping_; });
        lock.release();
    }
    static void AfterForkInParent() { Get().sync_.mutex.unlock(); }
    static void AfterForkInChild() {
        Helper& helper = Get();
        new (&helper.sync_) Sync();
        helper.running_ = false;
    }

    Sync sync_;
    bool running_ = false;
    bool chunk_wanted_ = false;
    bool mapping_ = false;
    std::uint8_t* ready_ = nullptr;  // a chunk mapped ahead
    std::vector<detail::BlockBytes> kept_;
};

}  // namespace

void detail::FreeBlockBytes::operator()(std::uint8_t* bytes) const { ::munmap(bytes, kBlockBytes); }

void BufferedFile::Block::Read(std::uint32_t within, std::uint8_t* out, std::uint32_t count) const {
    if ((Reached(within, within + count) & ~whole) == 0) {
        std::memcpy(out, bytes.get() + within, count);
        return;
    }
    ForEachPiece(within, within + count, [&](std::uint32_t piece, std::uint16_t from, std::uint16_t to) {
        const std::uint8_t* const start = bytes.get() + piece * kPieceBytes;
        std::uint8_t* const at = out + (piece * kPieceBytes + from - within);  // byte `from` of the piece
        const std::uint16_t lo = std::clamp(held[piece].from, from, to);
        const std::uint16_t hi = std::clamp(held[piece].to, lo, to);
        std::fill(at, at + (lo - from), std::uint8_t{0});
        std::memcpy(at + (lo - from), start + lo, hi - lo);
        std::fill(at + (hi - from), at + (to - from), std::uint8_t{0});
    });
}

void BufferedFile::Block::Write(std::uint32_t within, const std::uint8_t* in, std::uint32_t count) {
    const Pieces reached = Reached(within, within + count);
    if ((reached & ~whole) != 0) {
        ForEachPiece(within, within + count, [&](std::uint32_t piece, std::uint16_t from, std::uint16_t to) {
            std::uint8_t* const start = bytes.get() + piece * kPieceBytes;
            Held& h = held[piece];
            if (h.from == h.to) {
                h = {from, to};
            } else {
                // The bytes between what the piece held and the write read as zeros.
                if (from > h.to) std::fill(start + h.to, start + from, std::uint8_t{0});
                if (to < h.from) std::fill(start + to, start + h.from, std::uint8_t{0});
                h = {std::min(h.from, from), std::max(h.to, to)};
            }
            if (h.from == 0 && h.to == kPieceBytes) whole |= static_cast<Pieces>(1u << piece);
        });
    }
    std::memcpy(bytes.get() + within, in, count);
    dirty |= reached;
}

void BufferedFile::Block::Zero(std::uint32_t within, std::uint32_t count) {
    ForEachPiece(within, within + count, [&](std::uint32_t piece, std::uint16_t from, std::uint16_t to) {
        Held& h = held[piece];
        if (to <= h.from || from >= h.to) return;  // they read as zeros already
        if (from <= h.from && to >= h.to) {
            h = {};
        } else if (from <= h.from) {
            h.from = to;
        } else if (to >= h.to) {
            h.to = from;
        } else {
            std::fill(bytes.get() + piece * kPieceBytes + from, bytes.get() + piece * kPieceBytes + to,
                      std::uint8_t{0});
        }
        if (h.from != 0 || h.to != kPieceBytes) whole &= static_cast<Pieces>(~(1u << piece));
        dirty |= static_cast<Pieces>(1u << piece);
    });
}

BufferedFile::BufferedFile(Handle handle, std::size_t capacity)
    : handle_(handle), most_blocks_(std::max<std::size_t>(1, capacity / kBlockBytes)) {}

BufferedFile::~BufferedFile() {
    Helper& helper = Helper::Get();
    for (auto& [number, block] : blocks_) helper.GiveBack(std::move(block.bytes));
}

std::uint16_t BufferedFile::Start() {
    std::uint32_t end = 0;
    if (auto e = Seek(handle_, 0, SeekOrigin::kEnd, end)) return e;
    size_ = disk_size_ = data_end_ = end;
    return kOk;
}

BufferedFile::Block* BufferedFile::Lookup(std::uint32_t number) {
    if (last_ != nullptr && last_number_ == number) return last_;
    const auto held = blocks_.find(number);
    if (held == blocks_.end()) return nullptr;
    last_ = &held->second;
    last_number_ = number;
    uses_.splice(uses_.end(), uses_, last_->use);
    return last_;
}

std::uint16_t BufferedFile::Fetch(std::uint32_t number, bool whole, Block*& block) {
    if ((block = Lookup(number)) != nullptr) return kOk;
    // A block let go as the writes moved past it is wanted again: this file is not written in
    // order, and from now on holds its blocks.
    if (number < passed_end_) in_order_ = false;
    // The transfers move on from the block fetched last: the one before it, if they wrote it in
    // order, is taken as not used again (a record across the two may still be written), and its
    // bytes, still hot, serve the next block. The first block, which holds the file's header,
    // stays.
    const std::uint32_t passed = number - 2;
    if (in_order_ && last_ != nullptr && number == last_number_ + 1 && number >= 3) {
        if (const auto held = blocks_.find(passed);
            held != blocks_.end() && held->second.in_order && held->second.dirty != 0) {
            passed_end_ = passed + 1;
            if (auto e = Drop(held)) return e;
        }
    }
    if (blocks_.size() >= most_blocks_) {
        if (auto e = Drop(blocks_.find(uses_.front()))) return e;
    }
    Block fresh;
    fresh.bytes = Helper::Get().TakeBytes();
    const std::uint64_t start = std::uint64_t{number} * kBlockBytes;
    if (!whole && start < data_end_) {
        const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(kBlockBytes, data_end_ - start));
        std::uint32_t done = 0;
        if (auto e = dos::ReadAt(handle_, static_cast<std::uint32_t>(start), fresh.bytes.get(), count, done)) return e;
        for (std::uint32_t piece = 0; piece * kPieceBytes < done; ++piece) {
            fresh.held[piece] = {0, static_cast<std::uint16_t>(std::min(kPieceBytes, done - piece * kPieceBytes))};
        }
        fresh.whole = static_cast<Pieces>((1u << (done / kPieceBytes)) - 1);
    }
    fresh.use = uses_.insert(uses_.end(), number);
    block = &blocks_.emplace(number, std::move(fresh)).first->second;
    last_ = block;
    last_number_ = number;
    return kOk;
}

std::uint16_t BufferedFile::WriteGathered(std::uint32_t at, std::span<const std::span<const std::uint8_t>> pieces,
                                          std::uint32_t count) {
    if (at + count > disk_size_) {
        if (auto e = ReserveToSize()) return e;
    }
    std::uint32_t done = 0;
    if (auto e = dos::WriteGatherAt(handle_, at, pieces, done)) return e;
    if (done != count) return kWriteFault;
    disk_size_ = std::max(disk_size_, at + count);
    data_end_ = std::max(data_end_, at + count);
    return kOk;
}

std::uint16_t BufferedFile::ReserveToSize() {
    if (size_ <= disk_size_) return kOk;
    if (auto e = dos::Reserve(handle_, disk_size_, size_ - disk_size_)) return e;
    disk_size_ = size_;
    return kOk;
}

std::uint16_t BufferedFile::WriteOut(std::uint32_t number, Block& block) {
    if (block.dirty == 0) return kOk;
    // The pieces from the first changed one to the last in one write, the bytes they do not
    // hold as the zeros they read as.
    const std::uint32_t start = number * kBlockBytes;
    const std::uint32_t first = std::countr_zero(block.dirty) * kPieceBytes;
    const std::uint32_t end = std::min((16 - std::countl_zero(block.dirty)) * kPieceBytes, size_ - start);
    Gathered out;
    for (std::uint32_t at = first; at < end; at += kPieceBytes) {
        const Held& held = block.held[at / kPieceBytes];
        const std::uint32_t piece_end = std::min(at + kPieceBytes, end);
        const std::uint32_t lo = std::min<std::uint32_t>(at + held.from, piece_end);
        const std::uint32_t hi = std::min<std::uint32_t>(at + held.to, piece_end);
        out.AddZeros(lo - at);
        out.Add(block.bytes.get() + lo, hi - lo);
        out.AddZeros(piece_end - hi);
    }
    if (auto e = WriteGathered(start + first, out.pieces(), out.count())) return e;
    block.dirty = 0;
    return kOk;
}

std::uint16_t BufferedFile::Drop(Blocks::iterator held) {
    Block& block = held->second;
    if (auto e = WriteOut(held->first, block)) return e;
    if (last_ == &block) last_ = nullptr;
    Helper::Get().GiveBack(std::move(block.bytes));
    uses_.erase(block.use);
    blocks_.erase(held);
    return kOk;
}

std::uint16_t BufferedFile::ReadAt(std::uint32_t offset, void* buffer, std::uint32_t count,
                                   std::uint32_t& done) {
    done = 0;
    if (offset >= size_) return kOk;
    count = std::min(count, size_ - offset);
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (done < count) {
        const std::uint32_t at = offset + done;
        const std::uint32_t within = at % kBlockBytes;
        const std::uint32_t piece = std::min(count - done, kBlockBytes - within);
        Block* block = Lookup(at / kBlockBytes);
        if (block == nullptr && at < data_end_) {
            if (auto e = Fetch(at / kBlockBytes, false, block)) return e;
        }
        if (block == nullptr) {
            std::fill(out + done, out + done + piece, std::uint8_t{0});  // the disk holds zeros there
        } else {
            block->Touch(within);
            block->Read(within, out + done, piece);
        }
        done += piece;
    }
    return kOk;
}

std::uint16_t BufferedFile::Store(std::uint32_t offset, const std::uint8_t* in, std::uint32_t count,
                                  std::uint32_t& done) {
    done = 0;
    while (done < count) {
        const std::uint32_t at = offset + done;
        const std::uint32_t within = at % kBlockBytes;
        const std::uint32_t piece = std::min(count - done, kBlockBytes - within);
        const std::uint32_t number = at / kBlockBytes;
        Block* block = Lookup(number);
        // Zeros where the disk holds zeros need storing nowhere but in the file's size.
        if (block != nullptr || in != nullptr || at < data_end_) {
            // A block the write fills needs no read.
            if (block == nullptr) {
                if (auto e = Fetch(number, in != nullptr && piece == kBlockBytes, block)) return e;
            }
            block->Touch(within);
            if (in != nullptr) {
                block->Write(within, in + done, piece);
            } else {
                block->Zero(within, piece);
            }
        }
        done += piece;
        size_ = std::max(size_, at + piece);
    }
    return kOk;
}

std::uint16_t BufferedFile::WriteAt(std::uint32_t offset, const void* buffer, std::uint32_t count,
                                    std::uint32_t& done) {
    return Store(offset, static_cast<const std::uint8_t*>(buffer), count, done);
}

std::uint16_t BufferedFile::WriteZeros(std::uint32_t offset, std::uint32_t count, std::uint32_t& done) {
    return Store(offset, nullptr, count, done);
}

std::uint16_t BufferedFile::Flush() {
    std::vector<std::uint32_t> dirty;
    for (auto& [number, block] : blocks_) {
        if (block.dirty != 0) dirty.push_back(number);
    }
    std::sort(dirty.begin(), dirty.end());
    for (std::uint32_t number : dirty) {
        if (auto e = WriteOut(number, blocks_.at(number))) return e;
    }
    return ReserveToSize();
}

void BufferedFile::LetGoFrom(std::uint32_t number) {
    last_ = nullptr;
    for (auto it = blocks_.begin(); it != blocks_.end();) {
        if (it->first >= number) {
            uses_.erase(it->second.use);
            Helper::Get().GiveBack(std::move(it->second.bytes));
            it = blocks_.erase(it);
        } else {
            ++it;
        }
    }
}

std::uint16_t BufferedFile::Truncate(std::uint32_t size) {
    // What lies past the cut goes unwritten, so that a cut needs no room for it.
    size_ = std::min(size_, size);
    LetGoFrom((size_ + kBlockBytes - 1) / kBlockBytes);
    if (auto e = Flush()) return e;
    std::uint32_t done = 0;
    if (auto e = dos::WriteAt(handle_, size, nullptr, 0, done)) return e;
    LetGoFrom(size / kBlockBytes);
    disk_size_ = std::min(disk_size_, size);
    data_end_ = std::min(data_end_, size);
    // A file the cut lengthens takes its room as a write of its zeros would.
    size_ = size;
    return ReserveToSize();
}

}  // namespace ormb::dos
