// A scrolling window over one index of an engine file block: one record a row in key order,
// within a range of keys, moving by row, by page, to the ends and to a given key, and standing
// up to other nodes locking or changing the file meanwhile. It only reads.
#pragma once

#include <cstdint>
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
constexpr std::uint16_t kEngine = 6002;
constexpr std::uint16_t kNoRecords = 6003;
constexpr std::uint16_t kRecordGone = 26004;
constexpr std::uint16_t kRecordLocked = 26005;
constexpr std::uint16_t kFileLocked = 26006;
}  // namespace browser_error

constexpr std::int32_t kLockedReference = -1;
constexpr std::int32_t kMaxLongInt = 0x7FFFFFFF;

class RecordBrowser {
public:
    // `outer` holds the frame; the first `header_lines` rows inside are the header's. The
    // record buffer receives the records read.
    RecordBrowser(kit::Rect outer, std::string title, isam::IsamFileBlock* block,
                  std::uint16_t key_number, std::span<std::byte> record, int header_lines,
                  int line_width);
    virtual ~RecordBrowser() = default;
    RecordBrowser(const RecordBrowser&) = delete;
    RecordBrowser& operator=(const RecordBrowser&) = delete;

    void BrowserOptionsOn(std::uint16_t low, std::uint16_t high = 0);
    void BrowserOptionsOff(std::uint16_t low, std::uint16_t high = 0);
    bool BrowserOptionsAre(std::uint16_t low, std::uint16_t high = 0) const;
    std::uint16_t BrowserKeyNumber() const { return key_number_; }
    void SetBrowserKeyNumber(std::uint16_t n);
    void SetBrowserRange(const std::string& low, const std::string& high);
    void SetBrowserPosition(std::string key, std::int32_t reference);
    // Reads the current record into the buffer: its length, 0 without a current record, -1
    // when it cannot be read.
    std::int32_t ReadBrowserRecord();
    std::int32_t CurrentReference() const { return reference_; }

    // Runs until a command leaves it; LastCommand and LastError tell why.
    int Process();
    int LastCommand() const { return last_command_; }
    std::uint16_t LastError() const { return last_error_; }
    const std::string& LastErrorText() const { return last_error_text_; }

protected:
    virtual std::string BuildRowLine(std::int32_t reference, std::span<const std::byte> record,
                                     const std::string& key) = 0;
    virtual bool AcceptKey(std::int32_t reference, const std::string& key);
    virtual void DrawHeader();
    virtual void SearchByChar(char typed);
    // Fills the rows when they must be and draws them all.
    virtual void Redraw();
    void DrawBrowserRows();
    kit::Window& BrowserWindow() { return window_; }
    int HeaderLines() const { return header_lines_; }

private:
    struct Row {
        std::string key;
        std::int32_t reference = 0;  // 0 empty, -1 locked
        std::string line;
    };

    template <class Step>
    void Retry(Step step);
    bool Next(std::int32_t& reference, std::string& key);
    bool Prev(std::int32_t& reference, std::string& key);
    bool Find(std::int32_t& reference, std::string& key, int direction);
    bool InRange(const std::string& key) const { return key >= low_ && key <= high_; }
    void TakeReadLock();
    void ReleaseReadLock();
    void LoadRow(Row& row, std::int32_t reference, const std::string& key);
    void Fill(int wanted);
    int Filled() const;
    int Scroll(int count, bool forward);
    void MoveBy(bool forward, bool page);
    void MoveToRow(int row);
    void TakeCurrent();
    void DrawRow(int row, bool current);
    void DrawSlider();
    void CheckCurrentRecord(bool& done);
    void BrowserError(std::uint16_t code, std::string text);
    bool Active() const { return window_.IsOpen(); }
    int Rows() const { return static_cast<int>(rows_.size()); }

    kit::Window window_;
    isam::IsamFileBlock* block_;
    std::uint16_t key_number_ = 1;
    std::span<std::byte> record_;
    int header_lines_;
    int line_width_;
    std::string low_, high_;
    std::string key_;
    std::int32_t reference_ = 0;
    std::uint16_t retries_ = 50;
    std::vector<Row> rows_;
    int current_ = 1;
    int column_ = 0;
    std::uint16_t options_ = browser_option::kDefaults;
    std::uint16_t state_ = 0;
    bool read_locked_ = false;
    int last_command_ = 0;
    std::uint16_t last_error_ = 0;
    std::string last_error_text_;
};

}  // namespace ormb::maint
