// A fresh emulated PC on the virtual clock and freshly started driver units for every test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/pc/machine.h"
#include "tests/platform/pc_test_support.h"
#include "serial/com_port.h"
#include "serial/port_registry.h"
#include "serial/uart_driver.h"

namespace ormb::serial {

class SerialTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // One card per entry; virtual time.
    static pc::Machine& BootCards(const std::vector<pc::UartCard>& cards,
                                  const pc::MachineProfile& profile = pc::kAtProfile);
    static pc::Machine& BootOne(pc::UartType type = pc::UartType::k16550A, const std::string& line = "loop",
                                std::uint16_t base = 0x3F8, std::uint8_t irq = 4);
    // Lets virtual time pass.
    static void IdleFor(std::uint64_t ms);
    // The writes among recorded accesses.
    static std::vector<pc::BusAccess> Writes(const std::vector<pc::BusAccess>& accesses);

private:
    std::array<std::uint16_t, kComPorts> base_;
    std::array<std::uint8_t, kComPorts> irq_, vector_;
};

// A write the bus recorder logs.
inline pc::BusAccess Out(std::uint16_t port, std::uint8_t value) { return {port, true, value}; }

}  // namespace ormb::serial
