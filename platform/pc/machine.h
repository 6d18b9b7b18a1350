// The emulated machine behind pc.h: port bus, interrupt flag and vectors, the 8259 pair, the
// 8253 channel 0 and the UART cards with their lines. One machine is current at a time; tests
// boot a fresh one per case.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/pc/line.h"
#include "platform/pc/pc.h"
#include "platform/pc/pic.h"
#include "platform/pc/pit.h"
#include "platform/pc/uart.h"

namespace ormb::pc {

struct MachineProfile {
    std::uint8_t model_byte;
    SystemConfiguration configuration;
};
constexpr MachineProfile kPcProfile{0xFF, {}};
constexpr MachineProfile kAtProfile{0xFC, {0xFC, 0x00}};
constexpr MachineProfile kPs2Model50Profile{0xFC, {0xFC, 0x04}};
constexpr MachineProfile kPs2Model80Profile{0xF8, {0xF8, 0x00}};

struct UartCard {
    std::uint16_t base;
    std::uint8_t irq;  // the card's jumper, whatever the software believes
    UartType type;
    std::string line;  // a MakeLine setting
    bool local = false;  // the cable has no modem-status lines
};

struct MachineConfig {
    MachineProfile profile = kAtProfile;
    // Virtual time: each port access costs io_cost_ns, Idle jumps to the next event, and the
    // process clock (which must then be virtual too) is moved along. Real time otherwise,
    // where a handler's accesses still cost io_cost_ns each, up to the present.
    bool virtual_time = false;
    std::uint32_t io_cost_ns = 1000;
    std::vector<UartCard> cards;
};

// ORMB_COM1..ORMB_COM8 = LINE[,option...][,uart=8250B|16450|16550|16550A][,irq=N][,base=HEX][,local]
// at the usual addresses; COM1 and COM2 have a 16550A with no line when unset. LINE is a MakeLine
// setting: none, loop, modem, pty[:LINK], tcp:PORT, stdio, tty:DEVICE or fd:N (a descriptor the
// program was started with). Options: `listen=PORT` makes a modem answer calls that come in as
// connections to 127.0.0.1:PORT; `telnet` speaks telnet to the peer of a tcp or fd line. A bad
// setting is reported on standard error and leaves that port without a UART.
MachineConfig ConfigFromEnvironment();

struct BusAccess {
    std::uint16_t port;
    bool write;
    std::uint8_t value;
    bool operator==(const BusAccess&) const = default;
};

// On the real clock the machine is a wait source: every wait of the program sleeps until a line
// has input or the machine's next event is due, and the machine then catches up event by event.
class Machine : public clock::WaitSource {
public:
    explicit Machine(MachineConfig config);
    ~Machine() override;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    std::uint8_t In(std::uint16_t port);
    void Out(std::uint16_t port, std::uint8_t value);
    void SetInterruptFlag(bool on);
    bool InterruptFlag() const { return if_; }
    Handler Vector(std::uint8_t number) const { return vectors_[number]; }
    void SetVector(std::uint8_t number, Handler handler) { vectors_[number] = handler; }
    void Service();
    void Idle();
    TimePoint PrepareWait(std::vector<pollfd>& fds) override;
    void AfterWait() override;

    std::uint64_t Now() const { return now_; }
    // The BIOS tick count (0040:006C), counted by the BIOS's timer handler from the process
    // clock's count at boot: in step with timer channel 0, as the event trace needs it.
    std::uint32_t BiosTicks() const { return bios_ticks_; }
    void CountBiosTick() { ++bios_ticks_; }
    const MachineProfile& Profile() const { return config_.profile; }
    std::uint16_t BiosComAddress(int index) const;
    Uart* UartAt(std::uint16_t base);
    const PicPair& Pic() const { return pic_; }
    const Pit& Timer() const { return pit_; }

    // Tests: every port access from now on is logged.
    void StartRecording();
    std::vector<BusAccess> TakeRecording();

private:
    struct Card {
        std::uint16_t base;
        std::uint8_t irq;
        std::unique_ptr<Uart> uart;
    };

    Card* CardAt(std::uint16_t port);
    void Access();
    void Sync();
    void CatchUp(std::uint64_t target);
    void AdvanceTo(std::uint64_t time);
    void ExchangeLines();
    void UpdateLines();
    // Runs the handlers of the requests that may interrupt now.
    void Deliver() {
        if (if_) DeliverPending();
    }
    void DeliverPending();
    std::uint64_t NextEvent() const;
    // The next event that a waiting program may wait for.
    std::uint64_t NextWake() const;
    std::uint64_t RealElapsed() const;

    MachineConfig config_;
    std::vector<Card> cards_;
    std::array<std::uint16_t, 4> bios_com_{};
    std::array<Handler, 256> vectors_{};
    PicPair pic_;
    Pit pit_;
    bool if_ = true;
    bool in_handler_ = false;  // a handler's time is its own port accesses
    std::uint64_t now_ = 0;
    std::uint64_t next_timer_irq_ = 0;
    std::uint32_t bios_ticks_ = 0;
    std::uint64_t clock_base_ms_ = 0;
    TimePoint real_start_;
    std::uint64_t real_seen_ = 0;  // the present as last read
    // Real-time wake-ups: each one moves pass_due_ on by kBusyPassNs from the present.
    std::uint64_t pass_due_ = 0;
    bool sleeping_ = false;
    bool lines_brought_input_ = false;  // a line held input after the last wake's pass
    bool recording_ = false;
    std::vector<BusAccess> recording_log_;
};

// Replaces the current machine.
Machine& Boot(MachineConfig config);
// The current machine; the first use boots one from the environment.
Machine& CurrentMachine();

}  // namespace ormb::pc
