#include "upgrade/message_conversion.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "doorlib/message_record.h"
#include "doorlib/var_records.h"
#include "isam/isam.h"
#include "platform/dos/dos.h"
#include "platform/runtime/text.h"
#include "upgrade/database_engine.h"
#include "upgrade/old_files.h"
#include "upgrade/old_list.h"
#include "upgrade/old_record.h"
#include "upgrade/record_sort.h"
#include "upgrade/screens.h"
#include "upgrade/upgrade_state.h"
#include "upgrade/utilities.h"

namespace ormb::upgrade {

namespace {

enum class Road : std::uint8_t { kRelease1, kRelease2 };

constexpr std::size_t kLineWidth = 72;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kEndOfText = 26;
constexpr std::uint16_t kStatusUsed = 12;
constexpr std::string_view kMessages = "Messages";
constexpr std::size_t kConferenceLetters = 26;  // A to Z
constexpr std::uint16_t kEveryEntry =
    dos::attr::kHidden | dos::attr::kSystem | dos::attr::kDirectory;

// Release 1 headers and lines; layout B has two more bytes after the first word.
struct Release1Layout {
    std::size_t header_size;
    std::size_t line_size;
    std::size_t shift;  // 0 or 2
};
constexpr Release1Layout kLayoutA{150, 87, 0};
constexpr Release1Layout kLayoutB{152, 89, 2};

// The message base of the current conference and the numbers given so far.
class MessageBases {
public:
    void Add(const OldMessageRecord& old, Road road);
    void Finish();

private:
    void Open(int conference);
    // Adds the status record, which must become record 1 of the open base, or the program ends.
    void AddStatusRecord();
    // Whether the directory held a file of the base when the first base was opened.
    bool FoundAtStart(const std::string& base) const;
    void Write(const doorlib::MessageRecord& message);

