#include "maint/record_browser.h"

#include <algorithm>

#include "kit/attr.h"
#include "maint/dialogs.h"
#include "platform/clock/clock.h"
#include "platform/video/video.h"

namespace ormb::maint {

using namespace browser_option;

namespace {

constexpr std::uint32_t kRetryPauseMs = 30;
constexpr std::uint16_t kSliderScale = 0x8000;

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
}

}  // namespace

kit::CommandProcessor& BrowserCommands() {
    return BrowserProcessor();
}

void InitBrowserUnit() {
    BrowserProcessor() = kit::CommandProcessor{};
    BindBrowserKeys(BrowserProcessor());
}

RecordBrowser::RecordBrowser(kit::Rect outer, std::string title, isam::IsamFileBlock* block,
                             std::uint16_t key_number, std::span<std::byte> record,
                             int header_lines, int line_width)
    : window_(DialogWindow(outer, std::move(title))),
      block_(block),
      record_(record),
      header_lines_(header_lines),
      line_width_(line_width),
      high_(isam::kMaxKeyLength, '\xFF') {
    rows_.resize(static_cast<std::size_t>(std::max(1, window_.Height() - header_lines)));
    if (isam::BTFileBlockIsShared(block_)) state_ |= kShared;
    SetBrowserKeyNumber(key_number);
}

void RecordBrowser::BrowserOptionsOn(std::uint16_t low, std::uint16_t high) {
    options_ |= low;
    state_ = static_cast<std::uint16_t>(state_ | (high & ~kProtected));
}

void RecordBrowser::BrowserOptionsOff(std::uint16_t low, std::uint16_t high) {
    options_ = static_cast<std::uint16_t>(options_ & ~low);
    state_ = static_cast<std::uint16_t>(state_ & ~(high & ~kProtected));
}

bool RecordBrowser::BrowserOptionsAre(std::uint16_t low, std::uint16_t high) const {
    return (options_ & low) == low && (state_ & high) == high;
}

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
    high_.resize(isam::kMaxKeyLength, '\xFF');
    key_ = low_;
    reference_ = 0;
    options_ |= kRefill;
}

template <class Step>
void RecordBrowser::Retry(Step step) {
    for (std::uint16_t attempt = 1;; ++attempt) {
        step();
        if (isam::IsamOK || isam::IsamErrorClass() != 2 || attempt >= retries_) return;
        clock::SleepMilliseconds(kRetryPauseMs);
    }
}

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

void RecordBrowser::TakeReadLock() {
    if ((options_ & kReadLock) == 0 || (state_ & kShared) == 0) return;
    Retry([&] { isam::BTReadLockFileBlock(block_); });
    read_locked_ = isam::IsamOK;
    isam::ClearIsamError();
}

void RecordBrowser::ReleaseReadLock() {
    if (!read_locked_) return;
    const bool ok = isam::IsamOK;
    const std::uint16_t error = isam::IsamError;
    Retry([&] { isam::BTUnlockFileBlock(block_); });
    read_locked_ = false;
    isam::IsamOK = ok;
    isam::IsamError = error;
}

void RecordBrowser::LoadRow(Row& row, std::int32_t reference, const std::string& key) {
    row.key = key;
    row.reference = reference;
    if ((options_ & kKeysOnly) == 0 && reference != kLockedReference) {
        Retry([&] { isam::BTGetRec(block_, reference, record_, false); });
        if (!isam::IsamOK) {
            if (isam::IsamErrorClass() != 2) {
                BrowserError(browser_error::kEngine, "Fatal error accessing data or index file");
                return;
            }
            row.reference = kLockedReference;
        }
    }
    std::string line = BuildRowLine(row.reference, record_, key);
    line.resize(
        std::min<std::size_t>(line.size(), static_cast<std::size_t>(std::min(line_width_, 255))));
    row.line = line;
}

int RecordBrowser::Filled() const {
    return static_cast<int>(
        std::count_if(rows_.begin(), rows_.end(), [](const Row& r) { return r.reference != 0; }));
}

