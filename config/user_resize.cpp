/*
 * Compares the record length in the user database's header with the length the configured
 * conferences call for, and rewrites the database when they differ. ResizeUserDatabase opens the
 * file, checks its header and asks or tells the sysop; Rewrite then makes sure of the disk space,
 * fills a second file, commits and closes it, and puts it in the old one's place. Until that last
 * step the old database is only read, so a failure on the way leaves it as it was.
 */
#include "config/user_resize.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "config/boxes.h"
#include "config/file_services.h"
#include "config/program.h"
#include "config/records/record_file.h"
#include "isam/formats.h"
#include "kit/window.h"
#include "platform/dos/dos.h"
#include "platform/runtime/signal_cleanup.h"
#include "platform/video/video.h"

namespace ormb::config {
namespace {

constexpr std::uint32_t kHeaderBytes = 20;  // what is read of the status record first
constexpr std::uint32_t kShortestRecord = 22;
constexpr int kBarColumn = 19, kBarRow = 14, kBarWidth = 40, kPercentColumn = 60;
constexpr std::uint8_t kBarAttr = 0x1E, kPercentAttr = 0x1F;
constexpr char kEmptyCell = '\xB0', kFullCell = '\xB2';

// A DOS handle closed when it goes.
class DosFile {
public:
    DosFile() = default;
    ~DosFile() { Close(); }
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;

