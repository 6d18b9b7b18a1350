#include "renum/message_base.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "doorlib/key_forms.h"
#include "doorlib/message_record.h"
#include "doorlib/record_view.h"
#include "doorlib/var_records.h"
#include "platform/dos/dos.h"

namespace ormb::renum {
namespace {

using doorlib::MessageRecord;

constexpr std::uint16_t kNumberIndex = 1;
constexpr std::uint16_t kListedIndex = 6;
constexpr std::int32_t kStatusReference = 1;

// One message as stored, with its header as a record.
class Message {
public:
    Message() : bytes_(doorlib::kMostVariableRecord) {}

    // Finds the old number in index 1 and reads the message; false when either fails.
    bool Read(isam::IsamFileBlock* base, std::uint16_t number) {
        isam::BTFindKey(base, kNumberIndex, reference_, doorlib::WordToKey(number));
        return isam::IsamOK && ReadAt(base, reference_);
    }
    // Reads the message of a record (with `head_only` no more than its header); false when
    // that fails.
    bool ReadAt(isam::IsamFileBlock* base, std::int32_t reference, bool head_only = false) {
        reference_ = reference;
        length_ = static_cast<std::uint16_t>(head_only ? doorlib::kMessageHeaderLength
                                                       : doorlib::kMostVariableRecord);
        doorlib::GetVariableRec(base, reference_, bytes_, length_);
        if (!isam::IsamOK) return false;
        FillHeader();
        return true;
    }
    // The message of a record from its header's stored bytes, read before.
    void SetHead(std::int32_t reference, std::span<const std::byte> head) {
        reference_ = reference;
        length_ = static_cast<std::uint16_t>(head.size());
        std::copy(head.begin(), head.end(), bytes_.begin());
        FillHeader();
    }

    // Gives the message its new number and the number its old reply-to number maps to.
    void Renumber(std::uint16_t number, std::uint16_t old_reply_to, const NumberMap& map) {
        header_.number = number;
        header_.reply_to = map[old_reply_to];
        std::memcpy(bytes_.data(), &header_, Head().size());
    }

    std::span<const std::byte> Stored() const { return std::span(bytes_).first(length_); }
    // The stored bytes the header covers.
    std::span<const std::byte> Head() const {
        return Stored().first(std::min<std::size_t>(length_, doorlib::kMessageHeaderLength));
    }
    // The header; its text is not filled.
    const MessageRecord& Header() const { return header_; }
    std::int32_t& Reference() { return reference_; }

private:
    // Only the header's fields are used: the text stays in the stored bytes.
    void FillHeader() {
        auto* header = reinterpret_cast<std::byte*>(&header_);
        std::fill_n(header, doorlib::kMessageHeaderLength, std::byte{0});
        std::copy(Head().begin(), Head().end(), header);
    }

    std::vector<std::byte> bytes_;
    std::uint16_t length_ = 0;
    std::int32_t reference_ = 0;
    MessageRecord header_{};
};

std::string UnreadableMessage(std::uint16_t number, std::uint16_t conference) {
    return "Unable to read message " + std::to_string(number) + " of conference " +
           std::to_string(conference);
}

// The stored header bytes of a base's messages in list order, kept from the check before the
// renumber so that the rewrite in place need not read them again.
class Heads {
public:
    explicit Heads(std::size_t count)
        : bytes_(count * doorlib::kMessageHeaderLength), lengths_(count) {}

    void Keep(std::size_t i, std::span<const std::byte> head) {
        std::copy(head.begin(), head.end(), bytes_.begin() + Offset(i));
        lengths_[i] = static_cast<std::uint16_t>(head.size());
    }
    std::span<const std::byte> operator[](std::size_t i) const {
        return std::span(bytes_).subspan(Offset(i), lengths_[i]);
    }

private:
    static std::size_t Offset(std::size_t i) { return i * doorlib::kMessageHeaderLength; }

