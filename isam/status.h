// Setting the engine's result: every internal step answers true on success, or sets IsamOK
// false with an error number and answers false, so callers chain steps with `if (!Step())`.
#pragma once

#include <cstdint>

#include "isam/isam.h"

namespace ormb::isam {

inline bool Fail(std::uint16_t error) {
    IsamOK = false;
    IsamError = error;
    return false;
}

// Replaces the error of a failure by another number, keeping the failure.
inline void ReplaceError(std::uint16_t from, std::uint16_t to) {
    if (!IsamOK && IsamError == from) IsamError = to;
}

}  // namespace ormb::isam
