// The swapping executor: before a child program runs, the door's image goes to EMS, XMS or a
// swap file, and comes back afterwards. Ctrl-Break and Ctrl-C do nothing while the child runs.
// The platform's EMS and XMS stand-ins answer as absent unless ORMB_EMS_KB or ORMB_XMS_KB give
// their free kilobytes; ORMB_SWAP_BYTES sets the image's size (default 262,144); ORMB_DRIVE_CLASS
// ("A=1,D=11") names the class of drives whose medium the platform cannot tell. The units'
// start-ups read them and stop the door on a value not of its form, before its caller is served.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"

namespace ormb::door {

// Settings.
extern bool SwapToEms;           // EMS may hold the image
extern bool SwapToXms;           // XMS may hold the image
extern bool EmsBeforeXms;        // false: EMS only when XMS lacks room
extern bool QuietMemorySwap;     // a swap to EMS or XMS turns the swap messages off for good
extern bool AllowRemovableSwap;  // the swap file may lie on a floppy-class drive
extern bool HiddenSwapFile;      // the swap file is created hidden and system

// State: at most one of the three is true, between AllocateSwapSpace and ReleaseSwapSpace.
extern std::int32_t SwapSize;
extern bool SwapInEms, SwapInXms, SwapInFile;
extern std::uint16_t SwapBlockHandle;
extern std::uint16_t EmsFrame;
extern dos::Handle SwapFileHandle;
extern std::string SwapPath;

// Stage 0 before the run, 1 with the kilobytes an interactive interpreter will have, 2 after a
// command (or a failed start), 3 at the end.
using SwapProgress = std::function<void(std::uint8_t stage, std::uint16_t value)>;

// Runs the command through COMSPEC (an empty one: the interactive interpreter) with the image
// swapped out. 0, the DOS error of the start (1 when swapping out failed), or -5 without swap
// space.
int RunSwapped(std::string_view command, const SwapProgress& progress, std::string_view swap_file);
bool AllocateSwapSpace(std::string_view swap_file);
void ReleaseSwapSpace();
// The command through COMSPEC with the terminal handed over; the DOS error of the start.
int ExecThroughComspec(std::string_view command);
// The run itself on allocated swap space: swap out, run, swap in.
int SwapAndExec(std::string_view command);
// The break handler while a child runs: it only returns.
void IgnoreBreak();
void SetSwapMessages(bool on);

bool EmsDriverPresent();
std::uint16_t EmsGetFrame();                      // 0 on error
std::uint16_t EmsGetPages(std::uint16_t pages);   // FFFFh on error
void EmsReleasePages(std::uint16_t handle);
bool XmsPresent();
std::uint8_t XmsQueryFree(std::uint16_t& total_kb, std::uint16_t& largest_kb);
std::uint8_t XmsAllocate(std::uint16_t kb, std::uint16_t& handle);
std::uint8_t XmsFree(std::uint16_t handle);
bool XmsHasRoom(std::int32_t bytes);

// 6 fixed, 7 RAM disk, 8 substituted (real_letter: the drive behind it), 10 no such drive,
// 11 network; 0-4 removable media, as ORMB_DRIVE_CLASS or the system's block device says.
std::uint8_t DriveClass(char letter, char& real_letter);
bool IsRemovableDrive(char letter);
bool CreateSwapFile(dos::Handle& handle);
void DeleteSwapFile(dos::Handle handle);

void InitXmsUnit();
void InitSwapExecUnit();

}  // namespace ormb::door
