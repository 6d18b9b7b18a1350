/*
 * Gives every serial test newly started driver units and undoes its changes to the global port
 * tables. SetUp saves ComBase, ComIrq and ComVector before the units start; TearDown runs the
 * registry's exit procedure first and only then puts the tables back.
 */
#include "tests/serial/serial_fixture.h"

#include "platform/clock/clock.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/heap.h"

namespace ormb::serial {

void SerialTest::SetUp() {
    ASSERT_TRUE(clock::UseVirtualClock("2026-03-02 10:00:00.00"));
    base_ = ComBase;
    irq_ = ComIrq;
    vector_ = ComVector;
    // The units start as at program start; their exit procedures are run by the test itself.
    rt::RunProgram({"SERIAL"}, [] {
        InitPortRegistryUnit();
        InitUartUnit();
    });
    SerialStatus = 0;
}

void SerialTest::TearDown() {
    PortRegistryExitProc();
    ComBase = base_;
    ComIrq = irq_;
    ComVector = vector_;
    Com34Mode = 2;
    rt::SetHeapBudget(0);
}

pc::Machine& SerialTest::BootCards(const std::vector<pc::UartCard>& cards, const pc::MachineProfile& profile) {
    pc::MachineConfig config;
    // Tests on the real clock boot their machine themselves, since this is always set here.
    config.virtual_time = true;
    config.profile = profile;
    config.cards = cards;
    return pc::Boot(config);
}

pc::Machine& SerialTest::BootOne(pc::UartType type, const std::string& line, std::uint16_t base, std::uint8_t irq) {
    return BootCards({{base, irq, type, line}});
}

void SerialTest::IdleFor(std::uint64_t ms) {
    // The clock is read again after each idle step, so the wait lasts at least `ms`.
    std::uint64_t until = clock::Milliseconds() + ms;
    while (clock::Milliseconds() < until) pc::Idle();
}

std::vector<pc::BusAccess> SerialTest::Writes(const std::vector<pc::BusAccess>& accesses) {
    std::vector<pc::BusAccess> writes;
    for (const pc::BusAccess& a : accesses) {
        if (a.write) writes.push_back(a);
    }
    return writes;
}

}  // namespace ormb::serial
