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

// Keeps the engine's result across clean-up steps whose own failures do not count.
class KeepResult {
public:
    KeepResult() : ok_(IsamOK), error_(IsamError) {}
    ~KeepResult() {
        IsamOK = ok_;
        IsamError = error_;
    }
    KeepResult(const KeepResult&) = delete;
    KeepResult& operator=(const KeepResult&) = delete;

private:
    bool ok_;
    std::uint16_t error_;
};

}  // namespace ormb::isam
