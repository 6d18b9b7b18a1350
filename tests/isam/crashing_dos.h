// A DOS entry that kills its process at the nth write point from its installation (a write,
// a cut, which is a write of 0 bytes, or a commit); with `torn` the fatal write puts only its
// first half on disk.
#pragma once

#include <signal.h>

#include "isam/dos_file.h"

namespace ormb::isam::testing {

class CrashingDos : public DosEntry {
public:
    int crash_at = 0;  // 0: never
    bool torn = false;
    int points = 0;    // write points met so far

    std::uint16_t WriteAt(dos::Handle handle, std::uint32_t offset, const void* buffer,
                          std::uint32_t count, std::uint32_t& done) override {
        if (Point() && torn && count > 1) DosEntry::WriteAt(handle, offset, buffer, count / 2, done);
        if (points == crash_at) ::raise(SIGKILL);
        return DosEntry::WriteAt(handle, offset, buffer, count, done);
    }
    std::uint16_t Commit(dos::Handle handle) override {
        if (Point()) ::raise(SIGKILL);
        return DosEntry::Commit(handle);
    }

private:
    bool Point() { return ++points == crash_at; }
};

}  // namespace ormb::isam::testing
