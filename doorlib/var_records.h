// Records of varying length stored as chains of fixed-length sections of a file block's data
// file. The first section carries the record's reference (its record number) and L - 6 data
// bytes; each continuation holds 1 at byte 0 and L - 7 data bytes. Every section keeps its used
// byte count (word) at L - 6 and the next section's record number (longint, 0 for the last) at
// L - 4. Every operation clears the engine's error first and reports through IsamOK and
// IsamError; a chain that is not well formed gives 10170.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "isam/isam.h"

namespace ormb::doorlib {

// The most bytes a record holds.
constexpr std::uint16_t kMostVariableRecord = 65520;

// The one section buffer of every file block: false when the heap cannot give `size` bytes.
bool AllocSectionBuffer(std::uint16_t size);
void FreeSectionBuffer();
void InitVariableRecUnit();

void AddVariableRec(isam::IsamFileBlock* block, std::int32_t& reference,
                    std::span<const std::byte> data);
// Reads at most `length` bytes (and no more than the buffer holds); `length` becomes the bytes
// delivered. A shared file block this station has not locked is read-locked for the read.
void GetVariableRec(isam::IsamFileBlock* block, std::int32_t reference, std::span<std::byte> buffer,
                    std::uint16_t& length);
// The whole record, up to the most a record holds.
void GetVariableRecLen(isam::IsamFileBlock* block, std::int32_t reference,
                       std::span<std::byte> buffer, std::uint16_t& length);
// Rewrites the record under the same reference.
void PutVariableRec(isam::IsamFileBlock* block, std::int32_t reference,
                    std::span<const std::byte> data);
void DeleteVariableRec(isam::IsamFileBlock* block, std::int32_t reference);
// Rewrites the first bytes of the record in its first section, in place: the record keeps its
// length and its sections, so the file's structure does not change. A head longer than the
// record's first section holds gives 10170.
void PutVariableRecHead(isam::IsamFileBlock* block, std::int32_t reference,
                        std::span<const std::byte> head);

}  // namespace ormb::doorlib
