/*
 * Runs the port and modem actions: opening the port from the set-up record, sending commands, and
 * timing what the modem does. Apart from the opening and the UART report, they need State().port
 * to be set, since the local accessor dereferences it unchecked. The tests open a work window,
 * write their lines there, wait for a key and have the main screen redrawn. Waits are built on
 * tick timers, and several of them poll the indicators, which is also how a ring is noticed.
 */
#include "modem/port_tests.h"

#include <array>

#include "modem/screen.h"
#include "platform/clock/clock.h"
#include "platform/keyboard/keyboard.h"
#include "platform/pc/pc.h"
#include "platform/video/video.h"
#include "serial/uart_detect.h"
#include "serial/uart_registers.h"

namespace ormb::modem {

using serial::ComPort;
using serial::SerialStatus;

namespace {

constexpr std::uint8_t kEscChar = 0x1B;
// A tick is taken as 55 ms, close to 1000 / 18.2 = 54.9, so times worked out from ticks are
// multiples of 55.
constexpr std::int32_t kMsPerTick = 55;
// Reads given this set end by length or timeout, not at a particular character.
const serial::DelimiterSet kNoDelimiters;

ComPort& Port() { return *State().port; }

bool IsEsc(kbd::KeyCode key) { return (key & 0xFF) == kEscChar; }

// A key when one waits, else 0.
kbd::KeyCode PollKey() { return kbd::KeyPressed() ? kbd::ReadKey() : 0; }

// The work window from row `top` down, the indicators, and no old input.
void BeginTest(int top) {
    OpenWorkWindow(top, 23);
    ShowModemIndicators();
    Port().FlushInput();
}

// The error is fetched and shown before the flush, which drops the input that came with it.
// Without a pending error nothing is written or lost.
void ReportLineError() {
    if (!Port().LineErrorPending()) return;
    video::TtyWrite("\r\nLine error - " + std::to_string(Port().GetLineError()));
    Port().FlushInput();
}

// Sends the command and a CR, and shows what the modem said to it.
void SendCommand(std::string_view command) {
    Line("Sent: " + std::string(command));
    Port().WriteString(std::string(command) + "\r");
    // Reading the answer also paces the commands: the next one cannot go out before this read has
    // ended.
    Line("Modem response: " + ReadModemResponse(State().nram.modem_delay_ms));
    Line();
}

// Collects what arrives until the timer expires or a line ending in LF holds `word`.
std::string AwaitResult(std::int32_t ticks, std::string_view word) {
    // One timer covers the whole answer and is not renewed by arriving characters. Whatever came
    // by its end is returned, so the result may be empty or lack the word, and callers that care
    // must search it themselves.
    doorlib::EventTimer timer;
    doorlib::NewTimer(timer, ticks);
    std::string text;
    auto answered = [&text, word] {
        // Waiting for the LF keeps the rest of the line: with "CONNECT 2400" the word is found at
        // its last T, but collecting goes on until the line is complete.
        return !text.empty() && text.back() == '\n' && text.find(word) != std::string::npos;
    };
    while (!doorlib::TimerExpired(timer) && !answered()) {
        ShowModemIndicators();
        if (Port().CharReady()) {
            std::uint8_t c;
            Port().GetChar(c);
            text += static_cast<char>(c);
        } else {
            pc::Idle();
        }
    }
    return VisibleForm(text);
}

// CR, LF and blanks spelled out; with `codes`, every character outside 21h-7Ah as its code.
std::string Spelled(std::string_view text, bool codes) {
    std::string out;
    for (char ch : text) {
        // Made unsigned so that characters from 80h up compare as large values and print as
        // positive codes; a plain char may be negative. With `codes`, 7Bh becomes [123].
        const auto c = static_cast<std::uint8_t>(ch);
        if (c == '\r') {
            out += "[CR]";
        } else if (c == '\n') {
            out += "[LF]";
        } else if (c == ' ') {
            out += "[SPACE]";
        } else if (codes && (c < 0x21 || c > 0x7A)) {
            out += "[" + std::to_string(c) + "]";
        } else {
            out += ch;
        }
    }
    return out;
}

// Shows the prompt and waits for a key; false when it was Esc.
bool ContinueAfter(std::string_view prompt) {
    Line(prompt);
    return !IsEsc(WaitKey());
}

// The second half of the timing tests: answer, carrier, result code and DTR.
void AnswerAndHangUpTests() {
    Line();
    Line();
    Line("READY for Modem Answer Test, call now");
    Port().FlushInput();
    Port().FlushOutput();
    doorlib::EventTimer ring_timer;
    bool ring = false;
    kbd::KeyCode key = 0;
    do {
        // Restarted on each pass, so when a ring ends the loop the elapsed ticks count from just
        // before the ring was noticed, not from the start of the test.
        doorlib::NewTimer(ring_timer, 0);
        ShowModemIndicators(ring);
        if (Port().CharReady()) {
            std::string text;
            Port().GetStringDelim(text, 8, kNoDelimiters, 55);
            Line("Modem Response: \"" + Spelled(text, false) + "\"");
        }
        // Keys other than Esc are taken and dropped here, so they do not pile up for the prompts
        // that follow.
        key = PollKey();
        if (!ring && !key) pc::Idle();
    } while (!ring && !IsEsc(key));
    if (IsEsc(key)) return;

    std::string answer;
    // Takes what came along with the ring and drops it. The time this read needs is part of the
    // milliseconds shown below.
    Port().GetStringDelim(answer, 8, kNoDelimiters, 55);
    Line("Sent: ATA");
    Port().FlushInput();
    ShowHighlighted("MINIMUM - Milliseconds before answering: " +
                    std::to_string(doorlib::ElapsedTicks(ring_timer) * kMsPerTick));
    Port().WriteString("AT A\r");
    doorlib::EventTimer carrier_timer;
    // Used as a stopwatch; nothing here tests whether it has expired. It starts right after the
    // answer command, so the wait for OK below is included in the carrier time.
    doorlib::NewTimer(carrier_timer, 200);
    std::string response = AwaitOk();
    Line("Modem response: " + (response.empty() ? std::string("[NO RESPONSE]") : response));
    // There is no time limit: the loop ends when the carrier appears or Esc is pressed, and Esc
    // abandons the remaining tests.
    for (;;) {
        ShowModemIndicators();
        if (Port().CheckDcd()) break;
        if (IsEsc(PollKey())) return;
        pc::Idle();
    }
    Line("Time before Carrier Detected: " + std::to_string(ElapsedSecs(carrier_timer)) + " seconds");
    doorlib::EventTimer result_timer;
    // Counts from the moment the carrier was seen. AwaitConnect gives up after 182 ticks, so
    // without a result code the figure below is about 182 * 55 = 10010 ms.
    doorlib::NewTimer(result_timer, 200);
    Line("Result Code: " + AwaitConnect());
    ShowHighlighted("MINIMUM - Milliseconds to wait for result code: " +
                    std::to_string(doorlib::ElapsedTicks(result_timer) * kMsPerTick));
    Line();
    if (!ContinueAfter("-- Completed -- Press any key for Drop DTR test...")) return;
    Line();
    Line();
    Line("Hang up test via DTR");
    std::int32_t ms = 0;
    DtrDropTest(ms);
    ShowHighlighted("MINIMUM - Milliseconds to lower DTR for hangup: " + std::to_string(ms));
    Line();
    Line("-- Tests Completed -- Press any key for menu...");
    WaitKey();
}

// The loop-back counters: errors on row 2, characters on row 3.
struct LoopCounts {
    std::int32_t sent = 0, received = 0;
    std::uint16_t overrun = 0, parity = 0, framing = 0, misc = 0;

