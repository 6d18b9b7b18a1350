// The base of the door's file-transfer protocols: the port a transfer talks through, the send
// and receive files with an 8,192-byte buffer, the step-driven send and receive loops, the
// next-file search over a mask, what to do with a file that already exists, time estimates,
// octal numbers and file times in seconds since 1970, and the default callbacks. Outcomes
// travel in SerialStatus; errors go through the port's error report with 10000 added.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/rtfile.h"
#include "serial/com_port.h"
#include "serial/uart_driver.h"

namespace ormb::door {

// Protocol outcomes beyond the driver's and the DOS codes.
enum : std::uint16_t {
    kNoSendFile = 2,
    kNoBufferMemory = 8,
    kShortWrite = 101,
    kReceiveFileNotOpen = 103,
    kTransferCancelled = 9902,
    kMaskPathNotFound = 9905,
    kNoFileMatches = 9906,
    kNoFileMask = 9916,
    kStatusProcCleared = 9938,
    kExistingFileRenamed = 19910,
    kExistingFileKept = 19911,
};

// What a step answers.
constexpr std::uint8_t kStepGoOn = 0, kStepWaiting = 1, kStepDone = 2;

constexpr std::size_t kTransferBufferSize = 8192;
constexpr std::uint8_t PadChar = 0x1A;

class TransferProtocol {
public:
    using StatusProc = std::function<void(TransferProtocol&, bool starting, bool ending)>;
    using NextFileProc = std::function<bool(TransferProtocol&, std::string& name)>;
    using LogFileProc = std::function<void(TransferProtocol&, std::uint16_t)>;
    using AcceptFileFunc = std::function<bool(TransferProtocol&)>;
    using UserProc = std::function<void(TransferProtocol&)>;

    // InitTransferProtocol.
    TransferProtocol(serial::ComPort* port, std::uint16_t options);
    TransferProtocol(const TransferProtocol&) = delete;
    TransferProtocol& operator=(const TransferProtocol&) = delete;
    // Done: an owned port is disposed with the object.
    virtual ~TransferProtocol();

    virtual void PrepareTransmit();
    virtual std::uint8_t TransmitStep();
    virtual void Transmit();
    virtual void PrepareReceive();
    virtual std::uint8_t ReceiveStep();
    virtual void Receive();
    // Seconds to move `bytes` at the line speed with the block overhead and turnaround.
    virtual std::int32_t EstimateTime(std::int32_t bytes);
    // The protocol's running block check takes one byte; the base has none (run-time error 211).
    virtual void UpdateCheckValue(std::uint8_t byte);
    // The protocol's cancel sequence to the peer; the base has none (run-time error 211).
    virtual void SendCancel();
    virtual bool NextFile(std::string& name);
    virtual void OpenSendFile();
    // The block of Len bytes at FilePosition; true for the last block or a failed read.
    virtual bool ReadSendBlock(std::uint8_t* block, std::uint16_t& len);
    virtual void CloseSendFile();
    virtual void OpenReceiveFile();
    // Puts the block of Len bytes at FilePosition; true on failure.
    virtual bool WriteReceiveBlock(const std::uint8_t* block, std::uint16_t len);
    virtual void CloseReceiveFile();
    virtual void Cancel();
    virtual void CallLogProc(bool starting, bool ending);

    void SetProtocolDefaults();
    void SetStatusProc(StatusProc proc) { status_proc_ = std::move(proc); }
    void SetFileMask(std::string_view mask) { FileMask = mask; }
    // PathName := DestDirectory + the name's last component: a peer's name never leaves it.
    void SetPathName(std::string_view name);
    void SetNextFileProc(NextFileProc proc) { next_file_proc_ = std::move(proc); }
    void SetLogFileProc(LogFileProc proc) { log_file_proc_ = std::move(proc); }
    void SetAcceptFileFunc(AcceptFileFunc func) { accept_file_func_ = std::move(func); }
    void SetUserProc(UserProc proc) { user_proc_ = std::move(proc); }
    void SetExistingFileMode(std::uint8_t mode) { ExistingFileMode = mode; }
    void SetLineSpeed(std::int32_t speed) { CharsPerSecond = static_cast<std::uint16_t>(speed / 10); }
    // Adds the bits, except the driver's own.
    void SetProtocolOptions(std::uint16_t bits);
    void SetDestDirectory(std::string_view directory) { DestDirectory = directory; }
    // The object disposes the port with itself (OwnsPort).
    void AdoptPort(std::unique_ptr<serial::ComPort> port);

