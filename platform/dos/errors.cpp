/*
 * Keeps the last DOS error with its class, action and locus, and turns host failures into DOS
 * codes. A failing call goes through Fail, which classifies the code and stores it for
 * GetExtendedError; a success leaves the stored error as it was. The injected failure shares that
 * state and fails through the same path. The critical-error handler is held apart from it and
 * decides whether a missing drive is tried again, fails the call or ends the program.
 */
#include "platform/dos/errors.h"

#include <cerrno>
#include <utility>

#include "platform/dos/dos.h"
#include "platform/runtime/exit_chain.h"

namespace ormb::dos {
namespace {

// Error classes, suggested actions and loci of function 59h.
enum Class : std::uint8_t {
    kOutOfResource = 1,
    kTemporary = 2,
    kAuthorization = 3,
    kHardware = 5,
    kApplication = 7,
    kNotFound = 8,
    kMedia = 11,
    kAlreadyExists = 12,
    kUnknownClass = 13,
};
enum Action : std::uint8_t { kDelayRetry = 2, kAskUser = 3, kAbort = 4, kRetryAfterUser = 7 };
enum Locus : std::uint8_t { kUnknownLocus = 1, kBlockDevice = 2, kMemory = 5 };

// A code without a case of its own, kNotSameDevice for one, is still recorded, with the unknown
// class.
ExtendedError Classify(std::uint16_t code) {
    switch (code) {
        case kFileNotFound:
        case kPathNotFound:
        case kInvalidDrive:
        case kNoMoreFiles: return {code, kNotFound, kAskUser, kBlockDevice};
        case kTooManyOpenFiles: return {code, kOutOfResource, kAbort, kUnknownLocus};
        case kInsufficientMemory: return {code, kOutOfResource, kAbort, kMemory};
        case kAccessDenied:
        case kRemoveCurrentDirectory: return {code, kAuthorization, kAskUser, kBlockDevice};
        case kInvalidFunction:
        case kInvalidHandle:
        case kInvalidAccessCode: return {code, kApplication, kAbort, kUnknownLocus};
        case kDriveNotReady: return {code, kHardware, kRetryAfterUser, kBlockDevice};
        case kWriteFault:
        case kReadFault: return {code, kMedia, kAbort, kBlockDevice};
        case kSharingViolation:
        case kLockViolation: return {code, kTemporary, kDelayRetry, kBlockDevice};
        case kFileExists: return {code, kAlreadyExists, kAskUser, kBlockDevice};
        default: return {code, kUnknownClass, kAskUser, kBlockDevice};
    }
}

struct ErrorState {
    ExtendedError last;
    int inject_countdown = 0;  // calls left until the injected failure; 0 = none
    std::uint16_t inject_error = 0;
};

// Built on first use, so a call made while other statics are being set up finds it ready.
ErrorState& State() {
    static ErrorState state;
    return state;
}

CriticalHandler& Handler() {
    static CriticalHandler handler;
    return handler;
}

}  // namespace

namespace detail {

std::uint16_t Fail(std::uint16_t code, std::uint16_t extended) {
    State().last = Classify(extended);
    return code;
}

std::uint16_t FromErrno(int error, std::uint16_t other) {
    switch (error) {
        case ENOENT: return kFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG: return kPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ENOTEMPTY:
        case EEXIST: return kAccessDenied;
        case EMFILE:
        case ENFILE: return kTooManyOpenFiles;
        case EBADF: return kInvalidHandle;
        case ENOMEM: return kInsufficientMemory;
        case EXDEV: return kNotSameDevice;
        case EINVAL: return kInvalidFunction;
        // The caller picks this by what it was doing, so an unlisted errno becomes kReadFault in a
        // read and kWriteFault in a write.
        default: return other;
    }
}

std::uint16_t Injected() {
    auto& s = State();
    // With a countdown of 3, two calls take it to 2 and 1 and pass, the third takes it to 0 and
    // fails, and later calls stop at the first test.
    if (s.inject_countdown == 0 || --s.inject_countdown > 0) return kOk;
    return Fail(s.inject_error);
}

std::uint16_t DriveNotReady(std::uint8_t drive) {
    // DriveReady is given the number one higher than the one CriticalError carries. The test runs
    // again after each retry, so a handler that keeps answering kRetry keeps the call here.
    while (!DriveReady(static_cast<std::uint8_t>(drive + 1))) {
        const CriticalError error{drive, 2, kDriveNotReady};
        const CriticalAction action = Handler() ? Handler()(error) : CriticalAction::kFail;
        if (action == CriticalAction::kRetry) continue;
        // Abort ends the program as DOS does; Ignore cannot complete a call on a missing
        // directory, so it fails like Fail.
        if (action == CriticalAction::kAbort) rt::Halt(255);
        return Fail(kDriveNotReady);
    }
    return kOk;
}

// The critical-error handler stays installed.
void ResetErrors() { State() = ErrorState{}; }

}  // namespace detail

ExtendedError GetExtendedError() { return State().last; }

CriticalHandler SetCriticalErrorHandler(CriticalHandler handler) {
    // The previous handler goes back to the caller, who can install it again later.
    return std::exchange(Handler(), std::move(handler));
}

void InjectFailure(int nth_call, std::uint16_t error) {
    // Zero or a negative number cancels an injection still pending.
    State().inject_countdown = nth_call > 0 ? nth_call : 0;
    State().inject_error = error;
}

}  // namespace ormb::dos
