/*
 * Runs a child program between a swap-out and a swap-in of the door's image. RunSwapped leads the
 * way: AllocateSwapSpace picks EMS, XMS or a file and sets the matching SwapIn flag, SwapAndExec
 * copies, runs the command and copies back, and ReleaseSwapSpace reads the same flag to know what
 * to give back. Only the file sees real transfers; for EMS and XMS the block is merely held.
 * InitSwapExecUnit must run first, since it reads the image size and registers the release for the
 * door's end.
 */
#include "door/swap_exec.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/drive_class.h"
#include "platform/pc/memory_managers.h"
#include "platform/pc/pc.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/heap.h"
#include "platform/runtime/signal_cleanup.h"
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
// Holds an EMS or an XMS handle; the SwapIn flag that is set tells which release call it belongs
// to.
std::uint16_t SwapBlockHandle = 0;
std::uint16_t EmsFrame = 0;
dos::Handle SwapFileHandle = dos::kNoHandle;
std::string SwapPath;

namespace {

constexpr std::uint32_t kFileCopyBytes = 32768;
constexpr std::int32_t kDefaultImageBytes = 262144;
constexpr std::uint8_t kBreakVector = 0x1B, kCtrlCVector = 0x23;

constexpr char kSwappingOut[] = "Swapping out...";
constexpr char kSwappingIn[] = "Swapping in...";

bool g_messages = true;
int g_swap_file_undo = -1;  // the swap file's removal should a signal end the door

void Message(const std::string& text) {
    if (!g_messages) return;
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

// Goes back to the line's start, writes blanks over the text and goes back again. Callers pass
// sizeof less one to leave out the terminating zero: 15 for "Swapping out...".
void EraseMessage(std::size_t length) { Message("\r" + std::string(length, ' ') + "\r"); }

// Ctrl-Break and Ctrl-C lead to a handler that only returns, here and in a command the door
// runs. The interactive interpreter puts in its own handling, as DOS's does: it starts with the
// keys as the door had them (the exec ignores them in the door meanwhile), since a signal that
// a shell starts ignoring stays ignored for everything the sysop runs from it.
class BreaksIgnored {
public:
    // Both old vectors are fetched in the initializer list, before the body replaces them; fetched
    // later they would be IgnoreBreak itself and the destructor would restore nothing.
    explicit BreaksIgnored(bool command_given) : break_(pc::GetVector(kBreakVector)), ctrl_c_(pc::GetVector(kCtrlCVector)) {
        pc::SetVector(kBreakVector, IgnoreBreak);
        pc::SetVector(kCtrlCVector, IgnoreBreak);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGINT, command_given ? &ignore : nullptr, &interrupt_);
        ::sigaction(SIGQUIT, command_given ? &ignore : nullptr, &quit_);
    }
    ~BreaksIgnored() {
        ::sigaction(SIGINT, &interrupt_, nullptr);
        ::sigaction(SIGQUIT, &quit_, nullptr);
        pc::SetVector(kBreakVector, break_);
        pc::SetVector(kCtrlCVector, ctrl_c_);
    }
    // A copy would put the saved handlers back a second time from its own destructor.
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
    // The upper limit keeps the cast to 32 signed bits exact. Zero is accepted here, and
    // AllocateSwapSpace then refuses each swap.
    const auto bytes = rt::NumberSetting(setting, 0, INT32_MAX);
    if (!bytes) rt::RefuseSetting("ORMB_SWAP_BYTES: \"" + setting + "\" is not a number of bytes such as 262144.");
    g_image_bytes = static_cast<std::int32_t>(*bytes);
}

// Writes the image to the swap file in 32 KB pieces and commits it; false on a failed or short write.
bool CopyOutToFile() {
    std::uint32_t position = 0;
    if (dos::Seek(SwapFileHandle, 0, dos::SeekOrigin::kStart, position) != dos::kOk) return false;
    // One buffer of zeros serves for each piece: the file gets the image's size, not the door's
    // memory.
    const std::vector<std::uint8_t> piece(kFileCopyBytes, 0);
    for (auto left = static_cast<std::uint32_t>(SwapSize); left > 0;) {
        // The last piece may be shorter: 262144 bytes go out as eight full pieces, 40000 as 32768
        // and 7232.
        const std::uint32_t count = std::min(left, kFileCopyBytes);
        std::uint32_t done = 0;
        // A full disk can show as a short count with no error code, so both are tested.
        if (dos::Write(SwapFileHandle, piece.data(), count, done) != dos::kOk || done != count) return false;
        left -= count;
    }
    dos::Handle copy = dos::kNoHandle;
    // Closing a duplicate is the DOS way to have a file's data and directory entry written out
    // while the original handle stays open.
    if (dos::Duplicate(SwapFileHandle, copy) != dos::kOk) return false;
    dos::Close(copy);
    return true;
}

// Reads the image back; the door cannot go on without it.
void CopyBackFromFile() {
    std::uint32_t position = 0;
    bool ok = dos::Seek(SwapFileHandle, 0, dos::SeekOrigin::kStart, position) == dos::kOk;
    std::vector<std::uint8_t> piece(kFileCopyBytes);
    // The first failure ends the loop through `ok`; a short read counts as one.
    for (auto left = static_cast<std::uint32_t>(SwapSize); ok && left > 0;) {
        const std::uint32_t count = std::min(left, kFileCopyBytes);
        std::uint32_t done = 0;
        ok = dos::Read(SwapFileHandle, piece.data(), count, done) == dos::kOk && done == count;
        left -= count;
    }
    // Ends the process at once, without static destructors or atexit functions, which would run in
    // a door whose image did not come back.
    if (!ok) std::_Exit(1);
}

}  // namespace

