#include "door/swap_exec.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/pc/pc.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/heap.h"
#include "platform/runtime/text.h"
#include "platform/video/video.h"

namespace ormb::door {

bool SwapToEms = true;
bool SwapToXms = false;
bool EmsBeforeXms = true;
bool QuietMemorySwap = true;
bool AllowRemovableSwap = false;
bool HiddenSwapFile = true;

std::int32_t SwapSize = 0;
bool SwapInEms = false, SwapInXms = false, SwapInFile = false;
std::uint16_t SwapBlockHandle = 0;
std::uint16_t EmsFrame = 0;
dos::Handle SwapFileHandle = dos::kNoHandle;
std::string SwapPath;

namespace {

constexpr std::uint16_t kEmsPageFrame = 0xE000;
constexpr std::int32_t kEmsPageBytes = 16384;
constexpr std::uint32_t kFileCopyBytes = 32768;
constexpr std::int32_t kDefaultImageBytes = 262144;
constexpr std::uint8_t kBreakVector = 0x1B, kCtrlCVector = 0x23;
constexpr std::uint8_t kXmsNotImplemented = 0x80, kXmsAllAllocated = 0xA0, kXmsBadHandle = 0xA2;

constexpr char kSwappingOut[] = "Swapping out...";
constexpr char kSwappingIn[] = "Swapping in...";

// The stand-in of an EMS or XMS driver: blocks of kilobytes out of a free amount.
class MemoryStandIn {
public:
    void Install(const char* name) {
        blocks_.clear();
        const std::string setting = rt::GetEnv(name);
        present_ = !setting.empty();
        free_kb_ = 0;
        if (!present_) return;
        const auto kb = rt::NumberSetting(setting, 0, UINT32_MAX);
        if (!kb) {
            rt::RefuseSetting(std::string(name) + ": \"" + setting + "\" is not a number of kilobytes such as 1024.");
        }
        free_kb_ = *kb;
    }
    bool Present() const { return present_; }
    std::uint32_t FreeKb() const { return free_kb_; }
    bool Take(std::uint32_t kb, std::uint16_t& handle) {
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

MemoryStandIn g_ems, g_xms;
bool g_messages = true;

void Message(const std::string& text) {
    if (!g_messages) return;
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void EraseMessage(std::size_t length) { Message("\r" + std::string(length, ' ') + "\r"); }

// Ctrl-Break and Ctrl-C lead to a handler that only returns, here and in the child.
class BreaksIgnored {
public:
    BreaksIgnored() : break_(pc::GetVector(kBreakVector)), ctrl_c_(pc::GetVector(kCtrlCVector)) {
        pc::SetVector(kBreakVector, IgnoreBreak);
        pc::SetVector(kCtrlCVector, IgnoreBreak);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGINT, &ignore, &interrupt_);
        ::sigaction(SIGQUIT, &ignore, &quit_);
    }
    ~BreaksIgnored() {
        ::sigaction(SIGINT, &interrupt_, nullptr);
        ::sigaction(SIGQUIT, &quit_, nullptr);
        pc::SetVector(kBreakVector, break_);
        pc::SetVector(kCtrlCVector, ctrl_c_);
    }
    BreaksIgnored(const BreaksIgnored&) = delete;
    BreaksIgnored& operator=(const BreaksIgnored&) = delete;

private:
    pc::Handler break_, ctrl_c_;
    struct sigaction interrupt_ {}, quit_ {};
};

// The image's size as DOS would hold it, read at the start of the door. A setting not of its
// form stops the door there, before the call, rather than mid-call when a program is first run.
std::int32_t g_image_bytes = kDefaultImageBytes;

void ReadImageBytes() {
    const std::string setting = rt::GetEnv("ORMB_SWAP_BYTES");
    g_image_bytes = kDefaultImageBytes;
    if (setting.empty()) return;
    const auto bytes = rt::NumberSetting(setting, 0, INT32_MAX);
    if (!bytes) rt::RefuseSetting("ORMB_SWAP_BYTES: \"" + setting + "\" is not a number of bytes such as 262144.");
    g_image_bytes = static_cast<std::int32_t>(*bytes);
}

// Writes the image to the swap file in 32 KB pieces and commits it; false on a failed or short write.
bool CopyOutToFile() {
    std::uint32_t position = 0;
    if (dos::Seek(SwapFileHandle, 0, dos::SeekOrigin::kStart, position) != dos::kOk) return false;
    const std::vector<std::uint8_t> piece(kFileCopyBytes, 0);
    for (auto left = static_cast<std::uint32_t>(SwapSize); left > 0;) {
        const std::uint32_t count = std::min(left, kFileCopyBytes);
        std::uint32_t done = 0;
        if (dos::Write(SwapFileHandle, piece.data(), count, done) != dos::kOk || done != count) return false;
        left -= count;
    }
    dos::Handle copy = dos::kNoHandle;
    if (dos::Duplicate(SwapFileHandle, copy) != dos::kOk) return false;
    dos::Close(copy);
    return true;
}

// Reads the image back; the door cannot go on without it.
void CopyBackFromFile() {
    std::uint32_t position = 0;
    bool ok = dos::Seek(SwapFileHandle, 0, dos::SeekOrigin::kStart, position) == dos::kOk;
    std::vector<std::uint8_t> piece(kFileCopyBytes);
    for (auto left = static_cast<std::uint32_t>(SwapSize); ok && left > 0;) {
        const std::uint32_t count = std::min(left, kFileCopyBytes);
        std::uint32_t done = 0;
        ok = dos::Read(SwapFileHandle, piece.data(), count, done) == dos::kOk && done == count;
        left -= count;
    }
    if (!ok) std::_Exit(1);
}

constexpr std::uint8_t kClassNotSet = 0xFF;
constexpr std::uint32_t kLastDriveClass = 11;

// The drive classes ORMB_DRIVE_CLASS sets, by letter, read at the start of the door like the
// image's size.
std::array<std::uint8_t, 26> g_set_classes = [] {
    std::array<std::uint8_t, 26> none{};
    none.fill(kClassNotSet);
    return none;
}();

void ReadDriveClasses() {
    const std::string setting = rt::GetEnv("ORMB_DRIVE_CLASS");
    g_set_classes.fill(kClassNotSet);
    std::string_view rest = setting;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const char letter = item.empty() ? 0 : rt::UpperChar(item[0]);
        const auto kind = item.size() > 2 && item[1] == '=' ? rt::NumberSetting(item.substr(2), 0, kLastDriveClass)
                                                             : std::nullopt;
        if (letter < 'A' || letter > 'Z' || !kind) {
            rt::RefuseSetting("ORMB_DRIVE_CLASS: \"" + setting +
                              "\" is not a list of drives and classes 0 to 11 such as A=1,D=11.");
        }
        g_set_classes[static_cast<std::size_t>(letter - 'A')] = static_cast<std::uint8_t>(*kind);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
}

std::optional<std::string> DriveRoot(char letter) { return dos::HostPath(std::string(1, letter) + ":\\"); }

// Whether the block device holding `path` says its medium can be removed.
bool OnRemovableMedium(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    const std::string device = "/sys/dev/block/" + std::to_string(major(info.st_dev)) + ":" +
                               std::to_string(minor(info.st_dev));
    for (const char* file : {"/removable", "/../removable"}) {
        std::ifstream flag(device + file);
        char c = 0;
        if (flag >> c) return c == '1';
    }
    return false;
}

}  // namespace

void IgnoreBreak() {}

void SetSwapMessages(bool on) { g_messages = on; }

int ExecThroughComspec(std::string_view command) {
    video::SuspendTerminal();
    // The interpreter gets the command after "-c"; for none, it starts itself interactively.
    const std::uint16_t error = dos::Exec(command.empty() ? std::string_view("exec \"$0\"") : command);
    video::ResumeTerminal();
    return error;
}

// ---- EMS and XMS ---------------------------------------------------------------------------

bool EmsDriverPresent() { return g_ems.Present(); }
std::uint16_t EmsGetFrame() { return g_ems.Present() ? kEmsPageFrame : 0; }

std::uint16_t EmsGetPages(std::uint16_t pages) {
    std::uint16_t handle = 0;
    return g_ems.Take(std::uint32_t{pages} * (kEmsPageBytes / 1024), handle) ? handle : 0xFFFF;
}

void EmsReleasePages(std::uint16_t handle) { g_ems.Give(handle); }

bool XmsPresent() { return g_xms.Present(); }

std::uint8_t XmsQueryFree(std::uint16_t& total_kb, std::uint16_t& largest_kb) {
    if (!g_xms.Present()) return kXmsNotImplemented;
    total_kb = largest_kb = static_cast<std::uint16_t>(std::min<std::uint32_t>(g_xms.FreeKb(), 0xFFFF));
    return 0;
}

std::uint8_t XmsAllocate(std::uint16_t kb, std::uint16_t& handle) {
    if (!g_xms.Present()) return kXmsNotImplemented;
    return g_xms.Take(kb, handle) ? 0 : kXmsAllAllocated;
}

std::uint8_t XmsFree(std::uint16_t handle) { return g_xms.Give(handle) ? 0 : kXmsBadHandle; }

bool XmsHasRoom(std::int32_t bytes) {
    if (EmsBeforeXms || !XmsPresent()) return false;
    std::uint16_t total = 0, largest = 0;
    return XmsQueryFree(total, largest) == 0 && largest >= (bytes + 1023) / 1024;
}

// ---- Drives --------------------------------------------------------------------------------

std::uint8_t DriveClass(char letter, char& real_letter) {
    letter = rt::UpperChar(letter);
    real_letter = letter;
    if (letter < 'A' || letter > 'Z') return 10;
    const std::uint8_t set = g_set_classes[static_cast<std::size_t>(letter - 'A')];
    if (set != kClassNotSet) return set;
    const std::optional<std::string> root = DriveRoot(letter);
    if (!root) return 10;
    for (char other = 'A'; other < letter; ++other) {
        if (DriveRoot(other) == root) {
            real_letter = other;
            return 8;
        }
    }
    struct statfs fs {};
    if (::statfs(root->c_str(), &fs) == 0) {
        switch (static_cast<std::uint32_t>(fs.f_type)) {
            case 0x01021994:  // tmpfs
            case 0x858458F6:  // ramfs
                return 7;
            case 0x6969:      // nfs
            case 0x517B:      // smb
            case 0xFF534D42:  // cifs
            case 0xFE534D42:  // smb2
            case 0x65735546:  // fuse
                return 11;
            default:
                break;
        }
    }
    return OnRemovableMedium(*root) ? 1 : 6;
}

bool IsRemovableDrive(char letter) {
    char real = letter;
    std::uint8_t kind = DriveClass(letter, real);
    while (kind == 8 && real != letter) {
        letter = real;
        kind = DriveClass(letter, real);
    }
    return kind <= 4;
}

// ---- Swap space ----------------------------------------------------------------------------

bool CreateSwapFile(dos::Handle& handle) {
    dos::SetAttributes(SwapPath, 0);
    const std::uint16_t attributes = HiddenSwapFile ? dos::attr::kHidden | dos::attr::kSystem : 0;
    if (dos::Create(SwapPath, attributes, handle) != dos::kOk) return false;
    dos::Close(handle);
    return dos::Open(SwapPath, dos::mode::kReadWrite | dos::mode::kDenyAll | dos::mode::kNoInherit, handle) ==
           dos::kOk;
}

void DeleteSwapFile(dos::Handle handle) {
    dos::Close(handle);
    dos::SetAttributes(SwapPath, 0);
    dos::Delete(SwapPath);
}

bool AllocateSwapSpace(std::string_view swap_file) {
    if (SwapInEms || SwapInFile || SwapInXms) return false;
    SwapSize = g_image_bytes;
    if (SwapSize <= 0) return false;
    if (SwapToEms && EmsDriverPresent() && !XmsHasRoom(SwapSize)) {
        const std::uint16_t frame = EmsGetFrame();
        const std::uint16_t handle = frame == 0 ? 0xFFFF : EmsGetPages(static_cast<std::uint16_t>(
                                                               (SwapSize + kEmsPageBytes - 1) / kEmsPageBytes));
        if (handle != 0xFFFF) {
            EmsFrame = frame;
            SwapBlockHandle = handle;
            SwapInEms = true;
            if (QuietMemorySwap) SetSwapMessages(false);
            return true;
        }
    }
    if (SwapToXms && XmsPresent() &&
        XmsAllocate(static_cast<std::uint16_t>((SwapSize + 1023) / 1024), SwapBlockHandle) == 0) {
        SwapInXms = true;
        if (QuietMemorySwap) SetSwapMessages(false);
        return true;
    }
    if (swap_file.empty()) return false;
    SwapPath = swap_file;
    const bool drive_named = swap_file.size() > 1 && swap_file[1] == ':';
    const char drive = drive_named ? rt::UpperChar(swap_file[0])
                                   : static_cast<char>('A' + dos::CurrentDrive());
    std::int64_t free_bytes = 0;
    if (!AllowRemovableSwap && IsRemovableDrive(drive)) return false;
    if (dos::DiskFree(static_cast<std::uint8_t>(drive - 'A' + 1), free_bytes) != dos::kOk || free_bytes <= SwapSize) {
        return false;
    }
    SwapInFile = CreateSwapFile(SwapFileHandle);
    return SwapInFile;
}

void ReleaseSwapSpace() {
    if (SwapInEms) {
        EmsReleasePages(SwapBlockHandle);
        SwapInEms = false;
    } else if (SwapInXms) {
        if (XmsFree(SwapBlockHandle) == 0) SwapInXms = false;
    } else if (SwapInFile) {
        DeleteSwapFile(SwapFileHandle);
        SwapInFile = false;
    }
}

int SwapAndExec(std::string_view command) {
    const BreaksIgnored breaks;
    Message(kSwappingOut);
    // EMS and XMS hold no real image here; the file gets the whole of it.
    const bool out = SwapInEms || SwapInXms || (SwapInFile && CopyOutToFile());
    EraseMessage(sizeof kSwappingOut - 1);
    if (!out) return dos::kInvalidFunction;
    const int result = ExecThroughComspec(command);
    Message(std::string("\r\n") + kSwappingIn);
    if (SwapInFile) CopyBackFromFile();
    EraseMessage(sizeof kSwappingIn - 1);
    return result;
}

int RunSwapped(std::string_view command, const SwapProgress& progress, std::string_view swap_file) {
    if (!AllocateSwapSpace(swap_file)) return -5;
    if (progress) {
        progress(0, 0);
        if (command.empty()) {
            const std::int32_t paragraphs = (SwapSize + rt::MemAvail()) / 16;
            progress(1, static_cast<std::uint16_t>(std::max(0, (paragraphs - 1 - 240) >> 6)));
        }
    }
    const int result = SwapAndExec(command);
    if (progress) {
        if (!command.empty() || result != 0) progress(2, 0);
        progress(3, 0);
    }
    ReleaseSwapSpace();
    return result;
}

void InitXmsUnit() { g_xms.Install("ORMB_XMS_KB"); }

void InitSwapExecUnit() {
    SwapInEms = SwapInXms = SwapInFile = false;
    SwapSize = 0;
    g_messages = true;
    g_ems.Install("ORMB_EMS_KB");
    ReadImageBytes();
    ReadDriveClasses();
    rt::AddExitHandler(ReleaseSwapSpace);
}

}  // namespace ormb::door
