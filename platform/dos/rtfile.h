// The run-time library's files over the DOS handles: typed files of a fixed record size and
// text files with CR LF lines. Errors are kept, as the run-time keeps them with I/O checking
// off, until IOResult reads them; while one is pending every further file operation is skipped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"

namespace ormb::dos {

// The open mode Reset gives typed files (access and sharing, as for Open).
inline std::uint8_t FileMode = 2;

// Run-time I/O error codes beyond the DOS ones.
namespace ioerr {
constexpr std::uint16_t kReadPastEnd = 100;
constexpr std::uint16_t kDiskWrite = 101;
constexpr std::uint16_t kNotAssigned = 102;
constexpr std::uint16_t kNotOpen = 103;
constexpr std::uint16_t kNotOpenForInput = 104;
constexpr std::uint16_t kNotOpenForOutput = 105;
constexpr std::uint16_t kDriveNotReady = 152;  // critical errors give 150 + their code
}  // namespace ioerr

// The pending I/O error, 0 for none; reading it clears it.
std::uint16_t IOResult();
// Sets the pending I/O error, as code that feeds a failed DOS call into the retry rules does.
void SetIOResult(std::uint16_t code);

// What every run-time file has: its name and its handle while open. Closed when destroyed.
class FileVar {
public:
    FileVar() = default;
    virtual ~FileVar();
    FileVar(const FileVar&) = delete;
    FileVar& operator=(const FileVar&) = delete;

    void Assign(std::string_view name);
    virtual void Close();
    bool IsOpen() const { return handle_ != kNoHandle; }
    Handle handle() const { return handle_; }  // for region locks and the like

protected:
    // Each operation starts with Ready: false (and nothing done) while an error is pending or,
    // with `need_open`, when the file is not open.
    bool Ready(bool need_open) const;
    // Keeps a DOS error as the pending I/O error; true when there was none.
    static bool Check(std::uint16_t dos_error);
    static void Raise(std::uint16_t io_error);
    // Opens (or, with `create`, creates) the assigned name, closing a previous open first.
    bool OpenAs(bool create, std::uint8_t open_mode);

    std::string name_;
    bool assigned_ = false;
    Handle handle_ = kNoHandle;
};

// A typed file: records of a fixed size, positions and sizes counted in records.
class RecordFile : public FileVar {
public:
    explicit RecordFile(std::uint16_t record_size) : record_size_(record_size) {}

    void Reset();    // opens with FileMode
    void Rewrite();  // creates or empties, read/write
    void Seek(std::int32_t record);
    std::int32_t FilePos();
    std::int32_t FileSize();
    bool Eof();
    // Reads `count` records; fewer than that is error 100.
    void Read(void* records, std::uint16_t count = 1);
    // Reads at most `count` records and answers how many came; the end is no error.
    std::uint16_t ReadSome(void* records, std::uint16_t count);
    // Writes `count` records; fewer written (a full disk) is error 101.
    void Write(const void* records, std::uint16_t count = 1);
    void Truncate();  // cuts the file at the current record

private:
    std::uint32_t Position();

    std::uint16_t record_size_;
};

// A text file: lines end in CR LF when written; LF or CR LF end them when read, and ^Z ends
// the text.
class TextFile : public FileVar {
public:
    void Reset();    // for reading
    void Rewrite();  // creates or empties, for writing
    void Append();   // for writing at the end, a trailing ^Z dropped
    std::string ReadLn();
    bool Eof();
    void Write(std::string_view text);
    void WriteLn(std::string_view text = {});
    void Close() override;  // writes what is buffered first
    ~TextFile() override;

private:
    enum class Direction : std::uint8_t { kInput, kOutput };
    bool ReadyFor(Direction direction);
    void Opened(Direction direction);
    bool Fill();  // false at the end of the data
    void Flush();

    Direction direction_ = Direction::kInput;
    std::vector<char> buffer_;
    std::size_t next_ = 0;  // read position in buffer_
    bool ended_ = false;    // ^Z met
};

}  // namespace ormb::dos
