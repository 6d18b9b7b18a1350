// The menu's actions that talk to the port and the modem: opening the port the set-up record
// describes, sending the reset, set-up and memory commands, listing the modem's memory, the
// timing tests a modem definition needs, the UART classification and a loop-back run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "doorlib/tick_timer.h"

namespace ormb::modem {

// Rounded seconds at 18.2 ticks a second.
std::int32_t TicksToSecs(std::int32_t ticks);
std::int32_t ElapsedSecs(const doorlib::EventTimer& timer);

// CR, LF and blanks as [CR], [LF] and [SPACE]; 21h-7Ah as themselves; others as [decimal].
std::string VisibleForm(std::string_view text);

void OpenModemPort();
// The modem's answer to a command in visible form, or "[NO RESPONSE FROM MODEM]".
std::string ReadModemResponse(std::uint16_t delay_ms);
void WriteNvram();
void DumpNvram();
void ModemTimingTests();
// Lowers DTR for ever longer times, from ms + 25 by 25, until the carrier drops, ms passes
// 5000 or Esc is pressed.
void DtrDropTest(std::int32_t& ms);
void ShowUartClass();
void LoopBackTest();
std::string AwaitOk();
std::string AwaitConnect();

// Lets `ms` pass with the machine running.
void Pause(std::uint32_t ms);

}  // namespace ormb::modem
