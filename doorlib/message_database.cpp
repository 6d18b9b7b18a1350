/*
 * Opens or creates the message base of a conference, and adds, purges and deletes its messages.
 * AddMessage first marks the recipient in the user database and releases that lock, then locks the
 * base for the purge, the numbering and the adding. The status counters live in the object between
 * LoadStatus and SaveStatus, so a change to them must reload and save under the base's lock. The
 * board's totals are kept apart in node record 0, under a lock of their own.
 */
#include "doorlib/message_database.h"

#include "doorlib/config_readers.h"
#include "doorlib/database_support.h"
#include "doorlib/door_data.h"
#include "doorlib/fatal_error.h"
#include "doorlib/key_forms.h"
#include "doorlib/net_notice.h"
#include "doorlib/node_info.h"
#include "doorlib/record_view.h"
#include "doorlib/text_utils.h"
#include "doorlib/user_database.h"
#include "doorlib/utilities.h"

namespace ormb::doorlib {

std::int32_t LastMessageRef = 0;

namespace {

constexpr std::uint16_t kNumberIndex = 1;
constexpr std::uint16_t kSubjectIndex = 4;
constexpr std::uint8_t kSubjectKeyLength = 21;
constexpr std::int32_t kStatusReference = 1;

void ChangeBack(const std::string& directory) {
    if (ChangeDirectory(directory) != 0) {
        FatalError("Could not change directory back to: " + directory);
    }
}

// The recipient's word for the conference; nullptr when a record of that length has none.
ConferenceWord* ConferenceWordOf(UserRecord& user, std::int32_t length, std::uint16_t conference) {
    // The stored record length decides how many 4-byte words follow the fixed part: 40 bytes
    // beyond it are 10 words, so conferences 0 to 9 have one and conference 10 gives nullptr.
    const std::int32_t words = (length - static_cast<std::int32_t>(kUserFixedLength)) / 4;
    return conference < words ? &user.conference[conference] : nullptr;
}

std::string CurrentUserName() {
    return RecordFrom<UserRecord>(std::as_bytes(std::span(CurrentUser))).name.str();
}

// Adds to the board's total of messages and of messages added, under the lock of record 0.
void CountMessages(std::int32_t total, std::uint16_t added) {
    // The record is read again under the lock, so that the sums start from what other nodes have
    // written. A purge passes -1 and 0: the total falls, but the count of messages added does not.
    LockNodeInfo(0);
    ReadNodeInfo(0, NodeRecord0);
    NodeRecord0.system.total_messages += total;
    NodeRecord0.system.messages_added =
        static_cast<std::uint16_t>(NodeRecord0.system.messages_added + added);
    WriteNodeInfo(0, NodeRecord0);
    UnlockNodeInfo(0);
}

[[noreturn]] void NumbersExhausted(MessageDatabase& base) {
    FatalError("Maximum message number exceeded 65535 in " + base.FileName());
}

// The first number after the highest one that index 1 does not hold yet.
std::uint16_t NextFreeNumber(MessageDatabase& base) {
    // AddMessage has ruled out a highest number of 65535, so the sum cannot wrap to 0. With 120 as
    // the highest and keys 121 and 122 already present, the answer is 123.
    std::uint16_t number = static_cast<std::uint16_t>(base.highest_number + 1);
    std::int32_t found = 0;
    while (base.FindKey(kNumberIndex, found, WordToKey(number))) {
        // Tested before the increment, which would otherwise wrap to 0 and let the search go on
        // from there.
        if (number == kMostMessageNumber) NumbersExhausted(base);
        ++number;
    }
    return number;
}

// Marks mail waiting for the recipient and answers the recipient's record (zero when there is
// none) and word for the conference.
UserRecord MarkRecipient(const MessageDatabase& base, const MessageRecord& message,
                         ConferenceWord& word) {
    // The user database must be open before a message is added.
    if (!DoorUserDatabase) FatalError("Unexpected call to AddMessage - please report to ZEP");
    UserDatabase& users = *DoorUserDatabase;
    const HeapCharge charge(sizeof(UserRecord));
    UserRecord user{};
    // Held from the search to the rewrite, so that no other node's change to the record falls
    // between the read and the write and is lost.
    users.LockFileBlock();
    const bool by_alias = (base.Conference().toggles & config::conference_toggle::kAliasNames) != 0;
    std::int32_t reference = 0;
    if (FindUserByName(users, by_alias, message.to.view(), reference)) {
        users.GetRec(reference, BufferOf(user));
        const std::int32_t length = isam::BTRecordLength(users.FileBlock());
        if (ConferenceWord* own = ConferenceWordOf(user, length, base.Conference().number)) {
            // A word that already has the mark is not written again. Without a user or a word for
            // the conference, `word` keeps the value the caller gave it.
            if ((own->flags & conference_flag::kMailWaiting) == 0) {
                own->flags |= conference_flag::kMailWaiting;
                // Written in the file's own record length, which may hold fewer conference words
                // than UserRecord has room for.
                PutUserRecord(users, reference, StoredBytes(user, static_cast<std::size_t>(length)));
            }
            word = *own;
        }
    }
    users.UnlockFileBlock();
    return user;
}

}  // namespace

std::unique_ptr<MessageDatabase> MessageDatabase::Init(std::uint16_t conference, bool required) {
    auto base = std::make_unique<MessageDatabase>();
    ReadConfDesc(conference, base->conference_);
    const std::string kept = CurrentDirectory();
    // A relative message path counts from the start directory, for the creation as well as the
    // opening. Both returns below put the caller's directory back.
    ChangeDirectory(StartDirectory);
    const std::string name = base->conference_.message_path.str() + "MSG" +
                             IntToStrZero(conference, 3);
    const std::string failure = "Could not open conference " + std::to_string(conference);
    const bool save_mode = ConfigRecord->safety_mode == 2;
    // A base is whole once it holds its status section.
    const bool made = MakeFileBlockOnce(name, [&] {
        isam::BTCreateFileBlock(name, kMessageSectionLength, kMessageIndexes, MessageIndexKeys());
        // The new base is opened here because the status section is added through it; the opening
        // further down is therefore for a base that already existed.
        if (!isam::IsamOK || !base->Init("", name, save_mode)) FatalError(failure);
        base->AddStatusRecord();
    });
    if (!made) {
        if (!base->Init("", name, save_mode)) {
            if (required) FatalError(failure);
            ChangeBack(kept);
            return nullptr;
        }
        // A subject key is 19 packed bytes and the 2-byte number, 21 in all. A base whose index 4
        // has another key length cannot be searched with the keys MessageKey builds, so the
        // program ends.
        if (isam::BTKeyLength(base->FileBlock(), kSubjectIndex) != kSubjectKeyLength) {
            FatalError("Please run DEVODEVO 3.5 to upgrade your databases before using this program");
        }
    }
    ChangeBack(kept);
    base->LoadStatus();
    return base;
}

Key MessageDatabase::BuildKey(std::uint16_t key, RecordBytes record) {
    CheckKeyNumber("MessageDatabase", key, kMessageIndexes);
    return MessageKey(key, RecordFrom<MessageRecord>(record));
}

void MessageDatabase::AddStatusRecord() {
    LockFileBlock();
    const MessageStatusRecord status = NewMessageStatus();
    std::int32_t reference = 0;
    AddRec(reference, StoredBytes(status));
    // LoadStatus and SaveStatus address the section by the fixed reference 1, so a new base in
    // which it lands elsewhere is unusable.
    if (!isam::IsamOK || reference != kStatusReference) {
        const std::uint16_t error = isam::IsamError;
        FatalError(isam::IsamErrorText(error) + " (" + std::to_string(error) +
                   "): Unable to add message status record");
    }
    UnlockFileBlock();
    lowest_number = highest_number = message_count = 0;
}

void MessageDatabase::LoadStatus() {
    MessageStatusRecord status{};
    GetRec(kStatusReference, BufferOf(status));
    lowest_number = status.lowest;
    highest_number = status.highest;
    message_count = status.count;
}

// The section is read before it is written, so that the fields without a counter in memory, such
// as `renumbered`, keep their stored values.
void MessageDatabase::SaveStatus() {
    MessageStatusRecord status{};
    GetRec(kStatusReference, BufferOf(status));
    status.lowest = lowest_number;
    status.highest = highest_number;
    status.count = message_count;
    PutRec(kStatusReference, 0, StoredBytes(status));
}

void MessageDatabase::PutMessage(std::int32_t reference, RecordBytes message) {
    PutVariableRec(reference, kNumberIndex, message);
}

// The header alone is enough for `message`: the attachment name and the fields that form the keys
// all lie in its 247 bytes. The counters in memory are not changed here.
void MessageDatabase::DeleteMessage(std::int32_t reference, RecordBytes message) {
    EraseInDirectory(ConfigRecord->attachment_path.view(),
                     RecordFrom<MessageRecord>(message).attachment.view());
    DeleteRecAndKeys(reference, kNumberIndex, message);
}

void AddMessage(MessageDatabase& base, MessageRecord& message, std::uint16_t options) {
    // The flag also steers index 5: MessageKey gives a key there to messages that are personal and
    // not yet received. The comparison is with exactly "ALL".
    if (message.to == "ALL") {
        message.flags &= static_cast<std::uint16_t>(~message_flag::kPersonal);
    } else {
        message.flags |= message_flag::kPersonal;
    }
    ConferenceWord word{};
    const UserRecord recipient = MarkRecipient(base, message, word);
    const std::string notice_name = recipient.net_login.str();
    // An unknown recipient comes back as a zero record, whose empty login name stops the notice
    // here. Users who write to themselves get none either.
    if (NetPresent && !notice_name.empty() &&
        (!CurrentUserLoaded || message.to.view() != CurrentUserName())) {
        SendNetNotice(notice_name, "You have mail waiting in Ormbrin!");
    }
    // For an unknown recipient the word is zero, so the flag is clear and to_text is set to the
    // empty text of the zero record.
    if ((word.flags & conference_flag::kNoUserText) == 0) {
        message.to_text = recipient.message_text.view();
    }

    base.LockFileBlock();
    // Other nodes may have added messages since the counters were loaded, so they are read again
    // under the lock. The lock lasts until SaveStatus is done; otherwise two nodes could choose
    // the same number.
    base.LoadStatus();
    if (base.highest_number == kMostMessageNumber) NumbersExhausted(base);
    // The 1 leaves room for the message about to be added.
    if ((options & add_message::kPurgeFirst) != 0) PurgeOldMessages(base, 1);
    message.free_link = 0;
    // A number already taken (a base changed behind the counters) is passed over, not lost.
    message.number = NextFreeNumber(base);
    // The purge may have moved LastMessageRef; from here it refers to the new message.
    base.AddVariableRecAndKeys(LastMessageRef, StoredBytes(message, MessageLength(message)));
    base.highest_number = message.number;
    ++base.message_count;
    base.SaveStatus();
    base.UnlockFileBlock();
    if ((options & add_message::kCountInNodeInfo) != 0) CountMessages(1, 1);
}

// Walks index 1 upward from the lowest number, deleting until the excess is gone or the index
// ends. AddMessage calls it with the base locked.
void PurgeOldMessages(MessageDatabase& base, std::uint16_t extra) {
    const std::uint16_t most = base.Conference().max_messages;
    if (most == 0) return;
    // Counted from the keys of index 1, not from message_count. With a maximum of 500, 503 keys
    // and `extra` 1, four messages are to go. A maximum of 0 means no limit.
    std::int32_t excess = base.UsedKeys(kNumberIndex) + extra - most;
    if (excess <= 0) return;
    std::string key;
    base.ClearKey(kNumberIndex);
    if (!base.NextKey(kNumberIndex, LastMessageRef, key)) return;
    MessageRecord header{};
    const auto header_bytes = BufferOf(header, kMessageHeaderLength);
    while (excess > 0) {
        base.GetVariableRec(LastMessageRef, header_bytes, kMessageHeaderLength);
        // A kept message is stepped over without lowering the excess, so a base with many of them
        // can stay above the maximum.
        if ((header.flags & message_flag::kKept) != 0) {
            if (!base.NextKey(kNumberIndex, LastMessageRef, key)) return;
            continue;
        }
        base.DeleteMessage(LastMessageRef, header_bytes);
        CountMessages(-1, 0);
        --excess;
        // The deleted key can no longer serve as the position, so the walk resumes by a search
        // from its number: after 12 is deleted, the search finds 13, or 14 if there is no 13.
        key = WordToKey(header.number);
        if (!base.SearchKey(kNumberIndex, LastMessageRef, key)) return;
    }
}

namespace {

// After ClearKey the index has no position, so NextKey gives its first key and PrevKey its last.
// The 0 for an empty base is not a number AddMessage gives out, since it starts at highest_number
// + 1.
std::uint16_t EndMessageNumber(MessageDatabase& base, bool last) {
    std::int32_t reference = 0;
    std::string key;
    base.ClearKey(kNumberIndex);
    const bool found = last ? base.PrevKey(kNumberIndex, reference, key)
                            : base.NextKey(kNumberIndex, reference, key);
    return found ? KeyToWord(key) : 0;
}

}  // namespace

std::uint16_t LowestMessageNumber(MessageDatabase& base) { return EndMessageNumber(base, false); }
std::uint16_t HighestMessageNumber(MessageDatabase& base) { return EndMessageNumber(base, true); }

std::string NewAttachmentFile(std::string_view directory) {
    const std::string in = directory.empty() ? ".\\" : AddBackslash(directory);
    dos::Handle handle = 0;
    std::string name;
    if (dos::CreateUnique(in, 0, handle, name) != 0) {
        FatalError("Error creating message attachment file");
    }
    // The file stays behind, empty, and so holds the name; closing the handle leaves the caller to
    // open it by that name.
    dos::Close(handle);
    return name;
}

}  // namespace ormb::doorlib
