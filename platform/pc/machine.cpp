#include "platform/pc/machine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "platform/clock/clock.h"
#include "platform/runtime/exit_chain.h"

namespace ormb::pc {
namespace {

constexpr std::uint64_t kNsPerMs = 1000000;
constexpr std::uint64_t kMsPerTick = 55;
// A real-time wait wakes when the machine's next event is due or a line has input, but at most
// this many times in a row closer together than kBusyPassNs: a quiet machine serves an event (a
// caller's key) at once, a busy one catches up on its events and its lines' input in batches
// afterwards, as waking for each character would only cost time.
constexpr std::uint64_t kWakeBurst = 4;
constexpr std::uint16_t kPostOrder[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

std::unique_ptr<Machine>& Current() {
    static std::unique_ptr<Machine> machine;
    return machine;
}
// The current machine as every port access finds it; null until the first boots.
Machine* current_machine = nullptr;

// What the BIOS leaves on the hardware vectors: the timer counts its tick and acknowledges it;
// any other line is masked and acknowledged as unexpected.
template <int Irq>
void BiosIrqHandler() {
    if constexpr (Irq == 0) CurrentMachine().CountBiosTick();
    if constexpr (Irq >= 8) {
        outb(0xA1, inb(0xA1) | (1u << (Irq - 8)));
        outb(0xA0, 0x20);
    } else if constexpr (Irq != 0) {
        outb(0x21, inb(0x21) | (1u << Irq));
    }
    outb(0x20, 0x20);
}

// The timer's handler that nobody but the BIOS waits on: its ticks are counted on catching up.
constexpr Handler kBiosTimerHandler = BiosIrqHandler<0>;

template <int... Irq>
constexpr std::array<Handler, 16> BiosIrqHandlers(std::integer_sequence<int, Irq...>) {
    return {BiosIrqHandler<Irq>...};
}

}  // namespace

Machine::Machine(MachineConfig config) : config_(std::move(config)) {
    for (const UartCard& card : config_.cards) {
        std::string error;
        auto line = MakeLine(card.line, error, card.local);
        if (!line) {
            char port[24];
            std::snprintf(port, sizeof port, "COM port at %Xh: ", card.base);
            rt::SayAtExit(port + error);
            continue;
        }
        cards_.push_back({card.base, card.irq, std::make_unique<Uart>(card.type, std::move(line))});
    }
    int listed = 0;
    for (std::uint16_t base : kPostOrder) {
        if (CardAt(base)) bios_com_[listed++] = base;
    }
    constexpr auto handlers = BiosIrqHandlers(std::make_integer_sequence<int, 16>());
    for (int irq = 0; irq < 16; ++irq) vectors_[irq < 8 ? 0x08 + irq : 0x70 + irq - 8] = handlers[irq];
    if (config_.virtual_time) {
        clock_base_ms_ = clock::Milliseconds();
    } else {
        real_start_ = std::chrono::steady_clock::now();
    }
    next_timer_irq_ = pit_.NextPeriod(0);
    bios_ticks_ = clock::BiosTicks();
    clock::AddWaitSource(this);
}

Machine::~Machine() {
    clock::RemoveWaitSource(this);
    if (current_machine == this) current_machine = nullptr;
}

Machine::Card* Machine::CardAt(std::uint16_t port) {
    for (Card& card : cards_) {
        if (port >= card.base && port < card.base + 8) return &card;
    }
    return nullptr;
}

Uart* Machine::UartAt(std::uint16_t base) {
    Card* card = CardAt(base);
    return card && card->base == base ? card->uart.get() : nullptr;
}

std::uint16_t Machine::BiosComAddress(int index) const {
    return index >= 0 && index < 4 ? bios_com_[index] : 0;
}

void Machine::Access() {
    if (config_.virtual_time) now_ += config_.io_cost_ns;
    Sync();
}

void Machine::Sync() {
    std::uint64_t target = now_;
    if (config_.virtual_time) {
        std::uint64_t clock_abs = clock::Milliseconds();
        clock_base_ms_ = std::min(clock_base_ms_, clock_abs);  // the clock was restarted
        std::uint64_t clock_ms = clock_abs - clock_base_ms_;
        if (now_ / kNsPerMs > clock_ms) clock::AdvanceVirtual(now_ / kNsPerMs - clock_ms);
        if (!in_handler_) target = std::max(now_, clock_ms * kNsPerMs);  // the program moved the clock
    } else {
        // A handler moves on by its own accesses, never past the present; while it runs behind
        // the present (catching up after a wait) the clock need not be read again.
        if (!in_handler_ || now_ + config_.io_cost_ns > real_seen_) real_seen_ = RealElapsed();
        target = std::max(now_, in_handler_ ? std::min(real_seen_, now_ + config_.io_cost_ns) : real_seen_);
    }
    // With the flag off the program has shut interrupts out, so the hardware just moves on.
    if (if_ && now_ < target) CatchUp(target);
    AdvanceTo(std::max(now_, target));
}

void Machine::CatchUp(std::uint64_t target) {
    // Across a gap the hardware moves event by event, with interrupts delivered in between as
    // they would have been. An event already due where the machine stands (input that a
    // register write released) is taken there first, not swept up with the whole gap.
    std::uint64_t took_due_at = kNever;
    while (if_ && now_ < target) {
        const std::uint64_t next = NextEvent();
        if (next <= now_ && now_ != took_due_at) {
            took_due_at = now_;
            AdvanceTo(now_);
        } else {
            AdvanceTo(next > now_ && next < target ? next : target);
        }
        UpdateLines();
        Deliver();
    }
}

void Machine::AdvanceTo(std::uint64_t time) {
    now_ = time;
    for (Card& card : cards_) card.uart->Advance(now_);
    if (now_ >= next_timer_irq_) {
        pic_.SetIrq(0, true);
        pic_.SetIrq(0, false);
        next_timer_irq_ = pit_.NextPeriod(now_);
    }
}

void Machine::ExchangeLines() {
    for (Card& card : cards_) {
        card.uart->Line().Exchange(now_);
        card.uart->Advance(now_);
    }
}

void Machine::UpdateLines() {
    for (Card& card : cards_) pic_.SetIrq(card.irq, card.uart->IrqPin());
}

void Machine::DeliverPending() {
    while (if_) {
        auto vector = pic_.Acknowledge();
        if (!vector) return;
        if_ = false;
        in_handler_ = true;
        if (Handler handler = vectors_[*vector]) handler();
        in_handler_ = false;
        if_ = true;
        UpdateLines();
    }
}

std::uint8_t Machine::In(std::uint16_t port) {
    Access();
    std::uint8_t value = 0xFF;
    if (Card* card = CardAt(port)) {
        value = card->uart->Read(static_cast<std::uint8_t>(port - card->base));
    } else if (port == 0x20 || port == 0x21 || port == 0xA0 || port == 0xA1) {
        value = pic_.Read(port);
    } else if (port == 0x40 || port == 0x43) {
        value = pit_.Read(port, now_);
    }
    if (recording_) recording_log_.push_back({port, false, value});
    UpdateLines();
    Deliver();
    return value;
}

void Machine::Out(std::uint16_t port, std::uint8_t value) {
    Access();
    if (recording_) recording_log_.push_back({port, true, value});
    if (Card* card = CardAt(port)) {
        card->uart->Write(static_cast<std::uint8_t>(port - card->base), value);
    } else if (port == 0x20 || port == 0x21 || port == 0xA0 || port == 0xA1) {
        pic_.Write(port, value);
    } else if (port == 0x40 || port == 0x43) {
        pit_.Write(port, value, now_);
        next_timer_irq_ = pit_.NextPeriod(now_);
    }
    UpdateLines();
    Deliver();
}

void Machine::SetInterruptFlag(bool on) {
    // Up to the moment the program shuts interrupts out they come as they fall due, however long
    // it went without touching a port.
    if (if_ && !on) Sync();
    if_ = on;
    Deliver();
}

void Machine::Service() {
    Sync();
    ExchangeLines();
    UpdateLines();
    Deliver();
}

std::uint64_t Machine::RealElapsed() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - real_start_).count());
}