    std::string GetFileName() const;
    std::int32_t GetFileSize() const { return FileSize; }
    std::uint16_t GetBlockSize() const { return BlockSize; }
    std::int32_t GetStartPosition() const { return StartPosition; }
    // Bytes the peer has had: those handed to the port less what still waits in its output.
    std::int32_t GetBytesSent();

    void EndFileLog();
    // The port's abort function answered: status 2926 and the transfer cancelled.
    bool CheckAbort();
    bool AwaitOutputRoom(std::uint16_t room, std::uint16_t ticks);
    // True the first time after PrepareReceive.
    bool FirstReceiveCall();
    // The default NextFileProc: the next file matching FileMask, with the mask's directory.
    bool NextFileByMask(std::string& name);

protected:
    // An error through the port's error report, 10000 added to codes below it.
    void ReportProtocolError(std::uint16_t code);
    // The callbacks the protocols call themselves.
    void LogFile(std::uint16_t value) { log_file_proc_(*this, value); }
    bool AcceptFile() { return accept_file_func_(*this); }

    serial::ComPort* Port = nullptr;
    std::int32_t FileSize = 0;
    std::int32_t FileTime = 0;
    // The descendants' tuning values with their defaults.
    std::uint16_t TuningTicks = 182;
    std::uint8_t TuningTries = 10;
    std::uint16_t TuningShortTicks = 91;
    std::uint8_t TuningFlag = 1;
    std::uint16_t BlockSize = 128;
    std::uint16_t ProtocolOptions = serial::kDefaultOptions;
    std::uint16_t ReplyTicks = 1092;
    bool ReceiveStarted = false;
    std::string PathName;
    dos::SearchRec Search;
    std::string FileMask;
    bool FindFirstPending = false;
    std::uint16_t TransmitMark = 0;
    std::string DestDirectory;
    std::int32_t TotalBytes = 0;
    std::int32_t BytesTransferred = 0;
    std::int32_t StartPosition = 0;
    std::uint8_t LogNesting = 0;
    std::uint16_t CharsPerSecond = 0;
    std::uint16_t BlockOverhead = 0;
    std::uint16_t TurnaroundMs = 0;
    // The running value of the block check FileCheckValue feeds.
    std::uint32_t CheckValue = 0;
    dos::RecordFile File{1};
    std::vector<std::uint8_t> Buffer;
    std::int32_t BufferStart = 0, BufferEnd = 0, LastPosition = 0, FilePosition = 0, DataEnd = 0;
    bool EndOfFile = false;
    std::uint8_t ExistingFileMode = 0;  // 0 refuse, 1 rename, other overwrite
    bool FileOpen = false;

    friend std::int32_t FileCheckValue(std::string_view name, std::int32_t max_bytes, TransferProtocol& target);

private:
    // The buffer, charged to the heap budget; false (error 8 reported) when it does not fit.
    bool AllocateBuffer();
    void FreeBuffer();
    // A pending I/O error reported; true when there was one.
    bool IoFailed();
    // Refills the send buffer from FilePosition on, keeping what it already holds past it.
    bool RefillSendBuffer();
    // Writes the buffered bytes from BufferStart up to `upto` (never past the valid ones) at
    // BufferStart; true on failure.
    bool FlushReceiveBuffer(std::int32_t upto);
    void CloseFile();
    void RunSteps(std::uint8_t (TransferProtocol::*step)());

    StatusProc status_proc_;
    NextFileProc next_file_proc_;
    LogFileProc log_file_proc_;
    AcceptFileFunc accept_file_func_;
    UserProc user_proc_;
    std::unique_ptr<serial::ComPort> owned_port_;
};

// Feeds the file's bytes (at most `max_bytes`, 0 for all) to the target's block check, which
// starts from FFFFFFFFh; answers the running value.
std::int32_t FileCheckValue(std::string_view name, std::int32_t max_bytes, TransferProtocol& target);

// 12 octal digits, leading zeros kept.
std::string LongToOctal(std::int32_t value);
// 0 for anything but octal digits up to 17777777777.
std::int32_t OctalToLong(std::string_view text);
// Drops trailing characters up to blank, then leading blanks and zeros.
std::string TrimNumberText(std::string_view text);

// Day number of 1 January 1970.
extern std::uint16_t Day1970;
// Hours the local clock is ahead of the time the protocols exchange.
extern std::uint8_t TimeZoneHours;
std::int32_t DosTimeToSeconds(std::int32_t packed);
std::int32_t DosTimeFromSeconds(std::int32_t seconds);
std::int32_t SecondsNow();
void InitProtocolUnit();

}  // namespace ormb::door