void IgnoreBreak() {}

void SetSwapMessages(bool on) { g_messages = on; }

int ExecThroughComspec(std::string_view command) {
    // The terminal is handed over just around the exec and taken back whatever the exec returns,
    // so the messages that follow reach the door's own screen.
    video::SuspendTerminal();
    // The interpreter gets the command after "-c"; for none, it starts itself interactively.
    const std::uint16_t error = dos::Exec(command.empty() ? std::string_view("exec \"$0\"") : command);
    video::ResumeTerminal();
    return error;
}

// ---- EMS and XMS ---------------------------------------------------------------------------
// The drivers' calls, answered by the platform's stand-ins.

bool EmsDriverPresent() { return pc::EmsInstalled(); }
std::uint16_t EmsGetFrame() { return pc::EmsPageFrame(); }
std::uint16_t EmsGetPages(std::uint16_t pages) { return pc::EmsAllocatePages(pages); }
void EmsReleasePages(std::uint16_t handle) { pc::EmsDeallocatePages(handle); }

bool XmsPresent() { return pc::XmsInstalled(); }
std::uint8_t XmsQueryFree(std::uint16_t& total_kb, std::uint16_t& largest_kb) {
    return pc::XmsQueryFreeMemory(total_kb, largest_kb);
}
std::uint8_t XmsAllocate(std::uint16_t kb, std::uint16_t& handle) { return pc::XmsAllocateBlock(kb, handle); }
std::uint8_t XmsFree(std::uint16_t handle) { return pc::XmsFreeBlock(handle); }

// Tells whether XMS should go ahead of EMS, not just whether it has room: with EmsBeforeXms set
// the answer is false without asking the driver.
bool XmsHasRoom(std::int32_t bytes) {
    if (EmsBeforeXms || !XmsPresent()) return false;
    std::uint16_t total = 0, largest = 0;
    // The query has to come first, as it fills `largest`. One block must hold the whole image, so
    // the total does not count. Kilobytes are rounded up: 262144 bytes need 256, 262145 need 257.
    return XmsQueryFree(total, largest) == 0 && largest >= (bytes + 1023) / 1024;
}

// ---- Drives --------------------------------------------------------------------------------

std::uint8_t DriveClass(char letter, char& real_letter) {
    const dos::DriveKind kind = dos::ClassifyDrive(letter);
    real_letter = kind.real_letter;
    return kind.drive_class;
}

bool IsRemovableDrive(char letter) {
    char real = letter;
    std::uint8_t kind = DriveClass(letter, real);
    // A substituted drive may stand for another substituted one, so the chain is followed to the
    // drive behind it. A drive that names itself ends the loop, which would otherwise not stop.
    while (kind == dos::drive_class::kSubstituted && real != letter) {
        letter = real;
        kind = DriveClass(letter, real);
    }
    return kind <= dos::drive_class::kLastRemovable;
}

// ---- Swap space ----------------------------------------------------------------------------

bool CreateSwapFile(dos::Handle& handle) {
    // A file left under this name may have attributes that stop it from being created over. The
    // result is ignored, since usually there is no such file.
    dos::SetAttributes(SwapPath, 0);
    const std::uint16_t attributes = HiddenSwapFile ? dos::attr::kHidden | dos::attr::kSystem : 0;
    if (dos::Create(SwapPath, attributes, handle) != dos::kOk) return false;
    // Creating takes no sharing mode, so the file is closed and opened again: deny-all keeps other
    // programs out of it, and no-inherit keeps the handle from the child.
    dos::Close(handle);
    const std::uint8_t mode = dos::mode::kReadWrite | dos::mode::kDenyAll | dos::mode::kNoInherit;
    if (dos::Open(SwapPath, mode, handle) != dos::kOk) return false;
    if (const auto host = dos::HostPath(SwapPath)) g_swap_file_undo = rt::UnlinkOnSignal(*host);
    return true;
}

void DeleteSwapFile(dos::Handle handle) {
    // The removal on a signal is withdrawn first, and the exchange leaves -1 behind so that the
    // old registration is not used again.
    rt::CancelOnSignal(std::exchange(g_swap_file_undo, -1));
    // The handle holds the file deny-all, so it is closed before the delete; the hidden and system
    // attributes are cleared for the same reason.
    dos::Close(handle);
    dos::SetAttributes(SwapPath, 0);
    dos::Delete(SwapPath);
}