void RecordBrowser::Fill(int wanted) {
    for (Row& row : rows_) row = Row{};
    state_ = static_cast<std::uint16_t>(state_ & ~(kEmpty | kLocked));
    options_ = static_cast<std::uint16_t>(options_ & ~kRefill);
    wanted = std::clamp(wanted, 1, Rows());
    TakeReadLock();
    std::int32_t reference = reference_;
    std::string key = key_;
    bool found = Find(reference, key, 1);
    if (found && key > high_) {
        reference = reference_;
        key = key_;
        found = Find(reference, key, -1);
    } else if (!found && isam::IsamErrorClass() == 2) {
        state_ |= kLocked;
        rows_[0].key = key_;
        rows_[0].reference = kLockedReference;
        rows_[0].line = BuildRowLine(kLockedReference, record_, key_);
        current_ = 1;
        BrowserError(browser_error::kFileLocked, "File is locked");
        return;
    } else if (!found && isam::IsamErrorClass() == 1) {
        reference = reference_;
        key = key_;
        found =
            isam::IsamError == isam::kErrNextNone ? Find(reference, key, -1) : Next(reference, key);
    } else if (!found) {
        BrowserError(browser_error::kEngine, "Fatal error accessing data or index file");
        return;
    }
    if (found && InRange(key)) {
        const std::string found_key = key;
        const std::int32_t found_reference = reference;
        LoadRow(rows_[static_cast<std::size_t>(wanted - 1)], reference, key);
        int first = wanted;
        while (first > 1 && Prev(reference, key))
            LoadRow(rows_[static_cast<std::size_t>(--first - 1)], reference, key);
        if (first > 1) {
            std::rotate(rows_.begin(), rows_.begin() + (first - 1), rows_.end());
            wanted -= first - 1;
        }
        key = found_key;
        reference = found_reference;
        int last = wanted;
        if (Find(reference, key, 0)) {
            while (last < Rows() && Next(reference, key))
                LoadRow(rows_[static_cast<std::size_t>(last++)], reference, key);
        }
        current_ = std::min(wanted, Filled());
    }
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
        TakeCurrent();
    }
    ReleaseReadLock();
    state_ |= kRedraw;
}

int RecordBrowser::Scroll(int count, bool forward) {
    const int filled = Filled();
    if (filled == 0) return 0;
    TakeReadLock();
    const Row& edge = rows_[static_cast<std::size_t>(forward ? filled - 1 : 0)];
    std::string key = edge.key;
    std::int32_t reference = edge.reference;
    int scrolled = 0;
    if (Find(reference, key, 0)) {
        while (scrolled < count && (forward ? Next(reference, key) : Prev(reference, key))) {
            if (forward) {
                if (Filled() == Rows()) std::rotate(rows_.begin(), rows_.begin() + 1, rows_.end());
                LoadRow(rows_[static_cast<std::size_t>(Filled() == Rows() ? Rows() - 1 : Filled())],
                        reference, key);
            } else {
                std::rotate(rows_.rbegin(), rows_.rbegin() + 1, rows_.rend());
                LoadRow(rows_[0], reference, key);
            }
            ++scrolled;
        }
    }
    if (!isam::IsamOK && isam::IsamErrorClass() == 2) {
        BrowserError(browser_error::kFileLocked, "File is locked");
    } else if (!isam::IsamOK && isam::IsamErrorClass() > 2) {
        BrowserError(browser_error::kEngine, "Fatal error accessing data or index file");
    }
    if (!isam::IsamOK && (options_ & kDiscardKeys) != 0) kbd::DiscardKeys();
    isam::ClearIsamError();
    ReleaseReadLock();
    if (scrolled > 0) state_ |= kRedraw;
    return scrolled;
}