    std::vector<std::byte> bytes_;
    std::vector<std::uint16_t> lengths_;
};

// Every listed message must be readable before anything is changed: a message left out would
// leave a hole that the map does not know of. Each is read at the record index 1 gave for it,
// its reply-to number noted as the journal keeps it and its header kept in `heads` if given.
bool AllMessagesReadable(Run& run, isam::IsamFileBlock* base, Message& message,
                         std::uint16_t conference, std::vector<JournalMessage>& messages,
                         Heads* heads) {
    for (std::size_t i = 0; i < messages.size(); ++i) {
        JournalMessage& listed = messages[i];
        if (!message.ReadAt(base, listed.reference)) {
            run.log.Write(UnreadableMessage(listed.number, conference));
            return false;
        }
        listed.reply_to = message.Header().reply_to;
        if (heads != nullptr) heads->Keep(i, message.Head());
    }
    return true;
}

// Adds the message's keys to `block` (whose index may be built for another file block's
// records); answers whether one of them went into index 6.
bool AddMessageKeys(Run& run, isam::IsamFileBlock* block, Message& message,
                    std::string_view failure) {
    bool listed = false;
    for (std::uint16_t key = 1; key <= doorlib::kMessageIndexes; ++key) {
        const doorlib::Key bytes = doorlib::MessageKey(key, message.Header());
        if (bytes.empty()) continue;
        isam::BTAddKey(block, key, message.Reference(), bytes);
        if (!isam::IsamOK) run.Fatal(failure);
        listed = listed || key == kListedIndex;
    }
    return listed;
}

// Takes every message in turn (`read`, given its place in the list), gives it its new number
// and mapped reply-to, lets `store` keep it (answering whether it is listed in index 6) and
// shows the progress; answers how many of the messages are listed.
template <typename Read, typename Store>
std::size_t ForEachMessage(Run& run, Message& message, std::uint16_t conference,
                           const std::vector<JournalMessage>& messages, Read read, Store store) {
    std::size_t listed = 0;
    for (std::size_t i = 1; i <= messages.size(); ++i) {
        const JournalMessage& old = messages[i - 1];
        if (!read(old, i - 1)) run.Fatal(UnreadableMessage(old.number, conference));
        message.Renumber(static_cast<std::uint16_t>(i), old.reply_to, run.map);
        if (store()) ++listed;
        run.screen->ShowProgress(kMessageBarRow, i, messages.size());
    }
    return listed;
}

// The status record after renumbering: the messages run from 1 to `count`, those listed in
// index 6 not counted.
void UpdateStatus(Run& run, isam::IsamFileBlock* base, std::size_t count, std::size_t listed) {
    doorlib::MessageStatusRecord status{};
    isam::BTGetRec(base, kStatusReference, doorlib::BufferOf(status), true);
    if (!isam::IsamOK) run.Fatal(EngineError(" reading message status record"));
    status.free_link = 0;
    status.lowest = count > 0 ? 1 : 0;
    status.highest = static_cast<std::uint16_t>(count);
    status.count = static_cast<std::uint16_t>(count - listed);
    status.renumbered = run.map[status.renumbered];
    status.used = 12;
    status.next = 0;
    isam::BTPutRec(base, kStatusReference, doorlib::StoredBytes(status), false);
    if (!isam::IsamOK) run.Fatal(EngineError(" writing message status record"));
}

// False (logged) when the close failed.
bool CloseLogged(Run& run, isam::IsamFileBlock*& block, const std::string& failure) {
    isam::BTCloseFileBlock(block);
    if (isam::IsamOK) return true;
    run.log.Write(failure);
    return false;
}

// Whether DOS finds no file of that name.
bool Gone(const std::string& name) {
    std::uint16_t attributes = 0;
    return dos::GetAttributes(name, attributes) == dos::kFileNotFound;
}

std::string BaseCloseFailure(std::uint16_t conference) {
    return "Error closing conference " + std::to_string(conference) + " message base";
}

// TEMP in the message directory, a new file block of the base's form, open.
isam::IsamFileBlock* CreateTemporary(Run& run, const std::string& name) {
    isam::BTCreateFileBlock(name, doorlib::kMessageSectionLength, doorlib::kMessageIndexes,
                            doorlib::MessageIndexKeys());
    if (!isam::IsamOK) run.Fatal("Unable to create temporary database");
    isam::IsamFileBlock* temp = nullptr;
    isam::BTOpenFileBlock(temp, name, false, false, false, false);
    if (!isam::IsamOK) run.Fatal("Unable to open temporary database");
    return temp;
}

// Closes TEMP; false (logged) when it may not be whole.
bool CloseTemporary(Run& run, isam::IsamFileBlock*& temp) {
    isam::BTCloseFileBlock(temp);
    if (isam::IsamOK) return true;
    run.log.Write("Error closing temporary database");
    return false;
}

// Builds TEMP; true when it is whole.
bool RenumberQuick(Run& run, isam::IsamFileBlock*& base, Message& message,
                   std::string_view directory, std::uint16_t conference,
                   const std::vector<JournalMessage>& messages) {
    const std::string temp_name = TemporaryName(directory);
    isam::IsamFileBlock* temp = CreateTemporary(run, temp_name);
    doorlib::MessageStatusRecord status{};
    isam::BTGetRec(base, kStatusReference, doorlib::BufferOf(status), true);
    if (!isam::IsamOK) run.Fatal(EngineError(" reading message status record"));
    std::int32_t status_reference = 0;
    isam::BTAddRec(temp, status_reference, doorlib::StoredBytes(status));
    if (!isam::IsamOK) run.Fatal("Unable to add message status record");

    // Each message is found by its number, as the base's index gives it, and read whole.
    const auto read = [&](const JournalMessage& old, std::size_t) {
        return message.Read(base, old.number);
    };
    const auto copy = [&] {
        doorlib::AddVariableRec(temp, message.Reference(), message.Stored());
        if (!isam::IsamOK) run.Fatal("Error adding record to temporary database");
        return AddMessageKeys(run, temp, message, "Error adding key to temporary database");
    };
    const std::size_t listed = ForEachMessage(run, message, conference, messages, read, copy);
    UpdateStatus(run, temp, messages.size(), listed);
    const bool temp_closed = CloseTemporary(run, temp);
    CloseLogged(run, base, BaseCloseFailure(conference));
    // A copy that may not be whole never takes the base's place.
    return temp_closed;
}

// Puts TEMP's index in the place of the base's in one step; the data file TEMP had only for it
// goes.
bool ReplaceIndex(RenumLog& log, const std::string& temp, std::string_view name) {
    if (dos::ReplaceFile(temp + ".IX", std::string(name) + ".IX") != dos::kOk) {
        log.Write("WARNING: Unable to rename temporary message index.");
        return false;
    }
    dos::Delete(temp + ".DAT");
    return true;
}

// Each message keeps its record and its sections: only its header is rewritten, so the data
// file's structure never changes and a record is always either as before or as after. The new
// keys go into a fresh index built in TEMP, which takes the place of the base's index at the
// end; until then the base keeps its old index. A run cut short is finished from the journal.
// `heads` holds the messages' headers when the check before read them; a run finishing from
// the journal has none.
bool RenumberInPlace(Run& run, isam::IsamFileBlock*& base, Message& message,
                     std::string_view directory, std::string_view name, std::uint16_t conference,
                     const std::vector<JournalMessage>& messages, const Heads* heads) {
    const std::string temp_name = TemporaryName(directory);
    isam::IsamFileBlock* temp = CreateTemporary(run, temp_name);
    // Each message is found by its record (a run finishing from the journal may meet the base
    // with its new index), and only its header is read.
    const auto read = [&](const JournalMessage& old, std::size_t i) {
        if (heads == nullptr) return message.ReadAt(base, old.reference, true);
        message.SetHead(old.reference, (*heads)[i]);
        return true;
    };
    const auto rewrite = [&] {
        doorlib::PutVariableRecHead(base, message.Reference(), message.Head());
        if (!isam::IsamOK) run.Fatal("Error updating message record");
        return AddMessageKeys(run, temp, message, "Unable to add key to message database");
    };
    const std::size_t listed = ForEachMessage(run, message, conference, messages, read, rewrite);
    UpdateStatus(run, base, messages.size(), listed);
    const bool temp_closed = CloseTemporary(run, temp);
    // A base whose rewritten headers may not all be on disk keeps its old index and its journal.
    const bool base_closed = CloseLogged(run, base, BaseCloseFailure(conference));
    return temp_closed && base_closed && ReplaceIndex(run.log, temp_name, name);
}

}  // namespace

std::string TemporaryName(std::string_view directory) { return std::string(directory) + "TEMP"; }

std::optional<std::vector<JournalMessage>> ReadOldNumbers(Run& run, isam::IsamFileBlock* base) {
    run.map.ClearList();
    std::vector<JournalMessage> listed;
    isam::BTClearKey(base, kNumberIndex);
    std::int32_t reference = 0;
    std::string key;
    for (;;) {
        isam::BTNextKey(base, kNumberIndex, reference, key);
        if (!isam::IsamOK) break;
        const std::uint16_t number = doorlib::KeyToWord(key);
        // A sound index gives the numbers rising, which the map is built on: one that does not
        // rise is a damaged index.
        if (!listed.empty() && number <= listed.back().number) {
            isam::IsamOK = false;
            isam::IsamError = isam::kErrFileDefect;
            return std::nullopt;
        }
        run.map.Append(number);
        listed.push_back({number, 0, reference});
        run.screen->ShowOldHigh(number);
    }
    // Only "no further key" is the end of the messages.
    if (isam::IsamError != isam::kErrNextNone) return std::nullopt;
    isam::ClearIsamError();
    return listed;
}

bool RenumberBase(Run& run, isam::IsamFileBlock*& base, std::string_view directory,
                  std::string_view name, std::uint16_t conference,
                  std::vector<JournalMessage> listed) {
    Message message;
    Journal journal{conference, std::move(listed), {}, false};
    // The rewrite in place takes the headers the check read.
    Heads heads(run.quick ? 0 : journal.messages.size());
    if (!AllMessagesReadable(run, base, message, conference, journal.messages,
                             run.quick ? nullptr : &heads)) {
        CloseLogged(run, base, BaseCloseFailure(conference));
        return false;
    }
    if (run.quick) {
        return RenumberQuick(run, base, message, directory, conference, journal.messages);
    }
    if (WriteJournal(name, journal) != dos::kOk) {
        run.log.Write("Unable to write " + JournalName(name));
        CloseLogged(run, base, BaseCloseFailure(conference));
        return false;
    }
    return RenumberInPlace(run, base, message, directory, name, conference, journal.messages, &heads);
}

bool FinishBase(Run& run, isam::IsamFileBlock*& base, std::string_view directory,
                std::string_view name, const Journal& journal) {
    run.map.ClearList();
    for (const JournalMessage& m : journal.messages) run.map.Append(m.number);
    run.map.Build();
    if (!journal.messages.empty()) run.screen->ShowOldHigh(journal.messages.back().number);
    run.screen->ShowNewHigh(static_cast<std::uint16_t>(journal.messages.size()));
    Message message;
    return RenumberInPlace(run, base, message, directory, name, journal.conference, journal.messages,
                           nullptr);
}

bool ReplaceBase(RenumLog& log, std::string_view temp, std::string_view name) {
    struct Step {
        std::string from, to;
    };
    struct Part {
        const char* extension;
        const char* backup;
        const char* warning;
    };
    static constexpr std::array<Part, 2> kParts = {{
        {".IX", ".IX$", "WARNING: Unable to rename temporary message index."},
        {".DAT", ".DA$", "WARNING: Unable to rename temporary message file."},
    }};
    const std::string base(name), copy(temp);
    std::vector<Step> done;
    for (const Part& part : kParts) {
        const std::string from = copy + part.extension, to = base + part.extension;
        // A part that a run cut short has put in place already.
        if (Gone(from)) continue;
        std::vector<Step> steps;
        if (!Gone(to)) {
            dos::Delete(base + part.backup);
            steps.push_back({to, base + part.backup});
        }
        steps.push_back({from, to});
        for (const Step& step : steps) {
            if (dos::Rename(step.from, step.to) != 0) {
                log.Write(part.warning);
                for (auto undo = done.rbegin(); undo != done.rend(); ++undo) {
                    dos::Rename(undo->to, undo->from);
                }
                return false;
            }
            done.push_back(step);
        }
    }
    dos::Delete(base + ".DIA");
    for (const Part& part : kParts) dos::Delete(base + part.backup);
    return true;
}

}  // namespace ormb::renum
