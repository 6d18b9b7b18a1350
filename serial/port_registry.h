// The base of the serial driver: the COM address tables with the COM3/COM4 alternatives, the
// 32 port slots, the port-resource and character-output hooks, the defaults a new port record
// starts with, the range test and the exit procedure that closes what a program leaves open.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace ormb::serial {

struct PortRecord;

using PortResourceProc = void (*)(std::uint8_t port, std::uint16_t base, std::uint8_t irq, std::uint8_t vector);
using CharOutputProc = void (*)(PortRecord* record, std::uint8_t character);
using ErrorProc = void (*)(void* user, std::uint16_t& code);
using AbortFunc = bool (*)();
using CloseProc = void (*)(PortRecord*& record);

constexpr int kComPorts = 8;
constexpr int kPortSlots = 32;

// COM1..COM8 (index 0..7).
extern std::array<std::uint16_t, kComPorts> ComBase;
extern std::array<std::uint8_t, kComPorts> ComIrq;
extern std::array<std::uint8_t, kComPorts> ComVector;

// How opening COM3 or COM4 picks its entries: 0 the PS/2 set, 1 the other set, 2 by the
// machine, anything else the tables as they stand.
extern std::uint8_t Com34Mode;
// Copies the set chosen by Com34Mode into the tables for `port` (2 or 3; others unchanged).
void ApplyCom34Mode(std::uint8_t port);

// Slot k (1..32) is PortTable[k - 1]; the table owns the open ports' records.
extern std::array<std::unique_ptr<PortRecord>, kPortSlots> PortTable;

extern PortResourceProc PortResourceHook;
extern CharOutputProc CharOutputHook;

// The registry's port-resource hook: SerialStatus := 8905.
void NoPortResources(std::uint8_t port, std::uint16_t base, std::uint8_t irq, std::uint8_t vector);
// A record's error procedure and abort function until a program sets its own.
void DefaultErrorProc(void* user, std::uint16_t& code);
bool DefaultAbortFunc();

bool IsPs2Machine();
// minimum <= value <= maximum, unsigned.
bool InRange(std::uint16_t value, std::uint16_t minimum, std::uint16_t maximum);

void InitPortRegistryUnit();
// Closes the port in every non-empty slot, 1 to 32, through its record's close procedure.
void PortRegistryExitProc();
void InitCommUtilUnit();

}  // namespace ormb::serial
