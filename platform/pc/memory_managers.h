// The stand-ins of the expanded (EMS) and extended (XMS) memory managers. Each hands out blocks
// of kilobytes from a free amount; ORMB_EMS_KB and ORMB_XMS_KB give that amount in digits, and
// without its setting a manager is absent. The calls answer as the drivers' functions do.
#pragma once

#include <cstdint>

namespace ormb::pc {

// The size of an EMS page, mapped into the page frame one at a time.
inline constexpr std::int32_t kEmsPageBytes = 16384;

// Reads the manager's setting and starts it with no block taken; a setting not of its form stops
// the program.
void InstallEmsFromSetting();
void InstallXmsFromSetting();

// EMS: whether a manager is there; the page frame's segment (0 without one); allocating pages
// (FFFFh when they cannot be had); giving them back.
bool EmsInstalled();
std::uint16_t EmsPageFrame();
std::uint16_t EmsAllocatePages(std::uint16_t pages);
void EmsDeallocatePages(std::uint16_t handle);

// XMS: whether a driver is there; the free and the largest free kilobytes; allocating and freeing
// a block of kilobytes. The byte is the driver's error code, 0 on success.
bool XmsInstalled();
std::uint8_t XmsQueryFreeMemory(std::uint16_t& total_kb, std::uint16_t& largest_kb);
std::uint8_t XmsAllocateBlock(std::uint16_t kb, std::uint16_t& handle);
std::uint8_t XmsFreeBlock(std::uint16_t handle);

}  // namespace ormb::pc
