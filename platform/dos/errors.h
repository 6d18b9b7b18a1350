// Error bookkeeping shared by the DOS modules: the extended error of function 59h, errno
// translation, the critical-error path and the test hook that fails a chosen call.
#pragma once

#include <cstdint>

namespace ormb::dos::detail {

// Records `extended` as the last error (with its class) and answers `code`. DOS answers some
// errors with an older code while 59h tells the real one (a sharing conflict on open gives 5).
std::uint16_t Fail(std::uint16_t code, std::uint16_t extended);
inline std::uint16_t Fail(std::uint16_t code) { return Fail(code, code); }

// The DOS code for an errno; `other` for an errno with no DOS counterpart.
std::uint16_t FromErrno(int error, std::uint16_t other);

// Called first by every handle and name call: the injected error when this call is the one
// chosen, else 0.
std::uint16_t Injected();

// Raises the critical error "drive not ready" for a drive whose directory is missing and lets
// the handler decide: kOk when a retry found the drive, else kDriveNotReady.
std::uint16_t DriveNotReady(std::uint8_t drive);

void ResetErrors();

}  // namespace ormb::dos::detail
