/*
 * Keeps the COM address tables and the slots of open ports that the UART driver works from, and
 * holds the two hooks through which a driver plugs itself in. Opening a port calls ApplyCom34Mode
 * before it reads base, IRQ and vector from the tables. InitPortRegistryUnit must run before the
 * driver's own setup, since it puts both hooks back to their defaults.
 */
#include "serial/port_registry.h"

#include "platform/pc/pc.h"
#include "platform/runtime/exit_chain.h"
#include "serial/uart_driver.h"

namespace ormb::serial {
namespace {

struct ComEntry {
    std::uint16_t base;
    std::uint8_t irq, vector;
};
constexpr ComEntry kPs2Set[2] = {{0x3220, 3, 0x0B}, {0x3228, 3, 0x0B}};
constexpr ComEntry kOtherSet[2] = {{0x3E8, 4, 0x0C}, {0x2E8, 3, 0x0B}};

}  // namespace

std::array<std::uint16_t, kComPorts> ComBase{0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x4220, 0x4228, 0x5220, 0x5228};
std::array<std::uint8_t, kComPorts> ComIrq{4, 3, 4, 3, 3, 3, 3, 3};
std::array<std::uint8_t, kComPorts> ComVector{0x0C, 0x0B, 0x0C, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B};
std::uint8_t Com34Mode = 2;
std::array<std::unique_ptr<PortRecord>, kPortSlots> PortTable;
PortResourceProc PortResourceHook = NoPortResources;
CharOutputProc CharOutputHook = nullptr;

void ApplyCom34Mode(std::uint8_t port) {
    if (port != 2 && port != 3) return;
    const ComEntry* set = nullptr;
    if (Com34Mode == 0 || (Com34Mode == 2 && IsPs2Machine())) {
        set = kPs2Set;
    } else if (Com34Mode <= 2) {
        set = kOtherSet;
    }
    if (!set) return;
    const ComEntry& e = set[port - 2];
    ComBase[port] = e.base;
    ComIrq[port] = e.irq;
    ComVector[port] = e.vector;
}

void NoPortResources(std::uint8_t, std::uint16_t, std::uint8_t, std::uint8_t) { SerialStatus = kNoResourceHook; }

void DefaultErrorProc(void*, std::uint16_t&) {}

bool DefaultAbortFunc() { return false; }

// A model byte above FCh ends the test before the BIOS configuration is asked for. After that,
// submodel bit 7 rules a machine out, a model below FCh is accepted, and FCh needs a submodel
// above 3: FCh with 04h passes, FCh with 02h does not.
bool IsPs2Machine() {
    if (pc::BiosModelByte() > 0xFC) return false;
    pc::SystemConfiguration table = pc::GetSystemConfiguration();
    if (table.submodel & 0x80) return false;
    if (table.model < 0xFC) return true;
    return table.model == 0xFC && table.submodel > 3;
}

bool InRange(std::uint16_t value, std::uint16_t minimum, std::uint16_t maximum) {
    return minimum <= value && value <= maximum;
}

void InitPortRegistryUnit() {
    PortResourceHook = NoPortResources;
    for (auto& slot : PortTable) slot.reset();
    rt::AddExitHandler(PortRegistryExitProc);
    CharOutputHook = nullptr;
}

void PortRegistryExitProc() {
    for (auto& slot : PortTable) {
        if (!slot) continue;
        // The close procedure takes its pointer by reference and may null it, so it gets a copy;
        // UartDonePort empties the slot itself.
        PortRecord* record = slot.get();
        record->close_proc(record);
    }
}

void InitCommUtilUnit() {}

}  // namespace ormb::serial