    void Show() const {
        const std::array<std::pair<int, std::uint16_t>, 4> errors{
            {{17, overrun}, {35, parity}, {54, framing}, {70, misc}}};
        for (const auto& [col, count] : errors) video::WriteText(col, 2, std::to_string(count), 0x0F);
        video::WriteText(7, 3, std::to_string(sent), attr::kText);
        video::WriteText(21, 3, std::to_string(received), attr::kText);
    }
    void CountError(std::uint16_t code) {
        switch (code) {
            case 12901: ++overrun; break;
            case 12902: ++parity; break;
            case 12903: ++framing; break;
            default: ++misc;
        }
    }
    // Takes every waiting character; whether there was one.
    bool TakeWaiting() {
        bool any = false;
        while (Port().CharReady()) {
            std::uint8_t c;
            Port().GetChar(c);
            ++received;
            any = true;
        }
        return any;
    }
};

void SetLoopBack(bool on) {
    // Reads the modem control register and changes the loop-back bit alone, so DTR, RTS and the
    // other outputs keep their settings. In loop-back the UART feeds its transmitter to its own
    // receiver and its modem outputs to its status inputs, so no modem or cable takes part and the
    // indicators reflect the port's own outputs.
    const std::uint16_t mcr = State().nram.base_address + serial::reg::kMcr;
    const std::uint8_t value = pc::inb(mcr);
    pc::outb(mcr, on ? value | serial::reg::kMcrLoopBack : value & ~serial::reg::kMcrLoopBack);
}

}  // namespace

// 1675 / 92 is about 18.2, and the 9 added ticks are half a second: 9 ticks give 18 * 92 / 1675 =
// 0, 10 ticks give 1, and 182 ticks give 10.
std::int32_t TicksToSecs(std::int32_t ticks) { return (ticks + 9) * 92 / 1675; }

std::int32_t ElapsedSecs(const doorlib::EventTimer& timer) { return TicksToSecs(doorlib::ElapsedTicks(timer)); }

std::string VisibleForm(std::string_view text) { return Spelled(text, true); }

void Pause(std::uint32_t ms) {
    // Measured on the millisecond clock rather than in ticks, so short waits are not rounded to
    // multiples of 55 ms.
    const std::uint64_t until = clock::Milliseconds() + ms;
    while (clock::Milliseconds() < until) pc::Idle();
}

void OpenModemPort() {
    ModemState& state = State();
    const NramRecord& r = state.nram;
    video::GotoXY(1, 22);
    // The record counts ports from 1, the serial calls from 0: COM1 is index 0.
    const auto index = static_cast<std::uint8_t>(r.port - 1);
    // IRQ 0 keeps the table's line and vector: vector 8 is the timer's.
    const std::uint8_t vector = r.irq == 0 ? 0 : r.irq >= 8 ? r.irq + 0x68 : r.irq + 8;
    // Starts from 0 so that an older error is not taken for one of this opening.
    SerialStatus = 0;
    if (r.irq == 1) {
        SerialStatus = serial::kOutOfRange;  // the keyboard's line
    } else {
        serial::PortResourceHook(index, r.base_address, r.irq, vector);
    }
    if (SerialStatus == 0) {
        state.port = ComPort::InitComPort(index, r.speed, 0, 8, 1, 2048, 2048,
                                          serial::OptionReadPartial | serial::OptionKeepDelimiter |
                                              serial::OptionNoRoomCheck | serial::OptionRaiseLines);
    }
    if (!state.port) {
        Line();
        Line("Failed to open port, error: " + std::to_string(SerialStatus) + ". ");
        Line();
        WaitKey();
        Line();
    } else {
        ComPort& port = *state.port;
        port.EnableHardwareFlow(1800, 240, 0x0A);
        // The trigger is set on a 16550A alone; other UART types keep whatever state they are in.
        if (serial::ClassifyUart(r.base_address, true) == serial::kUart16550A)
            serial::SetFifoTrigger(r.base_address, true, 8);
        std::int32_t speed;
        std::uint8_t parity, data_bits, stop_bits;
        port.GetLine(speed, parity, data_bits, stop_bits, false);
    }
    DrawMainScreen();
}

std::string ReadModemResponse(std::uint16_t delay_ms) {
    std::string text;
    // Turns milliseconds into whole ticks, rounding down: 1500 gives 27, and anything below 56
    // gives 0. The product is computed as an int, and even 65535 ms comes to 1179 ticks, which
    // fits the cast.
    Port().GetStringDelim(text, 20, kNoDelimiters, static_cast<std::uint16_t>(delay_ms * 18 / 1000));
    return text.empty() ? "[NO RESPONSE FROM MODEM]" : VisibleForm(text);
}

// Here the limit is about 3 seconds; for CONNECT below it is about 10, since that result comes
// only after the modems have negotiated.
std::string AwaitOk() { return AwaitResult(55, "OK"); }
std::string AwaitConnect() { return AwaitResult(182, "CONNECT"); }

void WriteNvram() {
    const NramRecord& r = State().nram;
    BeginTest(2);
    Line("Resetting NRam");
    SendCommand(r.reset_command.view());
    for (int i = 0; i < 3; ++i) {
        // Unused strings are skipped without renumbering, so the number shown is the string's
        // place in the record.
        if (r.setup[i].empty()) continue;
        Line("Sending Setup String #" + std::to_string(i + 1));
        SendCommand(r.setup[i].view());
    }
    Line("Writing to Non Volatile Memory");
    // Has to follow the reset and the set-up strings, because it stores whatever settings are
    // active at that moment.
    SendCommand(r.write_command.view());
    Line("-- Completed -- Press any key for menu...");
    WaitKey();
    DrawMainScreen();
}

void DumpNvram() {
    const NramRecord& r = State().nram;
    BeginTest(1);
    Line("Dumping NRam");
    Line("Sent: " + r.dump_command.str());
    Port().WriteString(r.dump_command.str() + "\r");
    for (;;) {
        // The timer is new for each character, so a listing of any length gets through, and about
        // one second of silence ends it.
        doorlib::EventTimer timer;
        doorlib::NewTimer(timer, 18);
        while (!Port().CharReady() && !doorlib::TimerExpired(timer)) {
            ShowModemIndicators();
            pc::Idle();
        }
        if (!Port().CharReady()) break;
        std::uint8_t c;
        Port().GetChar(c);
        video::TtyWrite(std::string(1, static_cast<char>(c)));
        ReportLineError();
    }
    Line("-- Completed --, Press any key for menu...");
    WaitKey();
    DrawMainScreen();
}

void ModemTimingTests() {
    OpenWorkWindow(2, 23);
    Line("Test modem delay times between commands, please wait...");
    // The first round waits 550 ms and each later one 50 more. The limit is tested after a round,
    // so the last possible wait is 10050 ms.
    std::int32_t delay = 500;
    std::string response;
    do {
        delay += 50;
        Port().FlushInput();
        Port().WriteString("AT Z\r");
        Pause(static_cast<std::uint32_t>(delay));
        // Throws away the answer to the reset, so that its OK is not taken for the answer to the
        // next command.
        Port().FlushInput();
        Port().WriteString("ATS7=30\r");
        response = AwaitOk();
    } while (response.find("OK") == std::string::npos && response.find('0') == std::string::npos && delay <= 10000);
    Line("Modem response: " + response);
    ShowHighlighted("MINIMUM - Milliseconds between command strings: " + std::to_string(delay));
    Line();
    if (ContinueAfter("-- Completed -- Press any key for Modem Answer test...")) AnswerAndHangUpTests();
    DrawMainScreen();
}

// `ms` carries the starting value in and the length of the last drop out, whether or not that drop
// ended the call. One drop is made even when there is no carrier at the start.
void DtrDropTest(std::int32_t& ms) {
    kbd::KeyCode key = 0;
    do {
        ShowModemIndicators();
        ReportLineError();
        ms += 25;
        Port().SetDtr(false);
        video::TtyWrite("\rDTR Drop Time: " + std::to_string(ms));
        doorlib::EventTimer timer;
        // Rounded down to whole ticks: 50 ms gives 0, 75 gives 1 and 2025 gives 36.
        doorlib::NewTimer(timer, ms / kMsPerTick);
        while (!doorlib::TimerExpired(timer)) {
            Port().ClearModemDeltas();
            ShowModemIndicators();
            pc::Idle();
        }
        // DTR is raised again and a second allowed to pass before the carrier is tested, so the
        // loop judges whether the drop ended the call rather than the state during the drop.
        Port().SetDtr(true);
        ShowModemIndicators();
        Pause(1000);
        key = PollKey();
    } while (Port().CheckDcd() && ms <= 5000 && !IsEsc(key));
    Pause(200);
    Port().ClearModemDeltas();
    Line();
}

void ShowUartClass() {
    const std::uint16_t base = State().nram.base_address;
    OpenWorkWindow(1, 23);
    Line();
    const std::uint8_t type = serial::ClassifyUart(base, true);
    Line("UART found: " + std::string(serial::UartTypeName(type)));
    Line();
    if (type == serial::kUart16550A) {
        Line("This UART does have a send/receive FIFO buffer");
        Line(std::string("Current FIFO State: ") + (serial::FifoEnabled(base) ? "On " : "Off"));
        Line();
    }
    auto verdict = [](bool passed) { return passed ? "Passed" : "Failed"; };
    Line(std::string("Detailed UART Test #1: ") + verdict(serial::UartPresent(base)));
    Line(std::string("Detailed UART Test #2: ") + verdict(serial::UartIerTest(base)));
    Line(std::string("Detailed UART Test #3: ") + verdict(serial::BiosComPortListed(base)));
    Line("-- Tests Completed -- Press any key for menu...");
    WaitKey();
    DrawMainScreen();
}

void LoopBackTest() {
    std::string pattern;
    // 21h to 7Dh makes 93 characters, without blanks or control characters, so the echo on screen
    // stays printable.
    for (int c = 0x21; c <= 0x7D; ++c) pattern += static_cast<char>(c);
    BeginTest(5);
    video::WriteText(1, 2, "Overrun Errors:    Parity Errors:    Framing Errors:    Misc Errors: ", attr::kText);
    video::WriteText(1, 3, "Sent:         Recv:", attr::kText);
    LoopCounts counts;
    SetLoopBack(true);
    Pause(1000);
    Port().FlushInput();
    const std::span<const std::uint8_t> block(reinterpret_cast<const std::uint8_t*>(pattern.data()), pattern.size());
    while (!kbd::KeyPressed()) {
        // More than 94 free places means the 93-character block fits whole. The count still goes
        // by `queued`, what the port says it took.
        if (Port().OutputRoom() > 94) {
            std::uint16_t queued = 0;
            Port().WriteBlockDirect(block, queued);
            video::TtyWrite(pattern);
            counts.sent += queued;
        }
        ShowModemIndicators();
        if (Port().LineErrorPending()) counts.CountError(Port().GetLineError());
        counts.TakeWaiting();
        counts.Show();
        pc::Idle();
    }
    // Characters may still be on their way after the last block. This collects until about a
    // second, 20 ticks, passes with none arriving, so that the received count can catch up with
    // the sent one.
    for (;;) {
        doorlib::EventTimer quiet;
        doorlib::NewTimer(quiet, 20);
        while (!Port().CharReady() && !doorlib::TimerExpired(quiet)) pc::Idle();
        if (!counts.TakeWaiting()) break;
    }
    counts.Show();
    // Takes the key that ended the loop above, which only looked for it; the wait after the
    // closing line then needs a fresh one.
    WaitKey();
    Line();
    Line("-- Completed --, Press any key for menu...");
    WaitKey();
    Line();
    // Left until after the final keys, but it must run before the menu returns, or later commands
    // would loop back instead of reaching the modem.
    SetLoopBack(false);
    DrawMainScreen();
}

}  // namespace ormb::modem