std::uint64_t Machine::NextEvent() const { return std::min(next_timer_irq_, NextWake()); }

std::uint64_t Machine::NextWake() const {
    std::uint64_t next = vectors_[0x08] == kBiosTimerHandler ? kNever : next_timer_irq_;
    for (const Card& card : cards_) next = std::min(next, card.uart->NextEvent());
    return next;
}

void Machine::Idle() {
    if (!config_.virtual_time) {
        clock::WaitUntil(clock::Milliseconds() + kMsPerTick);
        return;
    }
    AdvanceTo(std::max(now_, std::min(NextEvent(), now_ + kNsPerMs)));
    Service();
}

clock::WaitSource::TimePoint Machine::PrepareWait(std::vector<pollfd>& fds) {
    if (config_.virtual_time) return TimePoint::max();
    constexpr std::uint64_t kBurstNs = (kWakeBurst - 1) * kBusyPassNs;
    const std::uint64_t earliest = pass_due_ > kBurstNs ? pass_due_ - kBurstNs : 0;
    std::uint64_t wake = std::max(NextWake(), earliest);
    // A busy machine whose lines bring a stream of input takes more at its next pass, with its
    // own events; a line that brought nothing wakes it as soon as something comes.
    const bool streaming = lines_brought_input_ && earliest > RealElapsed();
    for (const Card& card : cards_) {
        if (int fd = card.uart->Line().WaitFd(); fd >= 0) {
            if (streaming) {
                wake = earliest;
            } else {
                fds.push_back({fd, POLLIN, 0});
            }
        }
    }
    sleeping_ = true;
    return wake == kNever ? TimePoint::max() : real_start_ + std::chrono::nanoseconds(wake);
}

