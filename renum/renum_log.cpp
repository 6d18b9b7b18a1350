/*
 * Stamps each message with the clock's date and time and adds it to the log file, remembering that
 * something was logged even if the write fails.
 */
#include "renum/renum_log.h"

#include <cstdio>

#include "config/records/record_file.h"
#include "platform/clock/clock.h"
#include "platform/dos/rtfile.h"

namespace ormb::renum {
namespace {

constexpr const char* kLogName = "QXRENUM.LOG";

}  // namespace

std::string LogLine(std::string_view message) {
    const clock::DosDate date = clock::GetDate();
    const clock::DosTime time = clock::GetTime();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02u/%02u %02u:%02u - ", unsigned{date.month},
                  unsigned{date.day}, unsigned{time.hour}, unsigned{time.minute});
    return stamp + std::string(message);
}

void RenumLog::Write(std::string_view message) {
    logged_ = true;
    dos::TextFile file;
    file.Assign(kLogName);
    // Append needs an existing file, so the first line creates it with Rewrite.
    if (config::FileExists(kLogName)) {
        file.Append();
    } else {
        file.Rewrite();
    }
    file.WriteLn(LogLine(message));
    file.Close();
    // Reading the result clears a pending file error, which would otherwise carry over into later
    // file work.
    dos::IOResult();
}

}  // namespace ormb::renum
