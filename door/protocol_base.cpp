/*
 * Common ground for file transfer protocols: it drives their steps, picks and names files, reports
 * to the log and status hooks, and moves blocks between a file and one buffer. The buffer is a
 * window on the file from BufferStart to BufferEnd; FilePosition is where the next block belongs
 * and LastPosition remembers the previous one. Sending goes through OpenSendFile, ReadSendBlock
 * and CloseSendFile, receiving through OpenReceiveFile, WriteReceiveBlock and CloseReceiveFile.
 * Outcomes travel in the shared SerialStatus, so several methods clear it first or save it around
 * a hook. InitProtocolUnit has to run before times are converted.
 */
#include "door/protocol_base.h"

#include <algorithm>
#include <cstring>

#include "door/serial_extras.h"
#include "doorlib/utilities.h"
#include "platform/clock/clock.h"
#include "platform/clock/dates.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/heap.h"

namespace ormb::door {
namespace {

using serial::SerialStatus;

constexpr std::int32_t kBufferBytes = static_cast<std::int32_t>(kTransferBufferSize);
constexpr int kAbstractCall = 211;

// Takes off the class that ReportProtocolError adds, so that a status can be compared with a bare
// code.
std::uint16_t Plain(std::uint16_t status) { return status % serial::kErrorClass; }

// The position after the last "\", "/" or ":" of a path.
std::size_t NameStart(std::string_view path) {
    // For "C:\UP\A.ZIP" the last separator is at 5 and the name starts at 6; a path without one is
    // all name.
    const std::size_t cut = path.find_last_of("\\/:");
    return cut == std::string_view::npos ? 0 : cut + 1;
}

}  // namespace

// Both DOS time conversions count days from here; it is 0 until InitProtocolUnit has run.
std::uint16_t Day1970 = 0;
// Hours by which local DOS time runs ahead of the seconds count: taken off going to seconds, added
// coming back.
std::uint8_t TimeZoneHours = 0;

TransferProtocol::TransferProtocol(serial::ComPort* port, std::uint16_t options) : Port(port) {
    SerialStatus = 0;
    SetProtocolDefaults();
    // Has to follow SetProtocolDefaults, which puts its own value into ProtocolOptions.
    ProtocolOptions = options;
    // A character with its start and stop bit takes ten bits on the line: speed 9600 gives 960
    // characters a second.
    CharsPerSecond = static_cast<std::uint16_t>(Port->Record()->speed / 10);
}

TransferProtocol::~TransferProtocol() { FreeBuffer(); }

void TransferProtocol::SetProtocolDefaults() {
    // The hooks start out as callables that do nothing or give the usual answer, so the code that
    // calls them needs no test for an unset one.
    status_proc_ = [](TransferProtocol&, bool, bool) {};
    next_file_proc_ = [](TransferProtocol& self, std::string& name) { return self.NextFileByMask(name); };
    log_file_proc_ = [](TransferProtocol&, std::uint16_t) {};
    accept_file_func_ = [](TransferProtocol&) { return true; };
    user_proc_ = [](TransferProtocol&) {};
    TuningTicks = 182;
    TuningTries = 10;
    TuningShortTicks = 91;
    TuningFlag = 1;
    BlockSize = 128;
    ProtocolOptions = serial::kDefaultOptions;
    ReplyTicks = 1092;
    PathName.clear();
    FileMask.clear();
    DestDirectory.clear();
    FileSize = FileTime = TotalBytes = BytesTransferred = StartPosition = 0;
    ExistingFileMode = 0;
    FileOpen = false;
    LogNesting = 0;
    BlockOverhead = TurnaroundMs = 0;
}

void TransferProtocol::AdoptPort(std::unique_ptr<serial::ComPort> port) {
    // Takes ownership; a port adopted earlier is destroyed here, so pointers to it must no longer
    // be in use.
    owned_port_ = std::move(port);
    Port = owned_port_.get();
}

void TransferProtocol::ReportProtocolError(std::uint16_t code) {
    // Bare codes, such as the DOS error that IoFailed passes on, get the error class added; a code
    // that already carries a class goes through unchanged.
    Port->ReportError(code < serial::kErrorClass ? static_cast<std::uint16_t>(code + serial::kErrorClass) : code);
}

// ---- Steps ---------------------------------------------------------------------------------

void TransferProtocol::PrepareTransmit() {
    // Makes the next NextFileByMask start its search afresh instead of continuing the previous
    // one.
    FindFirstPending = true;
    TransmitMark = 1;
    Port->Record()->reduce_codes = true;
    SerialStatus = 0;
}

std::uint8_t TransferProtocol::TransmitStep() { return kStepDone; }

void TransferProtocol::RunSteps(std::uint8_t (TransferProtocol::*step)()) {
    // SerialStatus is looked at only here, before the first step. After that the loop ends on
    // kStepDone alone, so a step that fails must answer kStepDone itself. The user procedure gets
    // its turn only on kStepWaiting; another answer leads straight to the next step.
    if (SerialStatus != 0) return;
    for (;;) {
        const std::uint8_t answer = (this->*step)();
        if (answer == kStepDone) return;
        if (answer == kStepWaiting) user_proc_(*this);
    }
}

void TransferProtocol::Transmit() {
    PrepareTransmit();
    RunSteps(&TransferProtocol::TransmitStep);
}

void TransferProtocol::PrepareReceive() {
    Port->Record()->reduce_codes = true;
    ReceiveStarted = false;
    SerialStatus = 0;
}

std::uint8_t TransferProtocol::ReceiveStep() { return kStepDone; }

void TransferProtocol::Receive() {
    PrepareReceive();
    RunSteps(&TransferProtocol::ReceiveStep);
}

// A protocol that reaches this or SendCancel without its own version ends the program with
// run-time error 211.
void TransferProtocol::UpdateCheckValue(std::uint8_t) { rt::RunError(kAbstractCall); }
void TransferProtocol::SendCancel() { rt::RunError(kAbstractCall); }

bool TransferProtocol::FirstReceiveCall() {
    // True once after each PrepareReceive, which clears the flag.
    if (ReceiveStarted) return false;
    ReceiveStarted = true;
    return true;
}

// ---- Estimates -----------------------------------------------------------------------------

std::int32_t TransferProtocol::EstimateTime(std::int32_t bytes) {
    if (bytes == 0) return 0;
    // With 960 characters a second, blocks of 128, 5 bytes of overhead and 50 ms of turnaround,
    // the pause costs 48 characters. A block then takes 181, the efficiency is 12800 / 181 = 70
    // percent and the rate 672, so 67200 bytes are estimated at 100 seconds.
    const std::uint32_t turnaround = static_cast<std::uint16_t>(TurnaroundMs * CharsPerSecond) / 1000;
    const std::uint32_t per_block = BlockSize + BlockOverhead + turnaround;
    if (per_block == 0) return 0;
    const std::uint32_t efficiency = BlockSize * 100u / per_block;
    const std::int32_t rate = static_cast<std::int32_t>(CharsPerSecond * efficiency / 100);
    // Low speeds or heavy overhead can round the rate down to 0; the answer is then 0 instead of a
    // division by zero.
    return rate > 0 ? bytes / rate : 0;
}

std::int32_t TransferProtocol::GetBytesSent() {
    const std::int32_t waiting = Port->OutputCount();
    if (waiting < BlockSize) return BytesTransferred;
    // The output queue holds overhead as well as file data, so the overhead of its whole blocks is
    // taken out first. With 1024 transferred, 266 waiting, blocks of 128 and 5 of overhead: 266 -
    // 2 * 5 = 256 are still queued and 768 are sent.
    const std::int32_t sent = BytesTransferred - (waiting - (waiting / BlockSize) * BlockOverhead);
    return sent > 0 ? sent : 0;
}

// ---- Names ---------------------------------------------------------------------------------

void TransferProtocol::SetPathName(std::string_view name) {
    // A directory that came with the name is dropped: "C:\UP\A.ZIP" keeps only "A.ZIP", placed in
    // DestDirectory.
    PathName = doorlib::AddBackslash(DestDirectory) + std::string(name.substr(NameStart(name)));
}

std::string TransferProtocol::GetFileName() const { return PathName.substr(NameStart(PathName)); }

// Only adds options: bits already set stay, and those in DriverOptionBits are ignored.
void TransferProtocol::SetProtocolOptions(std::uint16_t bits) { ProtocolOptions |= bits & ~DriverOptionBits; }

bool TransferProtocol::NextFile(std::string& name) { return next_file_proc_(*this, name); }

bool TransferProtocol::NextFileByMask(std::string& name) {
    SerialStatus = 0;
    if (FileMask.empty()) {
        ReportProtocolError(kNoFileMask);
        return false;
    }
    std::uint16_t error;
    if (FindFirstPending) {
        error = dos::FindFirst(FileMask, dos::attr::kAnyFile & ~dos::attr::kDirectory, Search);
        // No match on the first search is an error, while running out of files later just returns
        // false with no report. FindFirstPending stays set here, so another call searches from the
        // start.
        if (error == dos::kNoMoreFiles) {
            ReportProtocolError(kNoFileMatches);
            name.clear();
            return false;
        }
        FindFirstPending = false;
    } else {
        error = dos::FindNext(Search);
    }
    if (error == dos::kOk) {
        // The search yields a bare name, so the mask's directory goes back in front of it.
        name = doorlib::AddBackslash(FileMask.substr(0, NameStart(FileMask))) + Search.name;
        return true;
    }
    if (error == dos::kPathNotFound) ReportProtocolError(kMaskPathNotFound);
    name.clear();
    return false;
}

// ---- Logging and cancelling ----------------------------------------------------------------

void TransferProtocol::CallLogProc(bool starting, bool ending) {
    // The status procedure may do work that changes SerialStatus; restoring it keeps the
    // transfer's own outcome. A status of kStatusProcCleared is shown to the procedure as 0.
    const std::uint16_t kept = SerialStatus;
    if (Plain(kept) == kStatusProcCleared) SerialStatus = 0;
    status_proc_(*this, starting, ending);
    SerialStatus = kept;
}

void TransferProtocol::EndFileLog() {
    // With no level open nothing is reported, so a Cancel after the log has ended does not
    // announce the end twice.
    if (LogNesting == 0) return;
    --LogNesting;
    CallLogProc(false, LogNesting == 0);
}

void TransferProtocol::Cancel() {
    // Taken before SendCancel and the report, either of which may replace the status.
    const std::uint16_t kept = SerialStatus;
    SendCancel();
    ReportProtocolError(kTransferCancelled);
    EndFileLog();
    // The cause that was already known (a user abort, a time-out) is what the transfer ended
    // with; a cancel without one ends with the cancel.
    if (kept != 0) SerialStatus = kept;
}

bool TransferProtocol::CheckAbort() {
    if (!Port->CheckAbort()) return false;
    // Set before Cancel, which keeps a status it finds, so the transfer ends as aborted and not as
    // cancelled.
    SerialStatus = serial::kAborted;
    Cancel();
    return true;
}

bool TransferProtocol::AwaitOutputRoom(std::uint16_t room, std::uint16_t ticks) {
    AwaitRoom(*Port, room, ticks);
    return SerialStatus == 0;
}

// ---- Files ---------------------------------------------------------------------------------

bool TransferProtocol::AllocateBuffer() {
    // An empty Buffer means nothing is reserved. AllocateBuffer and FreeBuffer both test it, which
    // pairs each reservation with one release however often they are called.
    if (Buffer.empty()) {
        if (!rt::HeapReserve(kBufferBytes)) {
            ReportProtocolError(kNoBufferMemory);
            return false;
        }
        Buffer.assign(kTransferBufferSize, 0);
    }
    return true;
}

void TransferProtocol::FreeBuffer() {
    if (Buffer.empty()) return;
    Buffer = {};
    rt::HeapRelease(kBufferBytes);
}

bool TransferProtocol::IoFailed() {
    const std::uint16_t code = dos::IOResult();
    if (code == 0) return false;
    ReportProtocolError(code);
    return true;
}

void TransferProtocol::CloseFile() {
    File.Close();
    dos::IOResult();
    FreeBuffer();
    FileOpen = false;
}

void TransferProtocol::OpenSendFile() {
    SerialStatus = 0;
    if (FileOpen) return;
    if (PathName.empty()) {
        ReportProtocolError(kNoSendFile);
        return;
    }
    if (!AllocateBuffer()) return;
    // Drops an error left by earlier file work, so that IoFailed below judges only this open.
    dos::IOResult();
    File.Assign(PathName);
    File.Reset();
    if (IoFailed()) {
        FreeBuffer();
        return;
    }
    FileSize = TotalBytes = File.FileSize();
    // The file size is already set for the status procedure at this point, the file time is not.
    CallLogProc(false, false);
    std::uint16_t time = 0, date = 0;
    dos::GetFileTime(File.handle(), time, date);
    // The packed DOS form has the date in the upper 16 bits and the time in the lower.
    FileTime = static_cast<std::int32_t>(std::uint32_t{date} << 16 | time);
    // An empty window at 0 makes the first ReadSendBlock fill the buffer.
    BufferStart = BufferEnd = LastPosition = 0;
    EndOfFile = false;
    FileOpen = true;
}

bool TransferProtocol::RefillSendBuffer() {
    // What the buffer holds from FilePosition on moves to its front; the rest is read behind it.
    const std::int32_t kept = std::clamp(BufferEnd - FilePosition, 0, kBufferBytes);
    if (kept > 0) {
        // Source and target overlap when more than half of the buffer is kept, hence memmove.
        std::memmove(Buffer.data(), Buffer.data() + (FilePosition - BufferStart), static_cast<std::size_t>(kept));
    }
    // Were the buffer 8192 bytes, filled from 0, and FilePosition 8100, then 92 bytes are kept,
    // reading resumes at 8192 for 8100 more, and the window becomes 8100 to 16292.
    const std::int32_t from = FilePosition + kept;
    File.Seek(from);
    const std::uint16_t got = File.ReadSome(Buffer.data() + kept, static_cast<std::uint16_t>(kBufferBytes - kept));
    if (IoFailed()) return false;
    BufferStart = FilePosition;
    // The window counts as full even after a short read; DataEnd then marks where the real data
    // stops, and the padding behind it lets a last block be copied at full length.
    BufferEnd = FilePosition + kBufferBytes;
    EndOfFile = got < kBufferBytes - kept;
    if (EndOfFile) {
        DataEnd = from + got;
        std::fill(Buffer.begin() + kept + got, Buffer.end(), PadChar);
    }
    return true;
}

// Returns true when no further block follows, either at the end of the file or after a read error;
// an error gives len 0. Otherwise len is the count of real bytes in the block.
bool TransferProtocol::ReadSendBlock(std::uint8_t* block, std::uint16_t& len) {
    SerialStatus = 0;
    len = static_cast<std::uint16_t>(std::min<std::int32_t>(len, kBufferBytes));
    // After a jump back, or a start beyond 0, the buffered bytes cannot be relied on for this
    // position. Ending the window here makes RefillSendBuffer keep nothing and read anew.
    if ((LastPosition == 0 && FilePosition > 0) || FilePosition < LastPosition) BufferEnd = FilePosition;
    // A position past the window is pulled back to the block after the last one read.
    if (FilePosition > BufferEnd) FilePosition = LastPosition + len;
    if (FilePosition + len > BufferEnd && !RefillSendBuffer()) {
        len = 0;
        return true;
    }
    std::memcpy(block, Buffer.data() + (FilePosition - BufferStart), len);
    LastPosition = FilePosition;
    // With DataEnd 300 and blocks of 128, position 256 gives len 44 and true, while the block
    // still carries 84 padding bytes. A file that exactly fills the buffer shows its end only at
    // the next refill, with len 0.
    if (EndOfFile && FilePosition + len >= DataEnd) {
        len = static_cast<std::uint16_t>(std::max(DataEnd - FilePosition, 0));
        return true;
    }
    return false;
}

void TransferProtocol::CloseSendFile() {
    if (FileOpen) CloseFile();
}

void TransferProtocol::OpenReceiveFile() {
    if (!AllocateBuffer()) return;
    dos::IOResult();
    File.Assign(PathName);
    File.Reset();
    // The trial open tells three cases apart: the file exists, it is not there, or the path cannot
    // be used, which ends the attempt.
    const std::uint16_t probe = dos::IOResult();
    const bool exists = probe == 0;
    File.Close();
    dos::IOResult();
    if (probe != 0 && probe != dos::kFileNotFound) {
        ReportProtocolError(probe);
        FreeBuffer();
        return;
    }
    // Mode 0 refuses an existing file, mode 1 receives under a changed name, and other values
    // overwrite it.
    if (exists && ExistingFileMode == 0) {
        ReportProtocolError(kExistingFileKept);
        FreeBuffer();
        return;
    }
    if (exists && ExistingFileMode == 1) {
        const std::size_t first = NameStart(PathName);
        // "REPORT.TXT" becomes "$EPORT.TXT"; if that exists as well, the file is refused.
        if (first < PathName.size()) PathName[first] = '$';
        if (doorlib::FileExists(PathName)) {
            ReportProtocolError(kExistingFileKept);
            FreeBuffer();
            return;
        }
        ReportProtocolError(kExistingFileRenamed);
    }
    CallLogProc(false, false);
    // Cleared only after the status procedure has run, because a renaming is reported but must not
    // stop the transfer.
    SerialStatus = 0;
    File.Assign(PathName);
    File.Rewrite();
    if (IoFailed()) {
        CloseFile();
        return;
    }
    BufferStart = LastPosition = 0;
    // When receiving, BufferEnd is the limit of the space and LastPosition the end of the data in
    // it.
    BufferEnd = kBufferBytes;
    FileOpen = true;
}

bool TransferProtocol::FlushReceiveBuffer(std::int32_t upto) {
    // Bytes beyond LastPosition are not received data and are left out. The window is not moved; a
    // caller that wants a new one sets it after the write.
    const std::int32_t count = std::clamp(std::min(upto, LastPosition) - BufferStart, 0, kBufferBytes);
    File.Seek(BufferStart);
    File.Write(Buffer.data(), static_cast<std::uint16_t>(count));
    return IoFailed();
}

// Returns true on failure, not on success.
bool TransferProtocol::WriteReceiveBlock(const std::uint8_t* block, std::uint16_t len) {
    SerialStatus = 0;
    if (!FileOpen) {
        ReportProtocolError(kReceiveFileNotOpen);
        return true;
    }
    if (len > kBufferBytes) {
        ReportProtocolError(kShortWrite);
        return true;
    }
    // The position went back, as when a block is repeated. If it lies inside the window, the bytes
    // before it are written and later ones will be overwritten in the buffer; otherwise the window
    // restarts at it.
    if (FilePosition < LastPosition) {
        if (FilePosition > BufferStart) {
            if (FlushReceiveBuffer(FilePosition)) return true;
        } else {
            BufferStart = FilePosition;
            BufferEnd = FilePosition + kBufferBytes;
        }
        LastPosition = FilePosition;
    }
    // A block that does not fit first forces the buffer out: with 8192 bytes from 0, position 8100
    // and len 128, 8100 bytes are written and the block opens a window at 8100.
    if (FilePosition + len > BufferEnd) {
        const serial::PortRecord& record = *Port->Record();
        const bool hold = ProtocolOptions & serial::OptionNoRoomCheck;
        // The stop level is high when the input flow uses RTS the inverted way.
        const bool stop_level = (record.control_flow_mask & 0x02) && !(record.control_go_levels & 0x02);
        // Holds the other side off with RTS while the disk is busy, if the option asks for it.
        if (hold) Port->SetRts(stop_level);
        const bool failed = FlushReceiveBuffer(FilePosition);
        // Released before the result is tested, so that a failed write does not leave the line
        // held.
        if (hold) Port->SetRts(!stop_level);
        if (failed) return true;
        BufferStart = LastPosition = FilePosition;
        BufferEnd = FilePosition + kBufferBytes;
    }
    std::memcpy(Buffer.data() + (FilePosition - BufferStart), block, len);
    LastPosition = FilePosition + len;
    return false;
}

void TransferProtocol::CloseReceiveFile() {
    if (!FileOpen) return;
    // The last part of the file is still in the buffer, so it is written before size and time are
    // read.
    FlushReceiveBuffer(LastPosition);
    FileSize = File.FileSize();
    std::uint16_t time = 0, date = 0;
    dos::GetFileTime(File.handle(), time, date);
    FileTime = static_cast<std::int32_t>(std::uint32_t{date} << 16 | time);
    CloseFile();
}

std::int32_t FileCheckValue(std::string_view name, std::int32_t max_bytes, TransferProtocol& target) {
    target.CheckValue = 0xFFFFFFFF;
    if (!rt::HeapReserve(kBufferBytes)) {
        target.ReportProtocolError(kNoBufferMemory);
        return static_cast<std::int32_t>(target.CheckValue);
    }
    // Works in a buffer of its own, leaving the target's Buffer and any open transfer file alone.
    std::vector<std::uint8_t> piece(kTransferBufferSize);
    dos::IOResult();
    dos::RecordFile file(1);
    file.Assign(name);
    file.Reset();
    if (!target.IoFailed()) {
        // A max_bytes of 0 means the whole file.
        std::int32_t left = max_bytes == 0 ? INT32_MAX : max_bytes;
        while (left > 0) {
            const auto want = static_cast<std::uint16_t>(std::min(left, kBufferBytes));
            const std::uint16_t got = file.ReadSome(piece.data(), want);
            if (target.IoFailed()) break;
            for (std::uint16_t i = 0; i < got; ++i) target.UpdateCheckValue(piece[i]);
            if (got < want) break;
            left -= got;
        }
        file.Close();
        dos::IOResult();
    }
    rt::HeapRelease(kBufferBytes);
    // The value is returned as accumulated from all ones, with no final inversion; a file that
    // will not open gives -1.
    return static_cast<std::int32_t>(target.CheckValue);
}

// ---- Numbers and times ---------------------------------------------------------------------

std::string LongToOctal(std::int32_t value) {
    // 32 bits need at most 11 octal digits, so the first of the 12 stays 0: 80 gives
    // "000000000120". A negative value is written as its unsigned bit pattern.
    std::string text(12, '0');
    auto rest = static_cast<std::uint32_t>(value);
    for (std::size_t i = text.size(); i-- > 0 && rest != 0; rest >>= 3) text[i] = static_cast<char>('0' + (rest & 7));
    return text;
}

std::string TrimNumberText(std::string_view text) {
    while (!text.empty() && static_cast<std::uint8_t>(text.back()) <= ' ') text.remove_suffix(1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '0')) text.remove_prefix(1);
    // " 00120 " becomes "120", and a text of zeros becomes empty, which OctalToLong reads as 0.
    return std::string(text);
}

