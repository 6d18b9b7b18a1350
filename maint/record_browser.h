// A scrolling window over one index of an engine file block: one record a row of one or more
// lines in key order, within a range of keys, moving by row, by page, to the ends, to a given
// key and to a place picked on the scroll bars, and standing up to other nodes locking or
// changing the file meanwhile. It only reads.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "isam/isam.h"
#include "kit/command.h"
#include "kit/window.h"

namespace ormb::maint {

// The browser's command processor, with its own key table.
kit::CommandProcessor& BrowserCommands();
// Sets the browser's key table up.
void InitBrowserUnit();

namespace browser_option {
constexpr std::uint16_t kPageAtEdges = 0x0001;
constexpr std::uint16_t kPageArrows = 0x0002;
constexpr std::uint16_t kKeepHighlight = 0x0004;
constexpr std::uint16_t kReadLock = 0x0008;
constexpr std::uint16_t kSlider = 0x0010;
constexpr std::uint16_t kRefill = 0x0020;
constexpr std::uint16_t kDiscardKeys = 0x0040;
constexpr std::uint16_t kKeysOnly = 0x0100;
constexpr std::uint16_t kCentre = 0x0200;
constexpr std::uint16_t kEmptyAllowed = 0x0400;
constexpr std::uint16_t kDefaults = 0x001E;
// States in the high word.
constexpr std::uint16_t kEmpty = 0x0800;
constexpr std::uint16_t kLocked = 0x1000;
constexpr std::uint16_t kRedraw = 0x2000;
constexpr std::uint16_t kShared = 0x4000;
constexpr std::uint16_t kRunning = 0x8000;
constexpr std::uint16_t kProtected = 0xF000;
}  // namespace browser_option

namespace browser_error {
constexpr std::uint16_t kWindowTooLow = 6000;
constexpr std::uint16_t kNoIndex = 6001;
constexpr std::uint16_t kEngine = 6002;
constexpr std::uint16_t kNoRecords = 6003;
constexpr std::uint16_t kRecordGone = 26004;
constexpr std::uint16_t kRecordLocked = 26005;
constexpr std::uint16_t kFileLocked = 26006;
}  // namespace browser_error

constexpr std::int32_t kLockedReference = -1;
constexpr std::int32_t kMaxLongInt = 0x7FFFFFFF;

// One record row: its key, its reference (0 empty, -1 locked), the length of the record read
// and its text lines.
struct BrowserRow {
    std::string key;
    std::int32_t reference = 0;
    std::int32_t length = 0;
    std::vector<std::string> lines;
};

class RecordBrowser;

// Called with the current row's reference, the row and the browser.
using BrowserRowProc =
    std::function<void(std::int32_t reference, const BrowserRow& row, RecordBrowser& browser)>;

// What the owner may set on a browser; every function may stay empty.
struct BrowserSettings {
    std::uint16_t retry_count = 50;           // tries of a locked engine step, 30 ms apart
    std::uint8_t horizontal_step = 1;         // columns of Left and Right
    std::uint8_t vertical_step = 1;           // records of Up on the first row, Down on the last
    std::uint8_t mouse_horizontal_step = 10;  // columns of the horizontal scroll bar's arrows
    int help_index = 0;                       // topic of F1
    BrowserRowProc row_proc_a;                // on every pass of the command loop
    BrowserRowProc row_proc_b;                // for the commands 180 to 199
    // Keeps a key in every key walk; empty keeps every key.
    std::function<bool(std::int32_t reference, const std::string& key)> key_filter;
    // True forces a full redraw; asked before each command is read.
    std::function<bool()> refresh_check;
};

class RecordBrowser {
public:
    // `inner` is the window inside its frame; its first `header_lines` rows are the header's and
    // `screen_rows` below them the rows' (0: all the rest), each record taking `lines_per_record`
    // lines (0: one) of `line_width` columns (0: the window's width). The record buffer receives
    // the records read. A window lower than one record (6000) or a file block without an index
    // (6001) leaves the browser failed: InitError tells, and Process ends at once with command 5.
    RecordBrowser(kit::Rect inner, std::string title, isam::IsamFileBlock* block,
                  std::uint16_t key_number, std::span<std::byte> record, int header_lines,
                  int line_width, int screen_rows = 0, int lines_per_record = 0);
    virtual ~RecordBrowser() = default;
    RecordBrowser(const RecordBrowser&) = delete;
    RecordBrowser& operator=(const RecordBrowser&) = delete;

    std::uint16_t InitError() const { return init_error_; }
    BrowserSettings& Settings() { return settings_; }