void Machine::AfterWait() {
    Service();
    lines_brought_input_ = std::any_of(cards_.begin(), cards_.end(),
                                       [](const Card& card) { return card.uart->Line().NextArrival().has_value(); });
    if (std::exchange(sleeping_, false)) {
        // Wakes for input count too, but never hold the next one off longer than a pass.
        const std::uint64_t present = RealElapsed();
        pass_due_ = std::min(std::max(pass_due_, present) + kBusyPassNs, present + kWakeBurst * kBusyPassNs);
    }
}

void Machine::StartRecording() {
    recording_ = true;
    recording_log_.clear();
}

std::vector<BusAccess> Machine::TakeRecording() {
    recording_ = false;
    return std::exchange(recording_log_, {});
}

Machine& Boot(MachineConfig config) {
    auto& current = Current();
    current.reset();  // the old machine's lines close before the new ones open
    current = std::make_unique<Machine>(std::move(config));
    current_machine = current.get();
    return *current;
}

Machine& CurrentMachine() {
    if (current_machine) return *current_machine;
    auto& current = Current();
    current = std::make_unique<Machine>(ConfigFromEnvironment());
    current_machine = current.get();
    return *current;
}

std::uint8_t inb(std::uint16_t port) { return CurrentMachine().In(port); }
void outb(std::uint16_t port, std::uint8_t value) { CurrentMachine().Out(port, value); }
void cli() { CurrentMachine().SetInterruptFlag(false); }
void sti() { CurrentMachine().SetInterruptFlag(true); }
bool InterruptsEnabled() { return CurrentMachine().InterruptFlag(); }
Handler GetVector(std::uint8_t number) { return CurrentMachine().Vector(number); }
void SetVector(std::uint8_t number, Handler handler) { CurrentMachine().SetVector(number, handler); }
std::uint16_t BiosComAddress(int index) { return CurrentMachine().BiosComAddress(index); }
std::uint32_t BiosTickCount() { return CurrentMachine().BiosTicks(); }
std::uint8_t BiosModelByte() { return CurrentMachine().Profile().model_byte; }
SystemConfiguration GetSystemConfiguration() { return CurrentMachine().Profile().configuration; }
void Service() { CurrentMachine().Service(); }
void Idle() { CurrentMachine().Idle(); }

}  // namespace ormb::pc