    std::uint16_t Open(const std::string& name, std::uint8_t mode) { return dos::Open(name, mode, handle_); }
    std::uint16_t Create(const std::string& name) { return dos::Create(name, 0, handle_); }
    std::uint16_t Close() {
        if (handle_ == dos::kNoHandle) return dos::kOk;
        // The member is emptied before the close is tried, so neither a second Close nor the
        // destructor hands the same handle number to DOS again, even after a failed close.
        return dos::Close(std::exchange(handle_, dos::kNoHandle));
    }
    std::uint16_t Commit() { return dos::Commit(handle_); }
    // The seek that finds the size also leaves the position at the end, so Rewind must come before
    // the next read.
    std::uint16_t Size(std::uint32_t& size) { return dos::Seek(handle_, 0, dos::SeekOrigin::kEnd, size); }
    std::uint16_t Rewind() {
        std::uint32_t at = 0;
        return dos::Seek(handle_, 0, dos::SeekOrigin::kStart, at);
    }
    // Exactly `count` bytes from the current position, else an error (100 for a short read).
    std::uint16_t Read(std::uint8_t* buffer, std::uint32_t count) {
        std::uint32_t done = 0;
        if (auto e = dos::Read(handle_, buffer, count, done)) return e;
        return done == count ? std::uint16_t{dos::kOk} : kShortRead;
    }
    std::uint16_t Write(const std::uint8_t* buffer, std::uint32_t count) {
        std::uint32_t done = 0;
        if (auto e = dos::Write(handle_, buffer, count, done)) return e;
        return done == count ? std::uint16_t{dos::kOk} : kShortWrite;
    }

private:
    dos::Handle handle_ = dos::kNoHandle;
};

// The part-written copy goes when a signal ends the run before it has replaced the database:
// left behind, it would take the room that the next resize asks for.
class RemovedOnSignal {
public:
    explicit RemovedOnSignal(const std::string& name) {
        if (const auto host = dos::HostPath(name)) ticket_ = rt::UnlinkOnSignal(*host);
    }
    ~RemovedOnSignal() { rt::CancelOnSignal(ticket_); }
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

private:
    int ticket_ = -1;
};

struct UserFiles {
    std::string database, replacement;
};
UserFiles UserFileNames() {
    const std::string directory = Program().config.user_database_path.str();
    return {directory + "ALLUSERS.DAT", directory + "NEWUSERS.DAT"};
}

std::uint32_t WantedLength() { return UserRecordLength(Program().config.conference_count); }

// The status record's figures, read from the first bytes of the open file.
struct Status {
    std::int32_t allocated = 0;
    std::int32_t record_length = 0;
};
bool ReadStatus(DosFile& file, Status& status) {
    std::uint8_t bytes[sizeof(isam::DataFileHeader)] = {};
    // Reads from the current position, so it has to come right after Open. A file of fewer than 20
    // bytes fails here as a short read, and header bytes beyond those read stay zero.
    if (file.Read(bytes, kHeaderBytes) != dos::kOk) return false;
    isam::DataFileHeader header;
    std::memcpy(&header, bytes, sizeof header);
    status = {header.allocated, header.record_length};
    return true;
}

// Only lengths the copy buffer holds are worked with: a length outside them means the header
// is damaged, and copying by it would misread every record.
bool Workable(const Status& status, std::uint32_t wanted) {
    // The length is compared as a signed number so that a negative one is refused here; the casts
    // to unsigned further on would turn it into a huge length.
    return status.record_length >= static_cast<std::int32_t>(kShortestRecord) &&
           status.record_length <= static_cast<std::int32_t>(kLongestUserRecord) && status.allocated >= 0 &&
           wanted <= kLongestUserRecord;
}

// The drive the user database lies on: the path's own when it names one, else the current.
std::uint8_t DriveOf(const std::string& path) {
    if (path.size() >= 2 && std::isupper(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        // A path on D: gives 'D' - 'A' + 1 = 4.
        return static_cast<std::uint8_t>(path[0] - 'A' + 1);
    }
    return 0;
}

FreeSpaceQuery& FreeSpace() {
    // Made at the first call, so a query can be set or asked for whatever the order in which
    // static objects start.
    static FreeSpaceQuery query;
    return query;
}

bool EnoughRoom(const std::string& path, std::uint64_t needed) {
    std::int64_t free_bytes = 0;
    const std::uint16_t e = FreeSpace() ? FreeSpace()(DriveOf(path), free_bytes) : dos::DiskFree(DriveOf(path), free_bytes);
    // An error, a figure of zero and a figure just equal to the need are all refused. The test for
    // a positive figure comes first because the cast would make a negative one look like plenty of
    // room.
    if (e == dos::kOk && free_bytes > 0 &&
        static_cast<std::uint64_t>(free_bytes) > needed) {
        return true;
    }
    ShowError("Must have at least " + std::to_string(needed) + " bytes free to resize");
    return false;
}

[[noreturn]] void CopyFailed(std::uint16_t code, std::string_view what) {
    ShowFatalError("Error #" + std::to_string(code) + " copying " + std::string(what));
}

// Header then records, each cut or filled with zeros to `wanted` bytes. I/O failures are fatal;
// ALLUSERS.DAT is only read.
void CopyRecords(DosFile& from, DosFile& to, const Status& status, std::uint32_t records, std::uint32_t wanted) {
    const auto length = static_cast<std::uint32_t>(status.record_length);
    std::vector<std::uint8_t> buffer(kLongestUserRecord, 0);
    if (auto e = from.Rewind()) CopyFailed(e, "database status record");
    if (auto e = from.Read(buffer.data(), length)) CopyFailed(e, "database status record");
    isam::DataFileHeader header;
    std::memcpy(&header, buffer.data(), sizeof header);
    // The new file has to state its own record length, which ReadStatus takes from here at the
    // next check. The other header fields pass through unchanged.
    header.record_length = static_cast<std::int32_t>(wanted);
    std::memcpy(buffer.data(), &header, sizeof header);
    if (auto e = to.Write(buffer.data(), wanted)) CopyFailed(e, "database status record");

    // From here on reads fill just the first `length` bytes, so everything after them stays zero
    // through the whole loop. Growing from 910 to 950 bytes (10 to 20 conferences) thus ends each
    // record with 40 zero bytes; shrinking from 950 to 910 writes the first 910 and drops the
    // rest.
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    // Record 0 is the status record written above and is included in `records`, so 101 records
    // mean 100 turns.
    for (std::uint32_t copied = 1; copied < records; ++copied) {
        if (auto e = from.Read(buffer.data(), length)) CopyFailed(e, "user record");
        if (auto e = to.Write(buffer.data(), wanted)) CopyFailed(e, "user record");
        // The share is taken of the header's allocated count, not of the records found by file
        // size; ShowProgress limits it to 1 if the file holds more. A count of zero must not be
        // divided by and shows a full bar.
        ShowProgress(status.allocated > 0 ? static_cast<double>(copied) / status.allocated : 1.0);
    }
    // A file with nothing but its status record never enters the loop, so the bar is completed
    // here.
    if (records <= 1) ShowProgress(1.0);
}

// The rewrite itself, with ALLUSERS.DAT open and its status read.
bool Rewrite(DosFile& database, const UserFiles& names, const Status& status, std::uint32_t wanted) {
    std::uint32_t size = 0;
    if (database.Size(size) != dos::kOk) {
        ShowError("Error reading user status record");
        return false;
    }
    const auto length = static_cast<std::uint32_t>(status.record_length);
    // At 910 bytes a record, 9,100 bytes are 10 records and 9,101 are 11; reading the eleventh
    // then ends the copy with a short read.
    const std::uint32_t records = size / length + (size % length != 0);  // a part record counts: its copy fails
    // The product is formed in 64 bits, since a million records of 4,870 bytes would already
    // overflow 32.
    if (!EnoughRoom(Program().config.user_database_path.str(), std::uint64_t{records} * wanted)) return false;

    kit::Window box({18, 11, 64, 15}, kit::FrameStyle::Double, {}, " STATUS ");
    box.Open();
    box.Write(1, 1, "User database conversion completion:");
    box.Write(1, 3, std::string(kBarWidth, kEmptyCell) + " 0%");
    // Registered before the file is created, so a signal finds no moment with an unlisted partial
    // copy. Being declared before `replacement`, it is also cancelled only after that handle has
    // been closed.
    const RemovedOnSignal part_written(names.replacement);
    DosFile replacement;
    if (replacement.Create(names.replacement) != dos::kOk) {
        ShowError("Unable to create temporary datafile");
        return false;
    }
    CopyRecords(database, replacement, status, records, wanted);
    // Both steps must succeed before the old database is given up, as a write error may show up
    // only when the data is flushed.
    const bool written = replacement.Commit() == dos::kOk && replacement.Close() == dos::kOk;
    // Closed before its name is taken over, so that this program no longer holds the old file
    // open.
    database.Close();
    if (!written || dos::ReplaceFile(names.replacement, names.database) != dos::kOk) {
        // Closes the handle when a failed Commit kept the Close above from running, and does
        // nothing otherwise; the file is then deleted while no longer open here.
        replacement.Close();
        DeleteFileNamed(names.replacement);
        ShowError("Unable to rename new user datafile");
        return false;
    }
    return true;
}

}  // namespace

void SetFreeSpaceQuery(FreeSpaceQuery query) { FreeSpace() = std::move(query); }

void ShowProgress(double share) {
    share = std::clamp(share, 0.0, 1.0);
    const int full = std::min(kBarWidth, static_cast<int>(share * kBarWidth));
    video::WriteText(kBarColumn, kBarRow, std::string(static_cast<std::size_t>(full), kFullCell), kBarAttr);
    char percent[8];
    // The percentage is rounded while the bar is cut down: a share of 0.999 shows 100% but 39 of
    // 40 cells. Padding to four columns lets a text such as " 7%" cover all that an earlier one
    // wrote.
    std::snprintf(percent, sizeof percent, "%2ld%%", std::lround(share * 100));
    std::string text = percent;
    text.resize(4, ' ');
    video::WriteText(kPercentColumn, kBarRow, text, kPercentAttr);
}

bool UserDatabaseSized() {
    const UserFiles names = UserFileNames();
    if (!FileExists(names.database)) return true;
    DosFile database;
    Status status;
    // A database that cannot be opened or whose header cannot be read counts as not fitting.
    return database.Open(names.database, Program().open_mode) == dos::kOk && ReadStatus(database, status) &&
           static_cast<std::uint32_t>(status.record_length) == WantedLength();
}

bool ResizeUserDatabase(bool ask) {
    const UserFiles names = UserFileNames();
    if (!FileExists(names.database)) return true;
    DosFile database;
    if (database.Open(names.database, Program().open_mode) != dos::kOk) {
        ShowError("Unable to open ALLUSERS.DAT");
        return false;
    }
    const std::uint32_t wanted = WantedLength();
    Status status;
    // Must come before Rewrite, which divides the file size by this record length.
    if (!ReadStatus(database, status) || !Workable(status, wanted)) {
        ShowError("Error reading user status record");
        return false;
    }
    if (static_cast<std::uint32_t>(status.record_length) == wanted) return true;
    // Without `ask` the box only announces the resize, which then goes ahead; with it, a no leaves
    // the database untouched.
    if (!ask) {
        ShowError("User database needs to be resized");
    } else if (!AskYesNoBox("IMPORTANT", "User database must be resized, keep change and resize", true)) {
        return false;
    }
    return Rewrite(database, names, status, wanted);
}

}  // namespace ormb::config