    void BrowserOptionsOn(std::uint16_t low, std::uint16_t high = 0);
    void BrowserOptionsOff(std::uint16_t low, std::uint16_t high = 0);
    bool BrowserOptionsAre(std::uint16_t low, std::uint16_t high = 0) const;
    std::uint16_t BrowserKeyNumber() const { return key_number_; }
    void SetBrowserKeyNumber(std::uint16_t n);
    void SetBrowserRange(const std::string& low, const std::string& high);
    void SetBrowserPosition(std::string key, std::int32_t reference);
    // Reads the current record into the buffer: its length, 0 without a current record, -1
    // when it cannot be read or its row's key no longer leads to it.
    std::int32_t ReadBrowserRecord();
    // Reads the current record into the buffer; when there is none to read, the rows are marked
    // for filling and the reason shown: false.
    bool ReadSelectedRecord();
    std::int32_t CurrentReference() const { return reference_; }
    // The stored text of line `line` of row `row` (both from 1); empty outside the table.
    std::string GetRowLine(int row, int line) const;

    // Runs until a command leaves it; LastCommand and LastError tell why.
    int Process();
    int LastCommand() const { return last_command_; }
    // Row procedure B leaves a command here to have it carried out next.
    void SetLastCommand(int command) { last_command_ = command; }
    std::uint16_t LastError() const { return last_error_; }
    const std::string& LastErrorText() const { return last_error_text_; }

protected:
    // The whole text of line `line` (from 1) of a record; the row keeps at most 255 columns of
    // it, within the line width, from the first column of the slice the window lies in.
    virtual std::string BuildRowLine(int line, std::int32_t reference,
                                     std::span<const std::byte> record,
                                     const std::string& key) = 0;
    virtual bool AcceptKey(std::int32_t reference, const std::string& key);
    virtual void DrawHeader();
    virtual void SearchByChar(char typed);
    virtual void ScrollLeft();
    virtual void ScrollRight();
    // Fills the rows when they must be and draws them all.
    virtual void Redraw();
    void DrawBrowserRows();
    kit::Window& BrowserWindow() { return window_; }

private:
    template <class Step>
    void Retry(Step step);
    bool Next(std::int32_t& reference, std::string& key);
    bool Prev(std::int32_t& reference, std::string& key);
    bool Find(std::int32_t& reference, std::string& key, int direction);
    bool InRange(const std::string& key) const { return key >= low_ && key <= high_; }
    bool FullRange() const;
    void TakeReadLock();
    void ReleaseReadLock();
    void LoadRow(BrowserRow& row, std::int32_t reference, const std::string& key);
    std::string Stored(std::string text) const;
    void ClearRow(BrowserRow& row) const;
    void Fill(int wanted);
    int Filled() const;
    int Scroll(int count, bool forward);
    void MoveBy(bool forward, bool page);
    void MoveToRow(int row);
    void MoveToEnd(bool last);
    void TakeCurrent();
    BrowserRow& RowAt(int row) { return rows_[static_cast<std::size_t>(row - 1)]; }
    const BrowserRow& RowAt(int row) const { return rows_[static_cast<std::size_t>(row - 1)]; }
    int ScreenLine(int row, int line) const;
    void DrawRow(int row, bool current);
    int Widest() const;
    void SetColumn(int column);
    void ComputeSliderRange();
    void ComputeSliderPosition();
    void UpdateSliders(bool reference_changed);
    int NextCommand();
    int Dispatch(int command, bool& done);
    int MouseClick();
    int VerticalBarClick(int cell);
    void HorizontalBarClick(int cell);
    void CallRowProcA();
    int CallRowProcB(int command);
    void CheckCurrentRecord(bool& done);
    void BrowserError(std::uint16_t code, std::string text);
    bool Failed() const { return failed_; }
    bool Active() const { return window_.IsOpen(); }
    int Rows() const { return static_cast<int>(rows_.size()); }

    kit::Window window_;
    isam::IsamFileBlock* block_;
    std::uint16_t key_number_ = 1;
    std::span<std::byte> record_;
    int header_lines_;
    int screen_rows_ = 0;
    int lines_per_record_ = 1;
    int line_width_;
    std::uint16_t init_error_ = 0;
    BrowserSettings settings_;
    std::string low_, high_;
    std::string key_;
    std::int32_t reference_ = 0;
    std::vector<BrowserRow> rows_;
    int current_ = 1;
    int column_ = 0;
    int slice_start_ = 0;  // the first column that the stored lines hold
    std::uint16_t options_ = browser_option::kDefaults;
    std::uint16_t state_ = 0;
    bool read_locked_ = false;
    // Relative key positions on the vertical slider's scale: the range's first and last key
    // (the first is FFFFh while the range is to be found again) and the current key.
    std::uint16_t first_position_ = 0xFFFF;
    std::uint16_t last_position_ = 0;
    std::uint16_t current_position_ = 0;
    std::int32_t shown_reference_ = 0;
    int shown_column_ = 0;
    int last_command_ = 0;
    std::uint16_t last_error_ = 0;
    std::string last_error_text_;
    bool failed_ = false;
};

}  // namespace ormb::maint
