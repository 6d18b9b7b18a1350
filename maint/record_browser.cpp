/*
 * Shows the records of an indexed file as rows of a window and runs the key and mouse loop over
 * them. Process draws what is out of date, waits for a command and passes it to Dispatch, whose
 * moves change the current row or ask for a refill or redraw through kRefill and kRedraw. The
 * place in the file is the pair key_ and reference_; Fill reads the rows outwards from it and
 * TakeCurrent sets it back from the row shown. Index calls leave their outcome in IsamOK and
 * IsamError, so a result must be looked at before the next call or ClearIsamError.
 */
#include "maint/record_browser.h"

#include <algorithm>

#include "kit/attr.h"
#include "maint/dialogs.h"
#include "platform/clock/clock.h"

namespace ormb::maint {

using namespace browser_option;

namespace {

// The wait between two attempts in Retry: a retry_count of 10 means at most nine pauses, 270 ms in
// all, besides the calls themselves.
constexpr std::uint32_t kRetryPauseMs = 30;
constexpr std::uint16_t kSliderScale = 0x8000;
// Lies above kSliderScale, so it cannot be mistaken for a position on the slider; it makes the
// next drawing or bar click work out the range again.
constexpr std::uint16_t kUnknownPosition = 0xFFFF;
constexpr int kStoredColumns = 255;  // of a line, from the slice's first column
constexpr int kFirstRowProcCommand = 180;
constexpr int kLastRowProcCommand = 199;
constexpr int kRedrawCommand = kit::cmd::kToggleMark;  // "+": fill and draw again
const char* const kEngineErrorText = "Fatal error accessing data or index file";

// While the file is locked only leaving, the mouse, the horizontal moves, help and the owner's
// commands get through.
bool PassesWhileLocked(int command) {
    namespace c = kit::cmd;
    // The last test has no upper limit: commands above kLastRowProcCommand pass as well and end
    // the loop in Dispatch.
    return command == c::kQuit || command == c::kMouseClick || command == c::kLeft ||
           command == c::kRight || command == c::kHome || command == c::kEnd ||
           command == c::kHelp || command >= kFirstRowProcCommand;
}

// The value of a cell on a scroll bar's track of `track` + 1 cells for values 0 to `span`: the
// smallest value that the bar shows on that cell.
int TrackValue(int cell, int track, int span) {
    // Divides rounding up: cell 5 of a track of 22 with span 100 gives (500 + 21) / 22 = 23, as
    // 22.7 is the exact value. A track of zero or less gives 0 instead of a division by zero.
    return track > 0 ? (cell * span + track - 1) / track : 0;
}

// Made at first use and without bindings until InitBrowserUnit has run.
kit::CommandProcessor& BrowserProcessor() {
    static kit::CommandProcessor processor;
    return processor;
}

void BindBrowserKeys(kit::CommandProcessor& p) {
    using namespace kbd::keys;
    namespace c = kit::cmd;
    struct Binding {
        kbd::KeyCode key;
        int command;
    };
    constexpr Binding kKeys[] = {{kEsc, c::kQuit},
                                 {kEnter, c::kSelect},
                                 {kUp, c::kUp},
                                 {0x1205, c::kUp},
                                 {0x1117, c::kUp},
                                 {kDown, c::kDown},
                                 {0x2D18, c::kDown},
                                 {0x2C1A, c::kDown},
                                 {kPgUp, c::kPageUp},
                                 {0x1312, c::kPageUp},
                                 {kPgDn, c::kPageDown},
                                 {0x2E03, c::kPageDown},
                                 {kLeft, c::kLeft},
                                 {0x1F13, c::kLeft},
                                 {kRight, c::kRight},
                                 {0x2004, c::kRight},
                                 {kHome, c::kHome},
                                 {kEnd, c::kEnd},
                                 {kCtrlPgUp, c::kFirst},
                                 {kCtrlPgDn, c::kLast},
                                 {kF1, c::kHelp},
                                 {0x0D2B, c::kToggleMark},
                                 {kMouseLeft, c::kMouseClick},
                                 {kMouseRight, c::kQuit},
                                 {kMouseCentre, c::kHelp}};
    for (const Binding& b : kKeys) p.Bind(kit::KitKeyOf(b.key), b.command);
    constexpr kbd::KeyCode kCtrlQ = 0x1011;
    // The second key of a Ctrl-Q pair extends its plain meaning: the codes for left, right, page
    // up and page down become start of line, end of line, first and last record.
    constexpr Binding kAfterCtrlQ[] = {
        {0x1F13, c::kHome}, {0x2004, c::kEnd}, {0x1312, c::kFirst}, {0x2E03, c::kLast}};
    for (const Binding& b : kAfterCtrlQ) p.Bind(kit::KitKeyOf(kCtrlQ), kit::KitKeyOf(b.key), b.command);
}

}  // namespace

kit::CommandProcessor& BrowserCommands() {
    return BrowserProcessor();
}

// The assignment throws away all earlier bindings, so keys added from outside have to be bound
// again after this call.
void InitBrowserUnit() {
    BrowserProcessor() = kit::CommandProcessor{};
    BindBrowserKeys(BrowserProcessor());
}

// On a failed check the constructor stops with init_error_ set and no rows made; Process then
// returns kError without opening the window. The browser keeps the block pointer and a view of the
// caller's record buffer, so both must outlive it.
RecordBrowser::RecordBrowser(kit::Rect inner, std::string title, isam::IsamFileBlock* block,
                             std::uint16_t key_number, std::span<std::byte> record,
                             int header_lines, int line_width, int screen_rows,
                             int lines_per_record)
    : window_(DialogWindow(inner, std::move(title))),
      block_(block),
      record_(record),
      header_lines_(header_lines),
      lines_per_record_(lines_per_record > 0 ? lines_per_record : 1),
      line_width_(line_width > 0 ? line_width : window_.Width()),
      high_(isam::kMaxKeyLength, '\xFF') {
    const int room = window_.Height() - header_lines_;
    screen_rows_ = screen_rows > 0 ? std::min(screen_rows, room) : room;
    // Asking for the length of key 1 is the test for an index. A failing question leaves an error
    // behind, which is cleared so that later code does not take it for its own.
    const bool indexed = isam::BTKeyLength(block_, 1) != 0;
    isam::ClearIsamError();
    if (!indexed) {
        init_error_ = browser_error::kNoIndex;
        return;
    }
    if (screen_rows_ < lines_per_record_) {
        init_error_ = browser_error::kWindowTooLow;
        return;
    }
    // Only whole records get a row: 20 lines at 3 lines a record make 6 rows, and DrawBrowserRows
    // blanks the 2 lines left over.
    rows_.resize(static_cast<std::size_t>(screen_rows_ / lines_per_record_));
    for (BrowserRow& row : rows_) row.lines.resize(static_cast<std::size_t>(lines_per_record_));
    if (isam::BTFileBlockIsShared(block_)) state_ |= kShared;
    SetBrowserKeyNumber(key_number);
}

void RecordBrowser::BrowserOptionsOn(std::uint16_t low, std::uint16_t high) {
    options_ |= low;
    // The kProtected bits belong to the browser's own state and are masked out, here and in
    // BrowserOptionsOff, so callers cannot change them.
    state_ = static_cast<std::uint16_t>(state_ | (high & ~kProtected));
}

void RecordBrowser::BrowserOptionsOff(std::uint16_t low, std::uint16_t high) {
    options_ = static_cast<std::uint16_t>(options_ & ~low);
    state_ = static_cast<std::uint16_t>(state_ & ~(high & ~kProtected));
}

// True when all the given bits are set; a zero mask is met by any state.
bool RecordBrowser::BrowserOptionsAre(std::uint16_t low, std::uint16_t high) const {
    return (options_ & low) == low && (state_ & high) == high;
}

// Does nothing while Process runs or when the file has no such key. Otherwise the range opens to
// the whole index, so a narrower range must be set after the key number.
void RecordBrowser::SetBrowserKeyNumber(std::uint16_t n) {
    if ((state_ & kRunning) != 0 || n < 1) return;
    const bool valid = isam::BTKeyLength(block_, n) != 0;
    isam::ClearIsamError();
    if (!valid) return;
    key_number_ = n;
    SetBrowserRange("", std::string(isam::kMaxKeyLength, '\xFF'));
}

void RecordBrowser::SetBrowserRange(const std::string& low, const std::string& high) {
    if ((state_ & kRunning) != 0 || high < low) return;
    low_ = low;
    high_ = high;
    // Padding makes the upper bound take in longer keys that begin with it: "SMITHSON" sorts after
    // "SMITH" but before "SMITH" followed by \xFF bytes, as strings compare their bytes unsigned.
    high_.resize(isam::kMaxKeyLength, '\xFF');
    key_ = low_;
    reference_ = 0;
    first_position_ = kUnknownPosition;
    options_ |= kRefill;
}

bool RecordBrowser::FullRange() const {
    return low_.empty() && high_ == std::string(isam::kMaxKeyLength, '\xFF');
}

// Repeats a step only for class 2 errors, which the browser treats as locks; success or another
// error returns at once. The last outcome stays in IsamOK and IsamError. A retry_count of 0 or 1
// still makes one attempt.
template <class Step>
void RecordBrowser::Retry(Step step) {
    for (std::uint16_t attempt = 1;; ++attempt) {
        step();
        if (isam::IsamOK || isam::IsamErrorClass() != 2 || attempt >= settings_.retry_count)
            return;
        clock::SleepMilliseconds(kRetryPauseMs);
    }
}

// Steps over keys that the filter refuses. A key beyond high_ is reported as kErrNextNone, so
// callers see the end of the range and the end of the index alike. `reference` and `key` may have
// moved even on failure, which is why Fill keeps copies. The filter is asked before the range is
// tested and can therefore be given keys outside it.
bool RecordBrowser::Next(std::int32_t& reference, std::string& key) {
    do {
        Retry([&] { isam::BTNextKey(block_, key_number_, reference, key); });
    } while (isam::IsamOK && !AcceptKey(reference, key));
    if (isam::IsamOK && key > high_) {
        isam::IsamOK = false;
        isam::IsamError = isam::kErrNextNone;
    }
    return isam::IsamOK;
}

bool RecordBrowser::Prev(std::int32_t& reference, std::string& key) {
    do {
        Retry([&] { isam::BTPrevKey(block_, key_number_, reference, key); });
    } while (isam::IsamOK && !AcceptKey(reference, key));
    if (isam::IsamOK && key < low_) {
        isam::IsamOK = false;
        isam::IsamError = isam::kErrPrevNone;
    }
    return isam::IsamOK;
}

// Direction 0 wants exactly this pair, 1 goes on to a later one and -1 to an earlier one if it has
// to. A direct hit is not checked against the range; callers that need this do it themselves.
bool RecordBrowser::Find(std::int32_t& reference, std::string& key, int direction) {
    Retry([&] { isam::BTFindKeyAndRef(block_, key_number_, reference, key, direction); });
    if (!isam::IsamOK || AcceptKey(reference, key)) return isam::IsamOK;
    if (direction == 0) {
        isam::IsamOK = false;
        isam::IsamError = isam::kErrNoKeyAndRef;
        return false;
    }
    return direction > 0 ? Next(reference, key) : Prev(reference, key);
}

// Locks only a shared file whose browser has kReadLock on. Failing to get the lock is no error: it
// is cleared and the reading goes on without one.
void RecordBrowser::TakeReadLock() {
    if ((options_ & kReadLock) == 0 || (state_ & kShared) == 0) return;
    Retry([&] { isam::BTReadLockFileBlock(block_); });
    read_locked_ = isam::IsamOK;
    isam::ClearIsamError();
}

void RecordBrowser::ReleaseReadLock() {
    if (!read_locked_) return;
    // The outcome of the reads done under the lock is carried over the unlock call, so callers can
    // still examine it. With no lock held the function does nothing, so a second release does no
    // harm.
    const bool ok = isam::IsamOK;
    const std::uint16_t error = isam::IsamError;
    Retry([&] { isam::BTUnlockFileBlock(block_); });
    read_locked_ = false;
    isam::IsamOK = ok;
    isam::IsamError = error;
}

std::string RecordBrowser::Stored(std::string text) const {
    // A line shorter than the slice's start gives an empty string; without the limit substr would
    // throw.
    const auto from = std::min(static_cast<std::size_t>(slice_start_), text.size());
    const auto room = static_cast<std::size_t>(std::min(line_width_ - slice_start_, kStoredColumns));
    return text.substr(from, room);
}

// Reference 0 marks the row as unused; the vector of lines keeps its size for the next load.
void RecordBrowser::ClearRow(BrowserRow& row) const {
    row.key.clear();
    row.reference = 0;
    row.length = 0;
    for (std::string& line : row.lines) line.clear();
}

// `key` must not refer to the row's own key, because ClearRow empties that first. The records
// share one buffer, so the row keeps its finished text, and the buffer holds the last record read,
// not the current one.
void RecordBrowser::LoadRow(BrowserRow& row, std::int32_t reference, const std::string& key) {
    ClearRow(row);
    row.key = key;
    row.reference = reference;
    if ((options_ & kKeysOnly) == 0 && reference != kLockedReference) {
        Retry([&] { isam::BTGetRec(block_, reference, record_, false); });
        if (!isam::IsamOK) {
            if (isam::IsamErrorClass() != 2) {
                BrowserError(browser_error::kEngine, kEngineErrorText);
                return;
            }
            // A locked record keeps its row and key, with the marker in place of its reference, so
            // that BuildRowLine can tell.
            row.reference = kLockedReference;
        } else {
            row.length = isam::BTRecordLength(block_);
        }
    }
    for (int line = 1; line <= lines_per_record_; ++line) {
        row.lines[static_cast<std::size_t>(line - 1)] =
            Stored(BuildRowLine(line, row.reference, record_, key));
    }
}

// Used as the number of the last used row too, which holds because Fill and Scroll keep the used
// rows together from row 1.
int RecordBrowser::Filled() const {
    return static_cast<int>(std::count_if(rows_.begin(), rows_.end(),
                                          [](const BrowserRow& r) { return r.reference != 0; }));
}

// Puts the record at or nearest to key_ and reference_ on row `wanted`, reads backwards to fill
// the rows above it and then forwards for those below. If nothing follows the wanted place inside
// the range, the nearest record before it is taken.
void RecordBrowser::Fill(int wanted) {
    for (BrowserRow& row : rows_) ClearRow(row);
    state_ = static_cast<std::uint16_t>(state_ & ~(kEmpty | kLocked));
    options_ = static_cast<std::uint16_t>(options_ & ~kRefill);
    // Records may have come and gone: the slider's range is found again at the next drawing.
    first_position_ = kUnknownPosition;
    // Keeps a row number left over from an earlier state within the window.
    wanted = std::clamp(wanted, 1, Rows());
    TakeReadLock();
    std::int32_t reference = reference_;
    std::string key = key_;
    bool found = Find(reference, key, 1);
    if (found && key > high_) {
        // The first search has changed both variables, so the backward search starts again from
        // the saved place.
        reference = reference_;
        key = key_;
        found = Find(reference, key, -1);
    } else if (!found && isam::IsamErrorClass() == 2) {
        // One row stands for the locked file. As long as kLocked is set, Process redraws on each
        // pass and so tries the filling again after each command.
        state_ |= kLocked;
        LoadRow(RowAt(1), kLockedReference, key_);
        current_ = 1;
        BrowserError(browser_error::kFileLocked, "File is locked");
        return;
    } else if (!found && isam::IsamErrorClass() == 1) {
        reference = reference_;
        key = key_;
        // At the end of the index only an earlier key can help; for the other class 1 results the
        // search goes on forwards.
        found =
            isam::IsamError == isam::kErrNextNone ? Find(reference, key, -1) : Next(reference, key);
    } else if (!found) {
        BrowserError(browser_error::kEngine, kEngineErrorText);
        return;
    }
    // A backward search may have landed below low_, so the range is checked once more.
    if (found && InRange(key)) {
        const std::string found_key = key;
        const std::int32_t found_reference = reference;
        LoadRow(RowAt(wanted), reference, key);
        int first = wanted;
        while (first > 1 && Prev(reference, key)) LoadRow(RowAt(--first), reference, key);
        if (first > 1) {
            // Too few records above: with wanted 5 and two earlier records, rows 3 to 5 are
            // loaded. Rotating by 2 moves them to rows 1 to 3 and wanted becomes 3, so the rest is
            // filled from row 4.
            std::rotate(rows_.begin(), rows_.begin() + (first - 1), rows_.end());
            wanted -= first - 1;
        }
        key = found_key;
        reference = found_reference;
        int last = wanted;
        // Reading backwards has moved the place in the index. The exact search sets it on the
        // middle record again before Next goes forwards from there.
        if (Find(reference, key, 0)) {
            while (last < Rows() && Next(reference, key)) LoadRow(RowAt(++last), reference, key);
        }
        current_ = std::min(wanted, Filled());
    }
    // Running into either end of the range is normal here and must not look like an error later.
    isam::ClearIsamError();
    if (Filled() == 0) {
        current_ = 1;
        if ((options_ & kEmptyAllowed) != 0) {
            state_ |= kEmpty;
            key_ = low_;
            reference_ = 0;
        } else {
            BrowserError(browser_error::kNoRecords, "No records found in requested range");
        }
    } else {
        // The record asked for may not exist; the place now becomes that of the record really
        // shown.
        TakeCurrent();
    }
    ReleaseReadLock();
    state_ |= kRedraw;
}

// Reads up to `count` records beyond the first or last used row and returns how many came. It
// leaves current_ alone; MoveBy sets it from the result.
int RecordBrowser::Scroll(int count, bool forward) {
    const int filled = Filled();
    if (filled == 0) return 0;
    TakeReadLock();
    const BrowserRow& edge = RowAt(forward ? filled : 1);
    // Copied, because the rotations below move other rows into the place that `edge` refers to.
    std::string key = edge.key;
    std::int32_t reference = edge.reference;
    int scrolled = 0;
    if (Find(reference, key, 0)) {
        while (scrolled < count && (forward ? Next(reference, key) : Prev(reference, key))) {
            if (forward) {
                // In a full window the top row goes to the bottom and is overwritten there;
                // otherwise the new record takes the first unused row.
                if (Filled() == Rows()) std::rotate(rows_.begin(), rows_.begin() + 1, rows_.end());
                LoadRow(RowAt(Filled() == Rows() ? Rows() : Filled() + 1), reference, key);
            } else {
                // The bottom row comes to the top and is overwritten. If it was unused, the window
                // simply gains a row.
                std::rotate(rows_.rbegin(), rows_.rbegin() + 1, rows_.rend());
                LoadRow(RowAt(1), reference, key);
            }
            ++scrolled;
        }
    }
    // Nothing further at the first step: the rows are filled again around the current record,
    // so that changes made meanwhile show.
    if (scrolled == 0 && isam::IsamErrorClass() == 1) options_ |= kRefill;
    if (!isam::IsamOK && isam::IsamErrorClass() == 2) {
        BrowserError(browser_error::kFileLocked, "File is locked");
    } else if (!isam::IsamOK && isam::IsamErrorClass() > 2) {
        BrowserError(browser_error::kEngine, kEngineErrorText);
    }
    // Keys typed ahead are dropped when the scrolling stopped at an end or an error.
    if (!isam::IsamOK && (options_ & kDiscardKeys) != 0) kbd::DiscardKeys();
    isam::ClearIsamError();
    ReleaseReadLock();
    if (scrolled > 0) state_ |= kRedraw;
    return scrolled;
}

// A single step inside the window moves just the highlight; a step past the edge and a page scroll
// the rows.
void RecordBrowser::MoveBy(bool forward, bool page) {
    const int filled = Filled();
    if (!page && (forward ? current_ < filled : current_ > 1)) {
        MoveToRow(current_ + (forward ? 1 : -1));
        return;
    }
    // A page leaves one row of the old view in sight: 10 rows scroll by 9. The minimum of 1 keeps
    // a one-row window moving.
    const int step = page                                ? std::max(1, Rows() - 1)
                     : (options_ & kPageAtEdges) != 0 ? Rows()
                                                      : settings_.vertical_step;
    const int scrolled = Scroll(step, forward);
    if (page) {
        // A page keeps the highlight on its screen row, and goes to the outermost record once
        // nothing more scrolls.
        current_ = scrolled > 0 ? std::min(current_, Filled()) : forward ? Filled() : 1;
    } else if (scrolled > 0) {
        // Picks the new record next to the old edge: with 10 rows and 3 scrolled that is row 8
        // going forwards and row 3 going backwards.
        current_ = forward ? Filled() - scrolled + 1 : scrolled;
    }
    current_ = std::clamp(current_, 1, std::max(1, Filled()));
    TakeCurrent();
}

void RecordBrowser::TakeCurrent() {
    const BrowserRow& row = RowAt(current_);
    if (row.reference == 0) return;
    key_ = row.key;
    reference_ = row.reference;
}

void RecordBrowser::MoveToRow(int row) {
    row = std::clamp(row, 1, std::max(1, Filled()));
    // On an active window only the old and the new row are drawn again. current_ is set before
    // DrawHeader so that it sees the new row.
    if (row != current_ && Active()) {
        DrawRow(current_, false);
        DrawRow(row, true);
        current_ = row;
        DrawHeader();
    }
    current_ = row;
    TakeCurrent();
}

void RecordBrowser::MoveToEnd(bool last) {
    const std::uint16_t centre = options_ & kCentre;
    // Centring is switched off for the jump so that the end record lands at the window's edge.
    // Afterwards just that bit is put back, since the call may have changed other options.
    options_ = static_cast<std::uint16_t>(options_ & ~kCentre);
    if (last) {
        current_ = Rows();
        SetBrowserPosition(high_, kMaxLongInt);
    } else {
        current_ = 1;
        SetBrowserPosition(low_, 1);
    }
    options_ |= centre;
}

// A key outside the range is moved to the nearer bound. A record already on the screen only takes
// the highlight; otherwise the rows are filled again, at once on an active window or at the next
// drawing.
void RecordBrowser::SetBrowserPosition(std::string key, std::int32_t reference) {
    if (key < low_) {
        key = low_;
        reference = 1;
    } else if (key > high_) {
        key = high_;
        reference = kMaxLongInt;
    } else if (reference == 0) {
        reference = 1;
    }
    for (int row = 1; row <= Rows(); ++row) {
        const BrowserRow& r = RowAt(row);
        if (r.reference != 0 && r.key == key && r.reference == reference) {
            MoveToRow(row);
            return;
        }
    }
    if (reference != reference_) {
        if ((options_ & kCentre) != 0) {
            // Half way down: row 6 of 10. Without kCentre an earlier or equal key goes to the top
            // row and a later one to the bottom, as if scrolled there.
            current_ = std::min(Rows() / 2 + 1, Rows());
        } else {
            current_ = key <= key_ ? 1 : Rows();
        }
    }
    key_ = key;
    reference_ = reference;
    options_ |= kRefill;
    if (Active()) Redraw();
}

// Returns the record's length, 0 when there is no current record and -1 when it is gone or cannot
// be read. After -1 the error is left standing, and ReadSelectedRecord uses it to tell a lock from
// a deletion.
std::int32_t RecordBrowser::ReadBrowserRecord() {
    if (reference_ == 0 || (state_ & kEmpty) != 0) return 0;
    // A record deleted meanwhile may still read, or its place may hold another record by now:
    // the row's key must still lead to it.
    std::int32_t reference = reference_;
    std::string key = key_;
    if (!Find(reference, key, 0)) return -1;
    Retry([&] { isam::BTGetRec(block_, reference_, record_, false); });
    if (!isam::IsamOK) return -1;
    return isam::BTRecordLength(block_);
}

bool RecordBrowser::ReadSelectedRecord() {
    if (ReadBrowserRecord() > 0) return true;
    // Noted before the error is cleared, as the choice of message depends on it.
    const bool locked = isam::IsamErrorClass() == 2;
    isam::ClearIsamError();
    options_ |= kRefill;
    if (locked) {
        BrowserError(browser_error::kRecordLocked, "Lock error while reading selected record");
    } else {
        BrowserError(browser_error::kRecordGone, "Selected record no longer exists");
    }
    return false;
}

std::string RecordBrowser::GetRowLine(int row, int line) const {
    if (row < 1 || row > Rows() || line < 1 || line > lines_per_record_) return {};
    return RowAt(row).lines[static_cast<std::size_t>(line - 1)];
}

bool RecordBrowser::AcceptKey(std::int32_t reference, const std::string& key) {
    return !settings_.key_filter || settings_.key_filter(reference, key);
}

void RecordBrowser::DrawHeader() {}

void RecordBrowser::SearchByChar(char) {}

void RecordBrowser::ScrollLeft() {
    SetColumn(column_ - settings_.horizontal_step);
}

void RecordBrowser::ScrollRight() {
    SetColumn(column_ + settings_.horizontal_step);
}

void RecordBrowser::Redraw() {
    DrawBrowserRows();
}

// The furthest column the window can start at; 0 when the lines fit.
int RecordBrowser::Widest() const {
    return std::max(0, line_width_ - window_.Width());
}

void RecordBrowser::SetColumn(int column) {
    column = std::clamp(column, 0, Widest());
    if (column == column_) return;
    column_ = column;
    // The rows hold 255 columns of a wider line: a window leaving them needs another slice.
    if (line_width_ > kStoredColumns &&
        (column_ < slice_start_ || column_ + window_.Width() > slice_start_ + kStoredColumns)) {
        // With lines of 400 and a window of 78, column 180 would need columns up to 257. The slice
        // then starts at min(180, 400 - 255) = 145 and covers the line to its end; the refill cuts
        // the rows' text anew.
        slice_start_ = std::min(column_, line_width_ - kStoredColumns);
        options_ |= kRefill;
    }
    state_ |= kRedraw;
}

int RecordBrowser::ScreenLine(int row, int line) const {
    return header_lines_ + (row - 1) * lines_per_record_ + line;
}

void RecordBrowser::DrawRow(int row, bool current) {
    const kit::ColourSet& c = window_.Colours();
    const std::uint8_t attr = kit::Attr(current ? c.selected : c.body);
    const auto width = static_cast<std::size_t>(window_.Width());
    // The stored text begins at slice_start_, so the window's column is counted from there.
    const auto from = static_cast<std::size_t>(column_ - slice_start_);
    const BrowserRow& r = RowAt(row);
    for (int line = 1; line <= lines_per_record_; ++line) {
        const std::string& stored = r.lines[static_cast<std::size_t>(line - 1)];
        std::string text =
            r.reference == 0 || from >= stored.size() ? std::string() : stored.substr(from, width);
        // Padding wipes what an earlier, longer text left and carries the highlight across the
        // whole width.
        text.resize(width, ' ');
        window_.Write(1, ScreenLine(row, line), text, attr);
    }
}

// A full range takes the whole scale without reading. For a narrower one the positions of its
// first and last records are looked up; when that fails or finds nothing, both ends are equal.
void RecordBrowser::ComputeSliderRange() {
    first_position_ = 0;
    last_position_ = kSliderScale;
    if (FullRange()) return;
    last_position_ = 0;
    TakeReadLock();
    std::string key = low_;
    std::int32_t reference = 0;
    if (Find(reference, key, 1) && InRange(key)) {
        isam::BTGetRelPosOfKey(block_, key_number_, first_position_, kSliderScale, key, reference);
        key = high_;
        reference = kMaxLongInt;
        if (isam::IsamOK && Find(reference, key, -1)) {
            isam::BTGetRelPosOfKey(block_, key_number_, last_position_, kSliderScale, key,
                                   reference);
        }
    }
    if (!isam::IsamOK) first_position_ = last_position_ = 0;
    // The index may change between the two lookups. std::clamp in ComputeSliderPosition needs the
    // lower bound not to exceed the upper.
    last_position_ = std::max(first_position_, last_position_);
    isam::ClearIsamError();
    ReleaseReadLock();
}

void RecordBrowser::ComputeSliderPosition() {
    current_position_ = first_position_;
    if (Filled() == 0 || (state_ & kEmpty) != 0) return;
    TakeReadLock();
    std::uint16_t position = first_position_;
    isam::BTGetRelPosOfKey(block_, key_number_, position, kSliderScale, key_, reference_);
    if (isam::IsamOK) current_position_ = std::clamp(position, first_position_, last_position_);
    isam::ClearIsamError();
    ReleaseReadLock();
}

void RecordBrowser::UpdateSliders(bool reference_changed) {
    // Process compares these with the present values to see whether the bars need drawing.
    shown_reference_ = reference_;
    shown_column_ = column_;
    if ((options_ & kSlider) != 0) {
        if (first_position_ == kUnknownPosition) {
            ComputeSliderRange();
            reference_changed = true;
        }
        if (reference_changed) ComputeSliderPosition();
        // The bar counts from 1, so both numbers are one more than the distance from the range's
        // start.
        window_.DrawScrollBar(current_position_ - first_position_ + 1,
                              last_position_ - first_position_ + 1);
    } else {
        window_.DrawScrollBar(1, 1);
    }
    if (line_width_ > window_.Width()) window_.DrawHorizontalScrollBar(column_ + 1, Widest() + 1);
}

void RecordBrowser::DrawBrowserRows() {
    // Filling comes first, since it can change current_ and the rows that are drawn below.
    if ((options_ & kRefill) != 0 || (state_ & kLocked) != 0) Fill(current_);
    const bool highlight = (options_ & kKeepHighlight) != 0 || (state_ & kRunning) != 0;
    for (int row = 1; row <= Rows(); ++row) DrawRow(row, highlight && row == current_);
    for (int line = ScreenLine(Rows() + 1, 1); line <= window_.Height(); ++line)
        window_.ClearRow(line);
    UpdateSliders(true);
    DrawHeader();
    // Cleared last, because Fill sets the flag itself.
    state_ = static_cast<std::uint16_t>(state_ & ~kRedraw);
}

void RecordBrowser::BrowserError(std::uint16_t code, std::string text) {
    // The lock goes first: MessageBox may wait for the user, and the file should not stay locked
    // meanwhile. The test below relies on the order of the error codes, so a new code's value
    // decides whether it ends the loop.
    ReleaseReadLock();
    last_error_ = code;
    last_error_text_ = std::move(text);
    // Record and lock troubles are shown and the loop goes on; the others end it.
    if (code >= browser_error::kRecordGone) {
        MessageBox(last_error_text_);
    } else {
        failed_ = true;
    }
}

void RecordBrowser::CheckCurrentRecord(bool& done) {
    // Selecting ends the loop once the record is in the buffer, or at once in an empty browser; a
    // failed read keeps the loop going.
    done = (state_ & kEmpty) != 0 || ReadSelectedRecord();
}

void RecordBrowser::CallRowProcA() {
    if (!settings_.row_proc_a) return;
    // Cleared so that the check afterwards sees errors from the procedure alone. Class 1, nothing
    // found, is let pass.
    isam::ClearIsamError();
    const BrowserRow& row = RowAt(current_);
    settings_.row_proc_a(row.reference, row, *this);
    if (isam::IsamErrorClass() > 1) BrowserError(browser_error::kEngine, kEngineErrorText);
}

int RecordBrowser::CallRowProcB(int command) {
    if (!settings_.row_proc_b) return kit::cmd::kNone;
    const BrowserRow& row = RowAt(current_);
    settings_.row_proc_b(row.reference, row, *this);
    // A procedure that leaves another command in last_command_ has it carried out next; an
    // unchanged one would run the procedure again, so it becomes kNone.
    return last_command_ != command ? last_command_ : kit::cmd::kNone;
}

int RecordBrowser::VerticalBarClick(int cell) {
    namespace c = kit::cmd;
    const bool page = (options_ & kPageArrows) != 0;
    const int length = window_.Height();
    if (cell == 0) return page ? c::kPageUp : c::kUp;
    if (cell == length - 1) return page ? c::kPageDown : c::kDown;
    if (first_position_ == kUnknownPosition) ComputeSliderRange();
    const int span = last_position_ - first_position_;
    // Between the arrows lie the cells for values 0 to span. At height 20 and span 32768, cell 10
    // gives (9 * 32768 + 16) / 17 = 17348. The ends turn into the first and last commands instead
    // of a lookup.
    const int p = TrackValue(cell - 1, length - 3, span);
    if (p < 2) return c::kFirst;
    if (p >= span) return c::kLast;
    std::string key;
    std::int32_t reference = 0;
    TakeReadLock();
    isam::BTGetKeyAtRelPos(block_, key_number_, static_cast<std::uint16_t>(first_position_ + p),
                           kSliderScale, key, reference);
    const bool found = isam::IsamOK;
    isam::ClearIsamError();
    ReleaseReadLock();
    if (found) SetBrowserPosition(key, reference);
    return c::kNone;
}

void RecordBrowser::HorizontalBarClick(int cell) {
    const int length = window_.Width();
    if (cell == 0) {
        SetColumn(column_ - settings_.mouse_horizontal_step);
    } else if (cell == length - 1) {
        SetColumn(column_ + settings_.mouse_horizontal_step);
    } else {
        SetColumn(TrackValue(cell - 1, length - 3, Widest()));
    }
}

int RecordBrowser::MouseClick() {
    const kit::Rect& inner = window_.Inner();
    const kit::Rect& outer = window_.Outer();
    const int x = kbd::MouseX();
    const int y = kbd::MouseY();
    // A bar needs three cells: two arrows and a track. Clicks on the borders are dealt with before
    // those on the rows.
    if (x == outer.x2 && y >= inner.y1 && y <= inner.y2 && window_.Height() >= 3)
        return VerticalBarClick(y - inner.y1);
    if (line_width_ > window_.Width() && window_.Width() >= 3 && y == outer.y2 &&
        x >= inner.x1 && x <= inner.x2) {
        HorizontalBarClick(x - inner.x1);
        return kit::cmd::kNone;
    }
    const int line = y - inner.y1 + 1 - header_lines_;
    if (!inner.Contains(x, y) || line < 1) return kit::cmd::kNone;
    const int row = (line - 1) / lines_per_record_ + 1;
    if (row > Filled()) return kit::cmd::kNone;
    if (row != current_) {
        MoveToRow(row);
        return kit::cmd::kNone;
    }
    return kit::cmd::kSelect;  // a click on the current row
}

int RecordBrowser::NextCommand() {
    // Asked before each wait for a key. The check has to turn false again after the redraw, or no
    // key would be read.
    if (settings_.refresh_check && settings_.refresh_check()) return kRedrawCommand;
    return BrowserCommands().GetCommand();
}

// Returns a command to carry out next, or kNone when this one is finished. `done` ends the loop in
// Process, and last_command_ then tells the caller why.
int RecordBrowser::Dispatch(int command, bool& done) {
    namespace c = kit::cmd;
    last_command_ = command;
    if ((state_ & kLocked) != 0 && !PassesWhileLocked(command)) return c::kNone;
    switch (command) {
        case c::kUp:
        case c::kDown:
            MoveBy(command == c::kDown, false);
            break;
        case c::kPageUp:
        case c::kPageDown:
            MoveBy(command == c::kPageDown, true);
            break;
        case c::kFirst:
        case c::kLast:
            MoveToEnd(command == c::kLast);
            break;
        case c::kLeft:
            ScrollLeft();
            break;
        case c::kRight:
            ScrollRight();
            break;
        case c::kHome:
        case c::kEnd:
            SetColumn(command == c::kHome ? 0 : Widest());
            break;
        case c::kChar:
            SearchByChar(static_cast<char>(BrowserCommands().LastKey() & 0xFF));
            break;
        case c::kHelp:
            BrowserCommands().Help(settings_.help_index);
            break;
        case kRedrawCommand:
            options_ |= kRefill;
            break;
        case c::kMouseClick:
            return MouseClick();
        case c::kSelect:
            CheckCurrentRecord(done);
            break;
        default:
            if (command >= kFirstRowProcCommand && command <= kLastRowProcCommand)
                return CallRowProcB(command);
            // Quit and commands unknown here, such as add or delete, end the loop and are left for
            // the caller of Process to handle.
            done = true;
            break;
    }
    return c::kNone;
}

// Returns the command that ended the loop, or kError. The window is left open.
int RecordBrowser::Process() {
    namespace c = kit::cmd;
    last_command_ = c::kError;
    last_error_ = init_error_;
    last_error_text_.clear();
    failed_ = init_error_ != 0;
    if (failed_) return last_command_;
    window_.Open();
    // While kRunning is set, the key number and the range cannot be changed, not even by a row
    // procedure.
    state_ |= kRunning | kRedraw;
    first_position_ = kUnknownPosition;
    std::uint8_t flag = 0;
    isam::BTGetKeyFlag(block_, key_number_, flag);
    // The flag is raised only if it was 0, and just then lowered at the end, so a flag set by
    // someone else stays as it was.
    const bool set_flag = isam::IsamOK && flag == 0;
    if (set_flag) isam::BTSetKeyFlag(block_, key_number_, 1);
    for (bool done = false; !done && !Failed();) {
        if ((options_ & kRefill) != 0 || (state_ & (kRedraw | kLocked)) != 0) {
            Redraw();
        } else if (column_ != shown_column_ || reference_ != shown_reference_) {
            UpdateSliders(reference_ != shown_reference_);
        }
        if (!Failed()) CallRowProcA();
        if (Failed()) break;
        // A command that a row procedure or a click leaves is carried out at once.
        for (int command = NextCommand(); command != c::kNone && !done && !Failed();)
            command = Dispatch(command, done);
    }
    if (Failed()) last_command_ = c::kError;
    // Cleared before the last drawing, so that the highlight goes out unless kKeepHighlight is on.
    // If nothing else is out of date, drawing the current row alone is enough.
    state_ = static_cast<std::uint16_t>(state_ & ~kRunning);
    if (!Failed() && ((options_ & kRefill) != 0 || (state_ & kRedraw) != 0)) {
        Redraw();
    } else if ((options_ & kKeepHighlight) == 0 && Filled() > 0) {
        DrawRow(current_, false);
    }
    if (set_flag) isam::BTSetKeyFlag(block_, key_number_, 0);
    return last_command_;
}

}  // namespace ormb::maint
