#include "renum/message_base.h"

#include <algorithm>
#include <array>
#include <cstring>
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
        if (!isam::IsamOK) return false;
        doorlib::GetVariableRecLen(base, reference_, bytes_, length_);
        if (!isam::IsamOK) return false;
        header_ = doorlib::RecordFrom<MessageRecord>(Stored());
        return true;
    }

    // Gives the message its new number and maps its reply-to number.
    void Renumber(std::uint16_t number, const NumberMap& map) {
        header_.number = number;
        header_.reply_to = map[header_.reply_to];
        const std::size_t header_bytes = std::min<std::size_t>(length_, doorlib::kMessageHeaderLength);
        std::memcpy(bytes_.data(), &header_, header_bytes);
    }

    std::span<const std::byte> Stored() const { return std::span(bytes_).first(length_); }
    const MessageRecord& Header() const { return header_; }
    std::int32_t& Reference() { return reference_; }

private:
    std::vector<std::byte> bytes_;
    std::uint16_t length_ = 0;
    std::int32_t reference_ = 0;
    MessageRecord header_{};
};

std::string UnreadableMessage(std::uint16_t number, std::uint16_t conference) {
    return "Unable to read message " + std::to_string(number) + " of conference " +
           std::to_string(conference);
}

// Every listed message must be readable before anything is changed: a message left out would
// leave a hole that the map does not know of, and in place it would keep its old number key.
bool AllMessagesReadable(Run& run, isam::IsamFileBlock* base, Message& message,
                         std::uint16_t conference) {
    for (std::uint16_t number : run.map.OldNumbers()) {
        if (!message.Read(base, number)) {
            run.log.Write(UnreadableMessage(number, conference));
            return false;
        }
    }
    return true;
}

void AddMessageKeys(Run& run, isam::IsamFileBlock* base, Message& message,
                    std::string_view failure) {
    for (std::uint16_t key = 1; key <= doorlib::kMessageIndexes; ++key) {
        const std::string bytes = doorlib::MessageKey(key, message.Header());
        if (bytes.empty()) continue;
        isam::BTAddKey(base, key, message.Reference(), bytes);
        if (!isam::IsamOK) run.Fatal(failure);
    }
}

// Reads every listed message afresh, lets `step` release its old number, gives it its new
// number and mapped reply-to, lets `step` store it, and shows the progress.
template <typename Step>
void ForEachMessage(Run& run, isam::IsamFileBlock* base, Message& message,
                    std::uint16_t conference, Step step) {
    const std::size_t count = run.map.Count();
    for (std::size_t i = 1; i <= count; ++i) {
        const std::uint16_t old_number = run.map.OldNumber(i);
        if (!message.Read(base, old_number)) run.Fatal(UnreadableMessage(old_number, conference));
        step.Release(old_number);
        message.Renumber(static_cast<std::uint16_t>(i), run.map);
        step.Store();
        run.screen->ShowProgress(kMessageBarRow, i, count);
    }
}

// The number of the key that `find` reaches in index 1 from `key`; 0 when there is none.
template <typename Find>
std::uint16_t NumberFound(isam::IsamFileBlock* base, std::string key, Find find) {
    std::int32_t reference = 0;
    find(base, kNumberIndex, reference, key);
    const std::uint16_t number = isam::IsamOK ? doorlib::KeyToWord(key) : 0;
    isam::ClearIsamError();
    return number;
}

// Every word key is at most the key of 65535, so the last key not above it is the last one.
void LastKey(isam::IsamFileBlock* base, std::uint16_t index, std::int32_t& reference,
             std::string& key) {
    isam::BTClearKey(base, index);
    isam::BTPrevKey(base, index, reference, key);
}

void UpdateStatus(Run& run, isam::IsamFileBlock* base) {
    doorlib::MessageStatusRecord status{};
    isam::BTGetRec(base, kStatusReference, doorlib::BufferOf(status), true);
    if (!isam::IsamOK) run.Fatal(EngineError(" reading message status record"));
    status.free_link = 0;
    status.lowest = NumberFound(base, doorlib::WordToKey(0), isam::BTSearchKeyAfter);
    status.highest = NumberFound(base, "", LastKey);
    status.count = static_cast<std::uint16_t>(isam::BTUsedKeys(base, kNumberIndex) -
                                              isam::BTUsedKeys(base, kListedIndex));
    status.renumbered = run.map[status.renumbered];
    status.used = 12;
    status.next = 0;
    isam::BTPutRec(base, kStatusReference, doorlib::StoredBytes(status), false);
    if (!isam::IsamOK) run.Fatal(EngineError(" writing message status record"));
}

