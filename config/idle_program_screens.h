// Idle screen programs ("dos hooks" in the boxes): IDLEPGM.DAT and definition screen 16.
#pragma once

#include <cstdint>

#include "config/records/idle_program_record.h"

namespace ormb::config {

// Idle program n (from 1) is record n - 1. Failures are fatal.
IdleProgramRecord ReadIdleProgram(std::uint32_t n);
void WriteIdleProgram(std::uint32_t n, const IdleProgramRecord& program);
// From `old_count` to `new_count` records: cut, or zero records added. Fatal on failure, the
// file then as it was.
void AdjustIdleProgramFile(std::uint16_t old_count, std::uint16_t new_count);

// Screen 16; answers 4, 42 or 43.
int IdleProgramScreen();
// The box of idle program n; leaving it with ESC writes the record unless read-only.
void EditIdleProgram(std::uint32_t n);

}  // namespace ormb::config