    isam::IsamFileBlock* block_ = nullptr;
    char letter_ = ' ';
    int conference_ = -1;
    std::string directory_;                  // cwd\MSG\, made at the first open
    std::set<std::string> found_;            // the names in it then
    std::bitset<kConferenceLetters> opened_;  // the conferences whose base this run opened
    // The conferences whose base this run made, and the highest number it wrote into each: the
    // numbers come in order, so that a higher one is not in the base yet.
    std::bitset<kConferenceLetters> made_;
    std::array<std::uint16_t, kConferenceLetters> highest_{};
    doorlib::MessageRecord message_{};       // the record being built
};

// The working record of a road, cleared before each message: only the bytes that the last
// message set are cleared again.
class WorkingMessage {
public:
    // The record, all zero.
    OldMessageRecord& Cleared() {
        std::fill_n(std::as_writable_bytes(std::span(&record_, 1)).begin(), set_, std::byte{0});
        set_ = sizeof record_;
        return record_;
    }
    // Only the first `bytes` of the record were set since it was cleared.
    void SetUpTo(std::size_t bytes) { set_ = std::min(bytes, sizeof record_); }

private:
    OldMessageRecord record_{};
    std::size_t set_ = 0;
};

// The conference's number in three digits.
std::string BaseNumber(int conference) {
    std::string number = std::to_string(conference);
    number.insert(0, 3 - std::min<std::size_t>(3, number.size()), '0');
    return number;
}

bool MessageBases::FoundAtStart(const std::string& base) const {
    for (const char* extension : {".DAT", ".IX", ".DIA"}) {
        if (found_.contains(base + extension)) return true;
    }
    return false;
}

void MessageBases::Open(int conference) {
    Finish();
    if (directory_.empty()) {
        directory_ = CurrentDirectory() + "MSG";
        ForceDirectories(directory_);
        directory_ += '\\';
        dos::SearchRec entry;
        for (auto e = dos::FindFirst(directory_ + "*.*", kEveryEntry, entry); e == dos::kOk;
             e = dos::FindNext(entry)) {
            found_.insert(entry.name);
        }
    }
    const std::string base = "MSG" + BaseNumber(conference);
    const std::string name = directory_ + base;
    // A base this run has opened before is no old file, and it exists; one whose files the
    // directory did not hold at the first open has none, as only this run writes there.
    const bool opened_before = opened_.test(static_cast<std::size_t>(conference));
    const bool found = !opened_before && FoundAtStart(base);
    std::string old_name;
    if (found && IsOldFileBlock(name, old_name)) ShowFatalMessage(OldFileText(old_name));
    if (!opened_before && !(found && IsPlainFile(name + ".DAT"))) {
        isam::BTCreateFileBlock(name, doorlib::kMessageSectionLength, doorlib::kMessageIndexes,
                                doorlib::MessageIndexKeys());
        if (!isam::IsamOK) {
            ShowFatalMessage("Unable to create message database. " +
                             std::to_string(isam::IsamError));
        }
        isam::BTOpenFileBlock(block_, name, false, false, false, false);
        if (!isam::IsamOK) {
            ShowFatalMessage("Unable to open message database. " + std::to_string(isam::IsamError));
        }
        AddStatusRecord();
        made_.set(static_cast<std::size_t>(conference));
    } else {
        isam::BTOpenFileBlock(block_, name, false, false, false, false);
        if (!isam::IsamOK) {
            ShowFatalMessage("Unable to open message database. " + std::to_string(isam::IsamError));
        }
        // A base that a run cut short made and left without records lacks its status record:
        // it gets one first, so that no message takes record 1.
        doorlib::MessageStatusRecord status{};
        isam::BTGetRec(block_, 1, std::as_writable_bytes(std::span(&status, 1)), true);
        if (!isam::IsamOK) AddStatusRecord();
    }
    opened_.set(static_cast<std::size_t>(conference));
    conference_ = conference;
}

void MessageBases::AddStatusRecord() {
    const doorlib::MessageStatusRecord status = doorlib::NewMessageStatus();
    std::int32_t record = 0;
    isam::BTAddRec(block_, record, std::as_bytes(std::span(&status, 1)));
    if (!isam::IsamOK || record != 1) ShowFatalMessage("Unable to add message status record");
}

void MessageBases::Finish() {
    if (block_ == nullptr) return;
    const std::uint16_t count = Upgrade().message_counters[static_cast<std::size_t>(conference_)];
    doorlib::MessageStatusRecord status = doorlib::NewMessageStatus();
    status.lowest = 1;
    status.highest = count;
    status.count = count;
    status.used = kStatusUsed;
    isam::BTPutRec(block_, 1, std::as_bytes(std::span(&status, 1)), false);
    const bool written = isam::IsamOK;
    isam::BTCloseFileBlock(block_);
    block_ = nullptr;
    if (!written || !isam::IsamOK) NotConverted(kMessages);
}

void MessageBases::Write(const doorlib::MessageRecord& message) {
    const auto conference = static_cast<std::size_t>(conference_);
    const std::uint16_t number = message.number;
    std::uint16_t& highest = highest_[conference];
    std::int32_t record = 0;
    if (!made_.test(conference) || number <= highest) {
        isam::BTFindKey(block_, 1, record, doorlib::MessageKey(1, message));
        if (isam::IsamOK) return;
    }
    highest = std::max(highest, number);
    doorlib::AddVariableRec(
        block_, record,
        std::as_bytes(std::span(&message, 1)).first(doorlib::MessageLength(message)));
    if (!isam::IsamOK) {
        ShowFatalMessage("Error adding message record, " + std::to_string(isam::IsamError));
    }
    for (std::uint16_t key = 1; key <= doorlib::kMessageIndexes; ++key) {
        const doorlib::Key k = doorlib::MessageKey(key, message);
        if (k.empty()) continue;
        isam::BTAddKey(block_, key, record, k);
        if (!isam::IsamOK) ShowFatalMessage("unable to add key");
    }
}

void MessageBases::Add(const OldMessageRecord& old, Road road) {
    using namespace doorlib::message_flag;
    UpgradeState& s = Upgrade();
    const char letter = old.conference == ' ' ? 'A' : rt::UpperChar(old.conference);
    // Only the conferences A to Z have numbers of their own.
    if (letter < 'A' || letter > 'Z') return;
    if (letter != letter_) {
        Open(letter - 'A');
        letter_ = letter;
    }
    // Only the header and the text written below are stored: the header is cleared.
    doorlib::MessageRecord& m = message_;
    std::ranges::fill(
        std::as_writable_bytes(std::span(&m, 1)).first(doorlib::kMessageHeaderLength), std::byte{0});
    m.number = ++s.message_counters[static_cast<std::size_t>(letter - 'A')];
    m.from = old.from.view().substr(0, 36);
    m.to = old.to.view().substr(0, 36);
    m.subject = old.subject.view();
    m.written_day =
        road == Road::kRelease2 ? DayFrom1600(old.date) : static_cast<std::uint16_t>(old.date);
    m.written_time = old.time;
    std::uint16_t flags = 0;
    if (old.flags[4] != 0) {
        m.received_day = m.written_day;
        m.received_time = m.written_time;
        flags |= kPersonal | kReceived;
    }
    if (letter == 'Y') flags |= kListed;
    if (old.flags[3] != 0) flags |= 0x0010;
    if (old.flags[2] != 0) flags |= 0x0008;
    if (old.flags[1] != 0) flags |= 0x0020;
    if (old.flags[0] != 0) flags |= 0x0001;
    if (m.to.view() != "ALL") flags |= kPersonal;
    m.flags = flags;
    std::size_t length = 0;
    const std::size_t lines = std::min<std::size_t>(old.lines, kOldMessageLines);
    for (std::size_t i = 0; i < lines; ++i) {
        const std::string_view line = old.text[i].view().substr(0, kLineWidth);
        std::memcpy(m.text + length, line.data(), line.size());
        length += line.size();
        m.text[length++] = kCarriageReturn;
    }
    m.text[length++] = kEndOfText;
    m.text_length = static_cast<std::uint16_t>(length);
    if (old.in_use != 0) return;
    Write(m);
    ++s.message_total;
}

// One release 1 file of fixed records in the old message path.
struct Release1File {
    const char* name;
    const char* sorted;
    std::size_t size;
    const char* read_error;  // nullptr: a read failure ends the file
};

std::uint16_t WordOf(const std::byte* record, std::size_t at) {
    std::uint16_t value;
    std::memcpy(&value, record + at, sizeof value);
    return value;
}
std::int16_t NumberOf(const std::byte* record, std::size_t at) {
    return static_cast<std::int16_t>(WordOf(record, at));
}

// Sorts the records in use of the old file into its work file; false when the sort failed.
bool SortOldFile(const Release1File& file, const SortLess& less) {
    const std::string old_name = WithBackslash(Upgrade().message_path) + file.name;
    if (IsOldFile(kSortWorkFile)) ShowFatalMessage(OldFileText(kSortWorkFile));
    const int result = SortRecords(
        static_cast<int>(file.size),
        [&] {
            RecordReader in(file.size);
            if (!in.Open(old_name)) ShowFatalMessage(std::string("Unable to open ") + file.name + ".");
            std::vector<std::byte> record(file.size);
            while (in.Next(record.data())) {
                if (WordOf(record.data(), 0) == 0) SortPutRecord(record.data());
            }
            if (in.failed() && file.read_error != nullptr) ShowFatalMessage(file.read_error);
        },
        less,
        [&] {
            RecordWriter out(file.size);
            if (IsOldFile(file.sorted)) ShowFatalMessage(OldFileText(file.sorted));
            if (!out.Create(file.sorted)) {
                ShowFatalMessage(std::string("Unable to create ") + file.sorted + ".");
            }
            const std::string failed = std::string("Error putting records in ") + file.sorted + ".";
            std::vector<std::byte> record(file.size);
            while (!SortAtEnd()) {
                SortGetRecord(record.data());
                if (!out.Write(record.data())) ShowFatalMessage(failed);
            }
            if (!out.Close()) ShowFatalMessage(failed);
        });
    if (result == sort_result::kOk) return true;
    ShowMessageAndWait("Error in sort #" + std::to_string(result) + ".");
    NotConverted(kMessages);
    return false;
}

// Reads a work file record by record.
class SortedFile {
public:
    SortedFile(const char* name, std::size_t size) : file_(size), record_(size) {
        if (!file_.Open(name)) ShowFatalMessage(std::string("Unable to open ") + name + ".");
    }
    // The next record, or nullptr at the end.
    const std::byte* Next() { return file_.Next(record_.data()) ? record_.data() : nullptr; }

private:
    RecordReader file_;
    std::vector<std::byte> record_;
};

std::string_view Text(const std::byte* record, std::size_t at, std::size_t room) {
    const auto length = std::min<std::size_t>(static_cast<std::uint8_t>(record[at]), room);
    return {reinterpret_cast<const char*>(record + at + 1), length};
}

// The lines of each header are the line records of its number, in order: records of lower
// numbers belong to no header and are passed over, higher ones wait for their header.
class LineMerge {
public:
    LineMerge(const char* name, const Release1Layout& layout)
        : lines_(name, layout.line_size), shift_(layout.shift) {
        line_ = lines_.Next();
    }
    void Fill(OldMessageRecord& message, std::int16_t number) {
        while (line_ != nullptr && NumberOf(line_, 2 + shift_) < number) line_ = lines_.Next();
        for (std::size_t i = 0;
             i < message.lines && line_ != nullptr && NumberOf(line_, 2 + shift_) == number; ++i) {
            message.text[i] = Text(line_, 6 + shift_, 80);
            line_ = lines_.Next();
        }
    }

private:
    SortedFile lines_;
    std::size_t shift_;
    const std::byte* line_;
};

// Fills a cleared record from the header.
void FillFromHeader(OldMessageRecord& m, const std::byte* header, std::size_t shift) {
    m.in_use = 0;
    m.number = WordOf(header, 2 + shift);
    const std::string_view stamp = Text(header, 4 + shift, 14);
    m.date = DayFromOldText(stamp.substr(0, 8));
    m.time = SecondsFromOldText(stamp.size() > 9 ? stamp.substr(9, 5) : "");
    m.from = Text(header, 19 + shift, 37);
    MakeUpperCase(m.from);
    m.to = Text(header, 57 + shift, 37);
    MakeUpperCase(m.to);
    std::string_view subject = Text(header, 95 + shift, 40);
    if (subject.starts_with("(R) ")) subject.remove_prefix(4);
    m.subject = subject;
    m.conference = rt::UpperChar(static_cast<char>(header[136 + shift]));
    m.lines = static_cast<std::uint8_t>(
        std::min<std::size_t>(static_cast<std::uint8_t>(header[137 + shift]), kOldMessageLines));
    m.reply = NumberOf(header, 146 + shift) > 0 || NumberOf(header, 148 + shift) > 0 ? 1 : 0;
    for (std::size_t f = 0; f < 5; ++f)
        m.flags[f] = static_cast<std::uint8_t>(header[141 + shift + f]);
}

}  // namespace

void ConvertMessagesFromV1() {
    const Release1Layout& layout =
        MessageLayoutOf(Upgrade().release) == MessageLayout::kB ? kLayoutB : kLayoutA;
    const std::size_t shift = layout.shift;
    const Release1File headers{"MSGHEADR.DAT", "MSGHEADR.SOR", layout.header_size,
                               "Error reading MSGHEADR.DAT."};
    const Release1File lines{"MSGINFO.DAT", "MSGINFO.SOR", layout.line_size,
                             shift == 0 ? "Error reading MSGHINFO.DAT." : nullptr};
    MessageBases bases;
    const bool sorted =
        SortOldFile(headers,
                    [shift](const std::byte* a, const std::byte* b) {
                        return NumberOf(a, 2 + shift) < NumberOf(b, 2 + shift);
                    }) &&
        SortOldFile(lines, [shift](const std::byte* a, const std::byte* b) {
            const std::int16_t na = NumberOf(a, 2 + shift);
            const std::int16_t nb = NumberOf(b, 2 + shift);
            return na != nb ? na < nb : NumberOf(a, 4 + shift) < NumberOf(b, 4 + shift);
        });
    if (sorted && !OpenDatabaseEngine()) NotConverted(kMessages);
    if (sorted && Upgrade().engine_ready) {
        SortedFile sorted_headers(headers.sorted, headers.size);
        LineMerge merge(lines.sorted, layout);
        WorkingMessage working;
        while (const std::byte* header = sorted_headers.Next()) {
            OldMessageRecord& message = working.Cleared();
            FillFromHeader(message, header, shift);
            merge.Fill(message, static_cast<std::int16_t>(message.number));
            working.SetUpTo(offsetof(OldMessageRecord, text) + message.lines * sizeof message.text[0]);
            bases.Add(message, Road::kRelease1);
        }
    }
    bases.Finish();
}

void ConvertMessagesFromV2() {
    MessageBases bases;
    if (!OpenDatabaseEngine()) {
        ShowMessageAndWait("Error converting messages");
        return NotConverted(kMessages);
    }
    const std::string path = WithBackslash(Upgrade().message_path);
    if (!IsPlainFile(path + "MSGFILE.DAT")) ShowFatalMessage("MSGFILE.DAT was not found");
    isam::IsamFileBlock* old = nullptr;
    // Read-only where the old file block allows it, so that its files keep their bytes and a
    // read-only copy of them converts; a dialog file that a read-only open cannot take (the
    // station table of a board of several nodes, a log to replay) has it opened for writing.
    isam::BTOpenFileBlock(old, path + "MSGFILE", true, false, false, false);
    if (isam::IsamError == isam::kErrDialogReadOnly) {
        isam::BTOpenFileBlock(old, path + "MSGFILE", false, false, false, false);
    }
    if (!isam::IsamOK) {
        ShowFatalMessage("Unable to open old MSGFILE.DAT " + std::to_string(isam::IsamError));
    }
    const std::int32_t total = isam::BTUsedKeys(old, 1);
    std::int32_t count = 0;
    std::int32_t record = 0;
    std::string key;
    WorkingMessage working;
    isam::BTClearKey(old, 4);
    for (isam::BTNextKey(old, 4, record, key); isam::IsamOK; isam::BTNextKey(old, 4, record, key)) {
        ++count;
        OldMessageRecord& message = working.Cleared();
        std::uint16_t length = sizeof message;
        doorlib::GetVariableRec(old, record, std::as_writable_bytes(std::span(&message, 1)),
                                length);
        // The read sets no byte past the length it gives.
        working.SetUpTo(length);
        if (!isam::IsamOK) {
            NotConverted(kMessages);
            continue;
        }
        bases.Add(message, Road::kRelease2);
        ShowProgress("Messages", count, total, 8, 10);
    }
    // Only "no further key" is the end of the messages.
    if (isam::IsamError != isam::kErrNextNone) {
        ShowMessageAndWait("Error converting messages");
        NotConverted(kMessages);
    }
    bases.Finish();
    isam::BTCloseFileBlock(old);
    ShowProgress("Messages", 1, 1, 10, 10);
}

}  // namespace ormb::upgrade