void RecordBrowser::MoveBy(bool forward, bool page) {
    const int filled = Filled();
    if (!page && (forward ? current_ < filled : current_ > 1)) {
        MoveToRow(current_ + (forward ? 1 : -1));
        return;
    }
    const int step =
        page || (options_ & kPageAtEdges) != 0 ? std::max(1, Rows() - (page ? 1 : 0)) : 1;
    const int scrolled = Scroll(step, forward);
    if (page) {
        current_ = scrolled > 0 ? std::min(current_, Filled()) : forward ? Filled() : 1;
    } else if (scrolled > 0) {
        current_ = forward ? Filled() - scrolled + 1 : scrolled;
    }
    current_ = std::clamp(current_, 1, std::max(1, Filled()));
    TakeCurrent();
}

void RecordBrowser::TakeCurrent() {
    const Row& row = rows_[static_cast<std::size_t>(current_ - 1)];
    if (row.reference == 0) return;
    key_ = row.key;
    reference_ = row.reference;
}

void RecordBrowser::MoveToRow(int row) {
    row = std::clamp(row, 1, std::max(1, Filled()));
    if (row != current_ && Active()) {
        DrawRow(current_, false);
        DrawRow(row, true);
        current_ = row;
        DrawHeader();
    }
    current_ = row;
    TakeCurrent();
}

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
        const Row& r = rows_[static_cast<std::size_t>(row - 1)];
        if (r.reference != 0 && r.key == key && r.reference == reference) {
            MoveToRow(row);
            return;
        }
    }
    if (reference != reference_) {
        if ((options_ & kCentre) != 0) {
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

std::int32_t RecordBrowser::ReadBrowserRecord() {
    if (reference_ == 0 || (state_ & kEmpty) != 0) return 0;
    Retry([&] { isam::BTGetRec(block_, reference_, record_, false); });
    if (!isam::IsamOK) return -1;
    return isam::BTRecordLength(block_);
}

bool RecordBrowser::AcceptKey(std::int32_t, const std::string&) {
    return true;
}

void RecordBrowser::DrawHeader() {}

void RecordBrowser::SearchByChar(char) {}

void RecordBrowser::Redraw() {
    DrawBrowserRows();
}

void RecordBrowser::DrawRow(int row, bool current) {
    const kit::ColourSet& c = window_.Colours();
    const Row& r = rows_[static_cast<std::size_t>(row - 1)];
    std::string text = r.reference == 0 || static_cast<std::size_t>(column_) >= r.line.size()
                           ? std::string()
                           : r.line.substr(static_cast<std::size_t>(column_));
    text.resize(static_cast<std::size_t>(window_.Width()), ' ');
    window_.Write(1, header_lines_ + row, text, kit::Attr(current ? c.selected : c.body));
}

void RecordBrowser::DrawSlider() {
    if ((options_ & kSlider) == 0) return;
    std::uint16_t position = 0;
    const bool full = low_.empty() && high_ == std::string(isam::kMaxKeyLength, '\xFF');
    if (full && Filled() > 0) {
        isam::BTGetRelPosOfKey(block_, key_number_, position, kSliderScale, key_, reference_);
        if (!isam::IsamOK) position = 0;
        isam::ClearIsamError();
    }
    window_.DrawScrollBar(position, kSliderScale);
}

void RecordBrowser::DrawBrowserRows() {
    if ((options_ & kRefill) != 0 || (state_ & kLocked) != 0) Fill(current_);
    const bool highlight = (options_ & kKeepHighlight) != 0 || (state_ & kRunning) != 0;
    for (int row = 1; row <= Rows(); ++row) DrawRow(row, highlight && row == current_);
    DrawSlider();
    DrawHeader();
    state_ = static_cast<std::uint16_t>(state_ & ~kRedraw);
}

void RecordBrowser::BrowserError(std::uint16_t code, std::string text) {
    ReleaseReadLock();
    last_error_ = code;
    last_error_text_ = std::move(text);
}

void RecordBrowser::CheckCurrentRecord(bool& done) {
    if ((state_ & kEmpty) != 0) {
        done = true;
        return;
    }
    // A record deleted meanwhile may still read, so its key is looked for first.
    std::int32_t reference = reference_;
    std::string key = key_;
    if (Find(reference, key, 0) && ReadBrowserRecord() > 0) {
        done = true;
        return;
    }
    const bool locked = isam::IsamErrorClass() == 2;
    isam::ClearIsamError();
    MessageBox(locked ? "Lock error while reading selected record"
                      : "Selected record no longer exists");
    last_error_ = locked ? browser_error::kRecordLocked : browser_error::kRecordGone;
    options_ |= kRefill;
}

int RecordBrowser::Process() {
    namespace c = kit::cmd;
    last_command_ = c::kError;
    last_error_ = 0;
    window_.Open();
    state_ |= kRunning;
    std::uint8_t flag = 0;
    isam::BTGetKeyFlag(block_, key_number_, flag);
    const bool set_flag = isam::IsamOK && flag == 0;
    if (set_flag) isam::BTSetKeyFlag(block_, key_number_, 1);
    state_ |= kRedraw;
    kit::CommandProcessor& commands = BrowserCommands();
    for (bool done = false; !done;) {
        last_error_ = 0;
        if ((options_ & kRefill) != 0 || (state_ & (kRedraw | kLocked)) != 0) Redraw();
        if (last_error_ == browser_error::kEngine || last_error_ == browser_error::kNoRecords) {
            last_command_ = c::kError;
            break;
        }
        if (last_error_ == browser_error::kFileLocked) MessageBox(last_error_text_);
        const int command = commands.GetCommand();
        last_command_ = command;
        // While locked only leaving, the mouse, the horizontal moves, help and the owner's
        // commands get through.
        if ((state_ & kLocked) != 0 && command != c::kQuit && command != c::kMouseClick &&
            command != c::kLeft && command != c::kRight && command != c::kHome &&
            command != c::kEnd && command != c::kHelp && command < 180) {
            continue;
        }
        switch (command) {
            case c::kUp:
                MoveBy(false, false);
                break;
            case c::kDown:
                MoveBy(true, false);
                break;
            case c::kPageUp:
                MoveBy(false, true);
                break;
            case c::kPageDown:
                MoveBy(true, true);
                break;
            case c::kFirst:
            case c::kLast: {
                const std::uint16_t centre = options_ & kCentre;
                options_ = static_cast<std::uint16_t>(options_ & ~kCentre);
                if (command == c::kFirst) {
                    current_ = 1;
                    SetBrowserPosition(low_, 1);
                } else {
                    current_ = Rows();
                    SetBrowserPosition(high_, kMaxLongInt);
                }
                options_ |= centre;
                break;
            }
            case c::kLeft:
            case c::kRight:
            case c::kHome:
            case c::kEnd: {
                const int widest = std::max(0, line_width_ - window_.Width());
                const int wanted = command == c::kHome  ? 0
                                   : command == c::kEnd ? widest
                                                        : column_ + (command == c::kLeft ? -1 : 1);
                const int column = std::clamp(wanted, 0, widest);
                if (column != column_) {
                    column_ = column;
                    state_ |= kRedraw;
                }
                break;
            }
            case c::kChar:
                SearchByChar(static_cast<char>(commands.LastKey() & 0xFF));
                break;
            case c::kHelp:
                commands.Help(0);
                break;
            case c::kToggleMark:
                options_ |= kRefill;
                break;
            case c::kMouseClick: {
                const kit::Rect& inner = window_.Inner();
                const int row = kbd::MouseY() - inner.y1 + 1 - header_lines_;
                if (!inner.Contains(kbd::MouseX(), kbd::MouseY()) || row < 1 || row > Filled())
                    break;
                if (row != current_) {
                    MoveToRow(row);
                    break;
                }
                CheckCurrentRecord(done);
                if (done) last_command_ = c::kSelect;
                break;
            }
            case c::kSelect:
                CheckCurrentRecord(done);
                break;
            default:
                done = true;
                break;
        }
    }
    state_ = static_cast<std::uint16_t>(state_ & ~kRunning);
    if ((options_ & kKeepHighlight) == 0 && Filled() > 0) DrawRow(current_, false);
    if (set_flag) isam::BTSetKeyFlag(block_, key_number_, 0);
    return last_command_;
}

}  // namespace ormb::maint
