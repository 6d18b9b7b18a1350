/*
 * Turns record and text operations into reads, writes and seeks on a DOS handle. Operations ask
 * Ready before they touch the handle, and Check stores a failed call's translated code in
 * g_io_result. All files share that one value, so a failure on one holds up the others until the
 * code is collected. Record files go to DOS on each call, while text files collect output, or hold
 * input read ahead, in one buffer whose use depends on direction_. Assign has to come before the
 * first open.
 */
#include "platform/dos/rtfile.h"

#include <algorithm>
#include <utility>

namespace ormb::dos {
namespace {

constexpr char kCtrlZ = 0x1A;
constexpr std::size_t kTextBuffer = 4096;

std::uint16_t g_io_result = 0;

// The run-time reports critical errors as 150 + their code.
std::uint16_t RunTimeCode(std::uint16_t dos_error) {
    switch (dos_error) {
        case kDriveNotReady: return ioerr::kDriveNotReady;
        case kWriteFault: return 160;
        case kReadFault: return 161;
        default: return dos_error;
    }
}

}  // namespace

std::uint16_t IOResult() { return std::exchange(g_io_result, 0); }

void SetIOResult(std::uint16_t code) { g_io_result = code; }

// ---- FileVar -------------------------------------------------------------------------------

FileVar::~FileVar() {
    // Calls DOS directly, because Close would do nothing while an error is pending and the handle
    // would stay open.
    if (IsOpen()) dos::Close(handle_);
}

void FileVar::Assign(std::string_view name) {
    name_ = name;
    assigned_ = true;
}

void FileVar::Close() {
    if (!Ready(true)) return;
    const std::uint16_t e = dos::Close(handle_);
    // Given up even if DOS reports a failure, so the file counts as closed while Check keeps the
    // error.
    handle_ = kNoHandle;
    Check(e);
}

bool FileVar::Ready(bool need_open) const {
    // Tested first, so that a pending error is not replaced by 103.
    if (g_io_result != 0) return false;
    if (need_open && !IsOpen()) {
        Raise(ioerr::kNotOpen);
        return false;
    }
    return true;
}

bool FileVar::Check(std::uint16_t dos_error) {
    if (dos_error == kOk) return true;
    Raise(RunTimeCode(dos_error));
    return false;
}

void FileVar::Raise(std::uint16_t io_error) { SetIOResult(io_error); }

bool FileVar::OpenAs(bool create, std::uint8_t open_mode) {
    if (!Ready(false)) return false;
    if (!assigned_) {
        Raise(ioerr::kNotAssigned);
        return false;
    }
    if (IsOpen()) {
        // The virtual call lets a text file flush its output first; if closing fails, the new open
        // is given up.
        Close();
        if (!Ready(false)) return false;
    }
    return Check(create ? Create(name_, 0, handle_) : Open(name_, open_mode, handle_));
}

// ---- RecordFile ----------------------------------------------------------------------------

void RecordFile::Reset() { OpenAs(false, FileMode); }

void RecordFile::Rewrite() { OpenAs(true, 0); }

std::uint32_t RecordFile::Position() {
    std::uint32_t position = 0;
    Check(dos::Seek(handle_, 0, SeekOrigin::kCurrent, position));
    return position;
}

void RecordFile::Seek(std::int32_t record) {
    if (!Ready(true)) return;
    std::uint32_t position = 0;
    Check(dos::Seek(handle_, record * record_size_, SeekOrigin::kStart, position));
}

std::int32_t RecordFile::FilePos() {
    if (!Ready(true)) return 0;
    return static_cast<std::int32_t>(Position() / record_size_);
}

std::int32_t RecordFile::FileSize() {
    if (!Ready(true)) return 0;
    // The length is found by moving the handle to the end, so the position is saved here to be put
    // back.
    const std::uint32_t here = Position();
    std::uint32_t end = 0;
    if (!Check(dos::Seek(handle_, 0, SeekOrigin::kEnd, end))) return 0;
    std::uint32_t back = 0;
    Check(dos::Seek(handle_, static_cast<std::int32_t>(here), SeekOrigin::kStart, back));
    return static_cast<std::int32_t>(end / record_size_);
}

bool RecordFile::Eof() {
    if (!Ready(true)) return true;
    return FilePos() >= FileSize();
}

std::uint16_t RecordFile::ReadSome(void* records, std::uint16_t count) {
    if (!Ready(true)) return 0;
    std::uint32_t done = 0;
    if (!Check(dos::Read(handle_, records, std::uint32_t{count} * record_size_, done))) return 0;
    // An incomplete record is not counted: 300 bytes of 128-byte records answer 2.
    return static_cast<std::uint16_t>(done / record_size_);
}

void RecordFile::Read(void* records, std::uint16_t count) {
    // ReadSome also answers 0 after a DOS error, which must not be overwritten by 100.
    if (ReadSome(records, count) < count && g_io_result == 0) Raise(ioerr::kReadPastEnd);
}

void RecordFile::Write(const void* records, std::uint16_t count) {
    if (!Ready(true)) return;
    const std::uint32_t bytes = std::uint32_t{count} * record_size_;
    std::uint32_t done = 0;
    if (Check(dos::Write(handle_, records, bytes, done)) && done < bytes) Raise(ioerr::kDiskWrite);
}

void RecordFile::Truncate() {
    if (!Ready(true)) return;
    std::uint32_t done = 0;
    Check(dos::Write(handle_, nullptr, 0, done));
}

// ---- TextFile ------------------------------------------------------------------------------

TextFile::~TextFile() {
    // Must happen here, since the buffer is gone by the time the base destructor closes the
    // handle.
    if (IsOpen() && direction_ == Direction::kOutput && g_io_result == 0) Flush();
}

// Runs only after OpenAs, which may still need the old direction and buffer to flush a previous
// open.
void TextFile::Opened(Direction direction) {
    direction_ = direction;
    buffer_.clear();
    next_ = 0;
    ended_ = false;
}

void TextFile::Reset() {
    if (OpenAs(false, mode::kRead | mode::kCompatibility)) Opened(Direction::kInput);
}

void TextFile::Rewrite() {
    if (OpenAs(true, 0)) Opened(Direction::kOutput);
}

void TextFile::Append() {
    if (!OpenAs(false, mode::kReadWrite | mode::kCompatibility)) return;
    Opened(Direction::kOutput);
    std::uint32_t end = 0;
    if (!Check(dos::Seek(handle_, 0, SeekOrigin::kEnd, end)) || end == 0) return;
    std::uint32_t position = 0, done = 0;
    char last = 0;
    if (!Check(dos::Seek(handle_, -1, SeekOrigin::kEnd, position)) || !Check(dos::Read(handle_, &last, 1, done))) return;
    if (last == kCtrlZ) {
        // Steps back onto the ^Z and cuts there with a zero-byte write; text added behind it would
        // never be reached by ReadLn.
        if (Check(dos::Seek(handle_, -1, SeekOrigin::kEnd, position))) Check(dos::Write(handle_, nullptr, 0, done));
    }
}

bool TextFile::ReadyFor(Direction direction) {
    if (!Ready(true)) return false;
    if (direction_ != direction) {
        Raise(direction == Direction::kInput ? ioerr::kNotOpenForInput : ioerr::kNotOpenForOutput);
        return false;
    }
    return true;
}

bool TextFile::Fill() {
    if (ended_) return false;
    if (next_ < buffer_.size()) return true;
    buffer_.resize(kTextBuffer);
    std::uint32_t done = 0;
    const bool read = Check(dos::Read(handle_, buffer_.data(), kTextBuffer, done));
    // The size now marks the valid bytes; a failed read leaves none, which ends the callers'
    // loops.
    buffer_.resize(read ? done : 0);
    next_ = 0;
    return !buffer_.empty();
}

bool TextFile::Eof() {
    if (!ReadyFor(Direction::kInput)) return true;
    if (!Fill()) return true;
    // Only looks at the character, leaving next_ alone for ReadLn.
    if (buffer_[next_] == kCtrlZ) ended_ = true;
    return ended_;
}

std::string TextFile::ReadLn() {
    std::string line;
    if (!ReadyFor(Direction::kInput)) return line;
    while (Fill()) {
        const char c = buffer_[next_];
        if (c == kCtrlZ) {
            ended_ = true;
            break;
        }
        ++next_;
        if (c == '\n') {
            // Tested on the line rather than the buffer, so a CR LF split between two fills is
            // still recognised.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            break;
        }
        line += c;
    }
    return line;
}

void TextFile::Write(std::string_view text) {
    if (!ReadyFor(Direction::kOutput)) return;
    buffer_.insert(buffer_.end(), text.begin(), text.end());
    if (buffer_.size() >= kTextBuffer) Flush();
}

void TextFile::WriteLn(std::string_view text) {
    Write(text);
    Write("\r\n");
}

void TextFile::Flush() {
    // A zero-byte write would set the file's length at the current position instead of writing
    // nothing.
    if (buffer_.empty()) return;
    std::uint32_t done = 0;
    const auto size = static_cast<std::uint32_t>(buffer_.size());
    if (Check(dos::Write(handle_, buffer_.data(), size, done)) && done < size) Raise(ioerr::kDiskWrite);
    // Emptied after a failure too, so the same text is not written twice.
    buffer_.clear();
}

void TextFile::Close() {
    if (Ready(true) && direction_ == Direction::kOutput) Flush();
    FileVar::Close();
}

}  // namespace ormb::dos
