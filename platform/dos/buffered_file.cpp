#include "platform/dos/buffered_file.h"

#include <algorithm>
#include <cstring>

namespace ormb::dos {
namespace {

// The bytes of blocks that buffered files let go, taken again before new memory: memory once
// touched costs no page faults when the next file uses it. Up to 32 MB is kept.
constexpr std::size_t kMostKept = 512;

// Never destroyed: a buffered file held by a static owner lets its blocks go at exit.
std::vector<std::unique_ptr<std::uint8_t[]>>& Kept() {
    static auto& kept = *new std::vector<std::unique_ptr<std::uint8_t[]>>();
    return kept;
}

std::unique_ptr<std::uint8_t[]> TakeBytes(std::size_t size) {
    auto& kept = Kept();
    if (kept.empty()) return std::make_unique_for_overwrite<std::uint8_t[]>(size);
    std::unique_ptr<std::uint8_t[]> bytes = std::move(kept.back());
    kept.pop_back();
    return bytes;
}

void GiveBack(std::unique_ptr<std::uint8_t[]> bytes) {
    if (Kept().size() < kMostKept) Kept().push_back(std::move(bytes));
}

}  // namespace

BufferedFile::BufferedFile(Handle handle, std::size_t capacity)
    : handle_(handle), most_blocks_(std::max<std::size_t>(1, capacity / kBlockBytes)) {}

BufferedFile::~BufferedFile() {
    for (auto& [number, block] : blocks_) GiveBack(std::move(block.bytes));
}

std::uint16_t BufferedFile::Start() {
    std::uint32_t end = 0;
    if (auto e = Seek(handle_, 0, SeekOrigin::kEnd, end)) return e;
    size_ = disk_size_ = end;
    return kOk;
}

std::uint16_t BufferedFile::Fetch(std::uint32_t number, bool whole, Block*& block) {
    if (last_ != nullptr && last_number_ == number) {
        block = last_;
        return kOk;
    }
    if (auto held = blocks_.find(number); held != blocks_.end()) {
        block = &held->second;
        uses_.splice(uses_.end(), uses_, block->use);
        last_ = block;
        last_number_ = number;
        return kOk;
    }
    if (blocks_.size() >= most_blocks_) {
        if (auto e = Evict()) return e;
    }
    Block fresh;
    fresh.bytes = TakeBytes(kBlockBytes);
    const std::uint64_t start = std::uint64_t{number} * kBlockBytes;
    std::uint32_t done = 0;
    if (!whole && start < disk_size_) {
        const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(kBlockBytes, disk_size_ - start));
        const auto at = static_cast<std::uint32_t>(start);
        if (auto e = dos::ReadAt(handle_, at, fresh.bytes.get(), count, done)) return e;
    }
    fresh.filled = done;
    fresh.use = uses_.insert(uses_.end(), number);
    block = &blocks_.emplace(number, std::move(fresh)).first->second;
    last_ = block;
    last_number_ = number;
    return kOk;
}

std::uint16_t BufferedFile::WriteOut(std::uint32_t number, Block& block) {
    if (!block.Dirty()) return kOk;
    const std::uint32_t at = number * kBlockBytes + block.dirty_from;
    const std::uint32_t count = block.dirty_to - block.dirty_from;
    std::uint32_t done = 0;
    if (auto e = dos::WriteAt(handle_, at, block.bytes.get() + block.dirty_from, count, done)) return e;
    if (done != count) return kWriteFault;
    disk_size_ = std::max(disk_size_, at + count);
    block.dirty_from = kBlockBytes;
    block.dirty_to = 0;
    return kOk;
}

std::uint16_t BufferedFile::Evict() {
    const std::uint32_t number = uses_.front();
    Block& block = blocks_.at(number);
    if (auto e = WriteOut(number, block)) return e;
    if (last_ == &block) last_ = nullptr;
    GiveBack(std::move(block.bytes));
    uses_.pop_front();
    blocks_.erase(number);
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
        Block* block = nullptr;
        if (auto e = Fetch(at / kBlockBytes, false, block)) return e;
        const std::uint32_t held = block->filled > within ? std::min(piece, block->filled - within) : 0;
        std::memcpy(out + done, block->bytes.get() + within, held);
        std::fill(out + done + held, out + done + piece, std::uint8_t{0});
        done += piece;
    }
    return kOk;
}

std::uint16_t BufferedFile::WriteAt(std::uint32_t offset, const void* buffer, std::uint32_t count,
                                    std::uint32_t& done) {
    done = 0;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    while (done < count) {
        const std::uint32_t at = offset + done;
        const std::uint32_t within = at % kBlockBytes;
        const std::uint32_t piece = std::min(count - done, kBlockBytes - within);
        const std::uint32_t number = at / kBlockBytes;
        // A block the write fills, or one wholly past what the disk holds, needs no read.
        const bool whole = piece == kBlockBytes || std::uint64_t{number} * kBlockBytes >= disk_size_;
        Block* block = nullptr;
        if (auto e = Fetch(number, whole, block)) return e;
        if (within > block->filled) {
            std::fill(block->bytes.get() + block->filled, block->bytes.get() + within, std::uint8_t{0});
        }
        std::memcpy(block->bytes.get() + within, in + done, piece);
        block->filled = std::max(block->filled, within + piece);
        block->dirty_from = std::min(block->dirty_from, within);
        block->dirty_to = std::max(block->dirty_to, within + piece);
        done += piece;
        size_ = std::max(size_, at + piece);
    }
    return kOk;
}

std::uint16_t BufferedFile::Flush() {
    std::vector<std::uint32_t> dirty;
    for (auto& [number, block] : blocks_) {
        if (block.Dirty()) dirty.push_back(number);
    }
    std::sort(dirty.begin(), dirty.end());
    for (std::uint32_t number : dirty) {
        if (auto e = WriteOut(number, blocks_.at(number))) return e;
    }
    return kOk;
}

std::uint16_t BufferedFile::Truncate(std::uint32_t size) {
    if (auto e = Flush()) return e;
    std::uint32_t done = 0;
    if (auto e = dos::WriteAt(handle_, size, nullptr, 0, done)) return e;
    last_ = nullptr;
    for (auto it = blocks_.begin(); it != blocks_.end();) {
        if (std::uint64_t{it->first} * kBlockBytes + kBlockBytes > size) {
            uses_.erase(it->second.use);
            GiveBack(std::move(it->second.bytes));
            it = blocks_.erase(it);
        } else {
            ++it;
        }
    }
    size_ = disk_size_ = size;
    return kOk;
}

}  // namespace ormb::dos
