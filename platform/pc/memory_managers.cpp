/*
 * Two pools, one for expanded and one for extended memory, keep account of the free kilobytes and
 * of the size behind each handle; no storage is set aside here. A pool is absent until its install
 * function has run with a setting, and an absent pool refuses each request. The public functions
 * convert units and turn a pool's yes or no into the handle or error code the caller expects.
 */
#include "platform/pc/memory_managers.h"

#include <algorithm>
#include <map>
#include <string>

#include "platform/runtime/exit_chain.h"

namespace ormb::pc {
namespace {

constexpr std::uint16_t kEmsPageFrame = 0xE000;
constexpr std::uint16_t kEmsNoHandle = 0xFFFF;
constexpr std::uint8_t kXmsNotImplemented = 0x80, kXmsAllAllocated = 0xA0, kXmsBadHandle = 0xA2;

// Blocks of kilobytes out of a free amount.
class KilobytePool {
public:
    void Install(const char* name) {
        blocks_.clear();
        const std::string setting = rt::GetEnv(name);
        present_ = !setting.empty();
        free_kb_ = 0;
        if (!present_) return;
        const auto kb = rt::NumberSetting(setting, 0, UINT32_MAX);
        if (!kb) {
            // The code after this relies on the call not returning, as kb holds no value here.
            rt::RefuseSetting(std::string(name) + ": \"" + setting + "\" is not a number of kilobytes such as 1024.");
        }
        free_kb_ = *kb;
    }
    bool Present() const { return present_; }
    std::uint32_t FreeKb() const { return free_kb_; }
    bool Take(std::uint32_t kb, std::uint16_t& handle) {
        // A refusal leaves handle as the caller passed it. Zero kilobytes fit a present pool, so
        // such a request still gets a handle.
        if (!present_ || kb > free_kb_) return false;
        handle = next_handle_++;
        blocks_[handle] = kb;
        free_kb_ -= kb;
        return true;
    }
    bool Give(std::uint16_t handle) {
        const auto block = blocks_.find(handle);
        if (block == blocks_.end()) return false;
        free_kb_ += block->second;
        blocks_.erase(block);
        return true;
    }

private:
    bool present_ = false;
    std::uint32_t free_kb_ = 0;
    std::map<std::uint16_t, std::uint32_t> blocks_;
    std::uint16_t next_handle_ = 1;
};

KilobytePool g_ems, g_xms;

}  // namespace

void InstallEmsFromSetting() { g_ems.Install("ORMB_EMS_KB"); }
void InstallXmsFromSetting() { g_xms.Install("ORMB_XMS_KB"); }

bool EmsInstalled() { return g_ems.Present(); }
std::uint16_t EmsPageFrame() { return g_ems.Present() ? kEmsPageFrame : 0; }

std::uint16_t EmsAllocatePages(std::uint16_t pages) {
    std::uint16_t handle = 0;
    // Pages become kilobytes at 16 each, so 4 pages take 64 KB from the pool.
    return g_ems.Take(std::uint32_t{pages} * (kEmsPageBytes / 1024), handle) ? handle : kEmsNoHandle;
}

void EmsDeallocatePages(std::uint16_t handle) { g_ems.Give(handle); }

bool XmsInstalled() { return g_xms.Present(); }

std::uint8_t XmsQueryFreeMemory(std::uint16_t& total_kb, std::uint16_t& largest_kb) {
    if (!g_xms.Present()) return kXmsNotImplemented;
    // The pool is one amount without fragments, so the largest block equals the total. Both stop
    // at the 16-bit limit: 100000 KB free reads as 65535.
    total_kb = largest_kb = static_cast<std::uint16_t>(std::min<std::uint32_t>(g_xms.FreeKb(), 0xFFFF));
    return 0;
}

std::uint8_t XmsAllocateBlock(std::uint16_t kb, std::uint16_t& handle) {
    if (!g_xms.Present()) return kXmsNotImplemented;
    return g_xms.Take(kb, handle) ? 0 : kXmsAllAllocated;
}

std::uint8_t XmsFreeBlock(std::uint16_t handle) { return g_xms.Give(handle) ? 0 : kXmsBadHandle; }

}  // namespace ormb::pc