void CloseLogged(Run& run, isam::IsamFileBlock*& block, const std::string& failure) {
    isam::BTCloseFileBlock(block);
    if (!isam::IsamOK) run.log.Write(failure);
}

std::string BaseCloseFailure(std::uint16_t conference) {
    return "Error closing conference " + std::to_string(conference) + " message base";
}

bool RenumberQuick(Run& run, isam::IsamFileBlock*& base, Message& message,
                   std::string_view directory, std::string_view name, std::uint16_t conference) {
    const std::string temp_name = std::string(directory) + "TEMP";
    isam::BTCreateFileBlock(temp_name, doorlib::kMessageSectionLength, doorlib::kMessageIndexes,
                            doorlib::MessageIndexKeys());
    if (!isam::IsamOK) run.Fatal("Unable to create temporary database");
    isam::IsamFileBlock* temp = nullptr;
    isam::BTOpenFileBlock(temp, temp_name, false, false, false, false);
    if (!isam::IsamOK) run.Fatal("Unable to open temporary database");

    doorlib::MessageStatusRecord status{};
    isam::BTGetRec(base, kStatusReference, doorlib::BufferOf(status), true);
    if (!isam::IsamOK) run.Fatal(EngineError(" reading message status record"));
    std::int32_t status_reference = 0;
    isam::BTAddRec(temp, status_reference, doorlib::StoredBytes(status));
    if (!isam::IsamOK) run.Fatal("Unable to add message status record");

    struct Copy {
        Run& run;
        isam::IsamFileBlock* temp;
        Message& message;
        void Release(std::uint16_t) {}
        void Store() {
            doorlib::AddVariableRec(temp, message.Reference(), message.Stored());
            if (!isam::IsamOK) run.Fatal("Error adding record to temporary database");
            AddMessageKeys(run, temp, message, "Error adding key to temporary database");
        }
    };
    ForEachMessage(run, base, message, conference, Copy{run, temp, message});
    UpdateStatus(run, temp);

    isam::BTCloseFileBlock(temp);
    const bool temp_closed = isam::IsamOK;
    if (!temp_closed) run.log.Write("Error closing temporary database");
    CloseLogged(run, base, BaseCloseFailure(conference));
    // A copy that may not be whole never takes the base's place.
    return temp_closed && ReplaceBase(run.log, temp_name, name);
}

bool RenumberInPlace(Run& run, isam::IsamFileBlock*& base, Message& message,
                     std::uint16_t conference) {
    for (std::uint16_t index = 2; index <= doorlib::kMessageIndexes; ++index) {
        isam::BTEmptyIndex(base, index);
        if (!isam::IsamOK) run.Fatal("Unable to delete index.");
    }
    struct Rewrite {
        Run& run;
        isam::IsamFileBlock* base;
        Message& message;
        void Release(std::uint16_t old_number) {
            isam::BTDeleteKey(base, kNumberIndex, message.Reference(), doorlib::WordToKey(old_number));
            if (!isam::IsamOK) run.Fatal("Unable to delete message number key");
        }
        void Store() {
            doorlib::PutVariableRec(base, message.Reference(), message.Stored());
            if (!isam::IsamOK) run.Fatal("Error updating message record");
            AddMessageKeys(run, base, message, "Unable to add key to message database");
        }
    };
    // Every smaller old number has moved already and the new number is never above the old
    // one, so the new number key meets no other.
    ForEachMessage(run, base, message, conference, Rewrite{run, base, message});
    UpdateStatus(run, base);
    CloseLogged(run, base, BaseCloseFailure(conference));
    return true;
}

}  // namespace

void ReadOldNumbers(Run& run, isam::IsamFileBlock* base) {
    run.map.ClearList();
    isam::BTClearKey(base, kNumberIndex);
    std::int32_t reference = 0;
    std::string key;
    for (;;) {
        isam::BTNextKey(base, kNumberIndex, reference, key);
        if (!isam::IsamOK) break;
        const std::uint16_t number = doorlib::KeyToWord(key);
        run.map.Append(number);
        run.screen->ShowOldHigh(number);
    }
    isam::ClearIsamError();
}

bool RenumberBase(Run& run, isam::IsamFileBlock*& base, std::string_view directory,
                  std::string_view name, std::uint16_t conference) {
    Message message;
    if (!AllMessagesReadable(run, base, message, conference)) {
        CloseLogged(run, base, BaseCloseFailure(conference));
        return false;
    }
    return run.quick ? RenumberQuick(run, base, message, directory, name, conference)
                     : RenumberInPlace(run, base, message, conference);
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
        dos::Delete(base + part.backup);
        const std::array<Step, 2> steps = {{{base + part.extension, base + part.backup},
                                            {copy + part.extension, base + part.extension}}};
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
