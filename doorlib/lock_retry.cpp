/*
 * Tells the caller of an engine call whether to repeat it because of a lock conflict, and shows a
 * notice meanwhile. DatabaseLockRetry counts the conflicts in LockRetryCount, which is shared by
 * all callers, waits, and answers. The first notice of a run saves the screen cells it will cover,
 * and RestoreNoticeRow puts them back when the run ends.
 */
#include "doorlib/lock_retry.h"

#include <array>
#include <random>

#include "doorlib/text_utils.h"
#include "isam/isam.h"
#include "platform/clock/clock.h"
#include "platform/video/video.h"

namespace ormb::doorlib {

std::uint16_t LockRetryCount = 0;
bool LockNoticeShown = false;

namespace {

constexpr std::uint16_t kMostLockRetries = 100;
constexpr int kNoticeRow = 1;
constexpr int kSavedFrom = 41;  // the notice's row is kept from this column to the end
constexpr int kNoticeColumn = 58;
constexpr std::uint8_t kNoticeAttribute = 0x70;
constexpr std::uint16_t kLockConflictClass = 2;

std::array<video::Cell, video::kColumns - kSavedFrom + 1> g_saved_cells;

std::mt19937& Random() {
    static std::mt19937 random{std::random_device{}()};
    return random;
}

void RestoreNoticeRow() {
    if (!LockNoticeShown) return;
    for (std::size_t i = 0; i < g_saved_cells.size(); ++i) {
        video::PutCell(kSavedFrom + static_cast<int>(i), kNoticeRow, g_saved_cells[i]);
    }
    LockNoticeShown = false;
    video::Flush();
}

void ShowNotice() {
    // Saved for the first notice of a run alone: a later save would take the notice's own text for
    // the screen's contents.
    if (!LockNoticeShown) {
        for (std::size_t i = 0; i < g_saved_cells.size(); ++i) {
            g_saved_cells[i] = video::GetCell(kSavedFrom + static_cast<int>(i), kNoticeRow);
        }
    }
    video::WriteText(kNoticeColumn, kNoticeRow,
                     "Database lock retry " + IntToStr(LockRetryCount, 3), kNoticeAttribute);
    LockNoticeShown = true;
    video::Flush();
}

}  // namespace

// The distribution includes both ends, hence n - 1; n must be at least 1.
int RandomBelow(int n) { return std::uniform_int_distribution<int>(0, n - 1)(Random()); }

bool DatabaseLockRetry(std::string_view, std::string_view) {
    if (isam::IsamOK || isam::IsamErrorClass() != kLockConflictClass) {
        LockRetryCount = 0;
        RestoreNoticeRow();
        return true;
    }
    ++LockRetryCount;
    ShowNotice();
    clock::SleepMilliseconds(static_cast<std::uint32_t>(RandomBelow(400) + 300));
    // The 101st conflict in a row gives up. The answer is then true although the engine call
    // failed, so the caller must still look at the engine's result.
    if (LockRetryCount > kMostLockRetries) {
        LockRetryCount = 0;
        RestoreNoticeRow();
        return true;
    }
    return false;
}

}  // namespace ormb::doorlib