std::int32_t OctalToLong(std::string_view text) {
    const std::string digits = TrimNumberText(text);
    // 11 digits reach 17777777777, the largest longint: file times after 2004 need them.
    if (digits.size() > 11) return 0;
    std::uint32_t value = 0;
    for (char c : digits) {
        // A character that is no octal digit makes the whole result 0, the same answer as for a
        // real zero.
        if (c < '0' || c > '7') return 0;
        value = value * 8 + static_cast<std::uint32_t>(c - '0');
    }
    return value > INT32_MAX ? 0 : static_cast<std::int32_t>(value);
}

std::int32_t DosTimeToSeconds(std::int32_t packed) {
    const clock::DayAndTime moment = clock::UnpackDosDateTime(static_cast<std::uint32_t>(packed));
    if (moment.day == clock::kNoDate) return 0;
    // Midnight of 1 January 1980 with TimeZoneHours 1 is 3652 days after 1970: 315532800 - 3600 =
    // 315529200.
    return (moment.day - Day1970) * clock::kSecondsPerDay + moment.seconds - TimeZoneHours * 3600;
}

std::int32_t DosTimeFromSeconds(std::int32_t seconds) {
    // Widened to 64 bits because adding the zone to a value near the longint limit would overflow.
    const std::int64_t local = std::int64_t{seconds} + TimeZoneHours * 3600;
    const auto day = static_cast<clock::DayNumber>(local / clock::kSecondsPerDay + Day1970);
    return static_cast<std::int32_t>(
        clock::PackDosDateTime(day, static_cast<std::int32_t>(local % clock::kSecondsPerDay)));
}

std::int32_t SecondsNow() {
    // Going through the packed DOS form gives the present the same two-second steps and zone shift
    // as file times, so the two can be compared.
    return DosTimeToSeconds(static_cast<std::int32_t>(clock::PackDosDateTime(clock::Today(), clock::SecondsOfDay())));
}

void InitProtocolUnit() { Day1970 = clock::DayFromDate({1970, 1, 1}); }

}  // namespace ormb::door