// Tries EMS, then XMS, then the file, and falls through to the next when one is switched off,
// absent or too small. Only a success sets a SwapIn flag, and the caller then owes a
// ReleaseSwapSpace.
bool AllocateSwapSpace(std::string_view swap_file) {
    // Space still held is not replaced, because its handle would be overwritten and could no
    // longer be freed.
    if (SwapInEms || SwapInFile || SwapInXms) return false;
    SwapSize = g_image_bytes;
    if (SwapSize <= 0) return false;
    if (SwapToEms && EmsDriverPresent() && !XmsHasRoom(SwapSize)) {
        const std::uint16_t frame = EmsGetFrame();
        // Rounded up to whole pages: with EMS pages of 16384 bytes, 262144 bytes take 16 and
        // 262145 take 17.
        const auto pages = static_cast<std::uint16_t>((SwapSize + pc::kEmsPageBytes - 1) / pc::kEmsPageBytes);
        // A missing page frame is turned into the allocation's own error value, so one test covers
        // both failures and no pages are taken without a frame.
        const std::uint16_t handle = frame == 0 ? 0xFFFF : EmsGetPages(pages);
        if (handle != 0xFFFF) {
            EmsFrame = frame;
            SwapBlockHandle = handle;
            SwapInEms = true;
            if (QuietMemorySwap) SetSwapMessages(false);
            return true;
        }
    }
    // The allocation stands last in the condition, so a block is taken only when XMS is wanted and
    // present.
    if (SwapToXms && XmsPresent() &&
        XmsAllocate(static_cast<std::uint16_t>((SwapSize + 1023) / 1024), SwapBlockHandle) == 0) {
        SwapInXms = true;
        if (QuietMemorySwap) SetSwapMessages(false);
        return true;
    }
    if (swap_file.empty()) return false;
    SwapPath = swap_file;
    // "d:\swap" gives drive D; a path without a letter and colon lies on the current drive,
    // counted from 0 for A.
    const bool drive_named = swap_file.size() > 1 && swap_file[1] == ':';
    const char drive = drive_named ? rt::UpperChar(swap_file[0])
                                   : static_cast<char>('A' + dos::CurrentDrive());
    std::int64_t free_bytes = 0;
    if (!AllowRemovableSwap && IsRemovableDrive(drive)) return false;
    // DiskFree counts drives from 1, so C is 'C' - 'A' + 1 = 3. Free space just equal to the image
    // is refused.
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
        // When the free fails the flag stays set: a later release tries again, and until then
        // AllocateSwapSpace refuses new space.
        if (XmsFree(SwapBlockHandle) == 0) SwapInXms = false;
    } else if (SwapInFile) {
        DeleteSwapFile(SwapFileHandle);
        SwapInFile = false;
    }
}

int SwapAndExec(std::string_view command) {
    // Lives to the end of the function, so a break cannot interrupt the copy back either.
    const BreaksIgnored breaks(!command.empty());
    Message(kSwappingOut);
    // EMS and XMS hold no real image here; the file gets the whole of it.
    const bool out = SwapInEms || SwapInXms || (SwapInFile && CopyOutToFile());
    EraseMessage(sizeof kSwappingOut - 1);
    // Nothing was run and nothing needs copying back; the caller still has to release the space.
    if (!out) return dos::kInvalidFunction;
    const int result = ExecThroughComspec(command);
    Message(std::string("\r\n") + kSwappingIn);
    // Done even when the command failed to start, since the image went out before the exec.
    if (SwapInFile) CopyBackFromFile();
    EraseMessage(sizeof kSwappingIn - 1);
    return result;
}

int RunSwapped(std::string_view command, const SwapProgress& progress, std::string_view swap_file) {
    // Negative, so it cannot be taken for a DOS error of the start.
    if (!AllocateSwapSpace(swap_file)) return -5;
    if (progress) {
        progress(0, 0);
        if (command.empty()) {
            // Counted in paragraphs of 16 bytes, 64 to the kilobyte. With 262144 bytes of image
            // and no free heap that is 16384 - 1 - 240 = 16143, and 16143 >> 6 = 252 KB; the lower
            // limit of 0 covers very small sizes.
            const std::int32_t paragraphs = (SwapSize + rt::MemAvail()) / 16;
            progress(1, static_cast<std::uint16_t>(std::max(0, (paragraphs - 1 - 240) >> 6)));
        }
    }
    const int result = SwapAndExec(command);
    if (progress) {
        // An interactive session that started properly passes straight to stage 3.
        if (!command.empty() || result != 0) progress(2, 0);
        progress(3, 0);
    }
    ReleaseSwapSpace();
    return result;
}

void InitXmsUnit() { pc::InstallXmsFromSetting(); }

void InitSwapExecUnit() {
    SwapInEms = SwapInXms = SwapInFile = false;
    SwapSize = 0;
    g_messages = true;
    pc::InstallEmsFromSetting();
    ReadImageBytes();
    dos::ReadDriveClassSetting();
    // Gives back space still held when the door ends in the middle of a run; with no flag set the
    // handler does nothing.
    rt::AddExitHandler(ReleaseSwapSpace);
}

}  // namespace ormb::door
