/*
 * Wraps an indexed record file so that lock conflicts are retried and unexpected engine errors end
 * the program. Most operations run through Retry, which repeats the engine call, and then Check,
 * which reads the engine's globals IsamOK and IsamError; an ordinary "not found" comes back as
 * false. InitDatabaseEngine comes first, then Init on each object, which opens the file block and
 * counts its indexes. Record changes and key changes are separate steps, joined by the AndKeys
 * functions.
 */
#include "doorlib/database.h"

#include <array>
#include <vector>

#include "doorlib/fatal_error.h"
#include "doorlib/key_forms.h"
#include "doorlib/utilities.h"
#include "doorlib/var_records.h"

namespace ormb::doorlib {
namespace {

std::string_view VerbText(Verb verb) {
    // Indexed by the Verb's value, so the order must follow the enumeration. EngineError adds
    // "ing", hence the stem "writ".
    static constexpr std::array<std::string_view, 5> kVerbs = {"open", "read", "lock", "writ",
                                                               "unlock"};
    return kVerbs[static_cast<std::size_t>(verb)];
}

// The number of indexes of an open file block: the first key number the engine refuses.
std::uint16_t CountIndexes(isam::IsamFileBlock* block) {
    std::uint16_t count = 0;
    // Key numbers are probed from 1 upwards: with three indexes number 4 is refused and the count
    // is 3.
    while (count < isam::kMaxIndexes) {
        isam::BTIndexAllowsDuplicates(block, static_cast<std::uint16_t>(count + 1));
        if (!isam::IsamOK) break;
        ++count;
    }
    // The refusal that ended the probing is no failure and must not be found by a later check.
    isam::ClearIsamError();
    return count;
}

// Every database object alive, for ForgetClosedFileBlocks. Never destroyed: objects held in
// static storage end after it would.
std::vector<Database*>& LiveDatabases() {
    static auto* databases = new std::vector<Database*>;
    return *databases;
}

}  // namespace

bool InitDatabaseEngine(std::uint8_t network_type, std::uint16_t station, bool write_through,
                        std::int32_t page_buffer_size, std::uint16_t section_size) {
    isam::IsamStation = station;
    isam::InitIsam(network_type, page_buffer_size, 64);
    if (!isam::IsamOK) return false;
    isam::IsamStation = station;
    if (write_through) isam::SetIsamWriteThrough(1);
    // The section buffer is asked for only once the engine runs; a failure of either gives false.
    return AllocSectionBuffer(section_size);
}

Database::Database(RecordKind kind) : kind_(kind) { LiveDatabases().push_back(this); }

Database::~Database() {
    std::erase(LiveDatabases(), this);
    // Null when Init did not succeed or the block was forgotten, so there is nothing to close.
    if (file_block_ == nullptr) return;
    do {
        isam::BTCloseFileBlock(file_block_);
    } while (!DatabaseLockRetry("BTCloseFileBlock", name_));
    file_block_ = nullptr;
}

// For use once the engine has closed the blocks itself: the pointers no longer lead anywhere, and
// without this the destructors would close them a second time.
void Database::ForgetClosedFileBlocks() {
    for (Database* database : LiveDatabases()) database->file_block_ = nullptr;
}

bool Database::Init(std::string_view directory, std::string_view name, bool save_mode) {
    name_ = std::string(name);
    // The file is opened by its bare name from within its directory, and the old directory is
    // restored whether or not the open worked.
    const std::string kept = CurrentDirectory();
    if (!directory.empty()) ChangeOrFail(directory);
    do {
        isam::BTOpenFileBlock(file_block_, name, false, false, save_mode, true);
    } while (!DatabaseLockRetry("BTOpenFileBlock", name));
    // The open's outcome is held over the change of directory and then put back, so that after
    // false the caller finds the reason in IsamError.
    bool opened = isam::IsamOK;
    std::uint16_t error = isam::IsamError;
    ChangeOrFail(kept);
    isam::IsamOK = opened;
    isam::IsamError = error;
    if (!opened) {
        // Keeps the destructor from closing a block that was not opened.
        file_block_ = nullptr;
        return false;
    }
    indexes_ = CountIndexes(file_block_);
    return true;
}

std::string Database::FileName() const {
    std::string name = file_block_ ? isam::BTDataFileName(file_block_) : name_;
    // Cut at the first zero character; without one, find gives npos and the whole name stays.
    return name.substr(0, name.find('\0'));
}

void Database::EngineError(Verb verb) const {
    // Taken first: every engine routine, FileName's too, clears the engine's error.
    const std::uint16_t error = isam::IsamError;
    FatalError(isam::IsamErrorText(error) + " (" + std::to_string(error) + "): Error " +
               std::string(VerbText(verb)) + "ing " + FileName());
}

void Database::ChangeOrFail(std::string_view directory) const {
    if (ChangeDirectory(directory) == 0) return;
    // The directory error is put into the engine's globals because EngineError takes its code and
    // text from there.
    isam::IsamOK = false;
    isam::IsamError = isam::kErrInvalidPathName;
    EngineError(Verb::kOpen);
}

template <typename Call>
void Database::Retry(std::string_view operation, Call call) {
    // The call may run several times, so it must bear repeating. Errors that are not retried are
    // left for Check.
    do {
        call();
    } while (!DatabaseLockRetry(operation, name_));
}

void Database::Check(Verb verb, std::uint16_t accepted) const {
    // `accepted` is the one code that counts as an answer and not as a failure; 0 means there is
    // none.
    if (!isam::IsamOK && (accepted == 0 || isam::IsamError != accepted)) EngineError(verb);
}

void Database::LockFileBlock() {
    Retry("BTLockFileBlock", [&] { isam::BTLockFileBlock(file_block_); });
    Check(Verb::kLock);
}

void Database::UnlockFileBlock() {
    Retry("BTUnlockFileBlock", [&] { isam::BTUnlockFileBlock(file_block_); });
    Check(Verb::kUnlock);
    // About one unlock in twenty is followed by a pause of a second. The lock is already gone by
    // then, so other stations can take it.
    if (RandomBelow(20) == 0) WaitSeconds(1);
}

void Database::ClearKey(std::uint16_t key) {
    Retry("BTClearKey", [&] { isam::BTClearKey(file_block_, key); });
    Check(Verb::kRead);
}

template <typename Call>
bool Database::Search(std::string_view operation, std::uint16_t not_found, Call call) {
    Retry(operation, call);
    // The not-found code passes and becomes false below; any other error does not return.
    Check(Verb::kRead, not_found);
    return isam::IsamOK;
}

bool Database::FindKey(std::uint16_t key, std::int32_t& reference, std::string_view key_text) {
    // Longer text is cut to the longest key the index can hold; the view still points into the
    // caller's text.
    const std::string_view cut = key_text.substr(0, kMaxKeyLength);
    return Search("BTFindKey", isam::kErrNoMatchingKey,
                  [&] { isam::BTFindKey(file_block_, key, reference, cut); });
}

bool Database::SearchKey(std::uint16_t key, std::int32_t& reference, std::string& key_text) {
    return Search("BTSearchKey", isam::kErrNoKeyFound,
                  [&] { isam::BTSearchKey(file_block_, key, reference, key_text); });
}

bool Database::NextKey(std::uint16_t key, std::int32_t& reference, std::string& key_text) {
    return Search("BTNextKey", isam::kErrNextNone,
                  [&] { isam::BTNextKey(file_block_, key, reference, key_text); });
}

bool Database::PrevKey(std::uint16_t key, std::int32_t& reference, std::string& key_text) {
    return Search("BTPrevKey", isam::kErrPrevNone,
                  [&] { isam::BTPrevKey(file_block_, key, reference, key_text); });
}

void Database::AddKey(std::uint16_t key, std::int32_t reference, std::string_view key_text) {
    Retry("BTAddKey", [&] { isam::BTAddKey(file_block_, key, reference, key_text); });
    Check(Verb::kWrite);
}

void Database::DeleteKey(std::uint16_t key, std::int32_t reference, std::string_view key_text) {
    Retry("BTDeleteKey", [&] { isam::BTDeleteKey(file_block_, key, reference, key_text); });
    Check(Verb::kWrite);
}

std::int32_t Database::UsedKeys(std::uint16_t key) {
    std::int32_t used = 0;
    Retry("BTUsedKeys", [&] { used = isam::BTUsedKeys(file_block_, key); });
    Check(Verb::kRead);
    return used;
}

void Database::GetRec(std::int32_t reference, std::span<std::byte> record) {
    Retry("BTGetRec", [&] { isam::BTGetRec(file_block_, reference, record, false); });
    Check(Verb::kRead);
}

void Database::AddRec(std::int32_t& reference, RecordBytes record) {
    Retry("BTAddRec", [&] { isam::BTAddRec(file_block_, reference, record); });
    Check(Verb::kWrite);
}

void Database::PutRec(std::int32_t reference, std::uint16_t key, RecordBytes record) {
    // With a key number the record is written where that key leads, not at the reference passed
    // in; when the key is missing nothing is written.
    if (!Locate(key, record, reference)) return;
    Retry("BTPutRec", [&] { isam::BTPutRec(file_block_, reference, record, false); });
    Check(Verb::kWrite);
}

// Key 0 takes the reference as given. Otherwise the record's own key is looked up, and the result
// goes through `found`, so a failed search leaves the reference unchanged.
bool Database::Locate(std::uint16_t key, RecordBytes record, std::int32_t& reference) {
    if (key == 0) return true;
    std::int32_t found = 0;
    if (!FindKey(key, found, BuildKey(key, record))) return false;
    reference = found;
    return true;
}

void Database::AddRecKey(std::uint16_t key, std::int32_t reference, RecordBytes record) {
    const Key key_text = BuildKey(key, record);
    // An empty key means the record has no entry in this index.
    if (!key_text.empty()) AddKey(key, reference, key_text);
}

void Database::DeleteRecKey(std::uint16_t key, std::int32_t reference, RecordBytes record) {
    const Key key_text = BuildKey(key, record);
    std::int32_t found = 0;
    // A key already missing is passed over, so deleting can go on with the other indexes.
    if (key_text.empty() || !FindKey(key, found, key_text)) return;
    // In an index without duplicates the key must lead to this very record; anything else means
    // index and data disagree. With duplicates the search may properly stop at another record's
    // entry, so the test is left out.
    if (!isam::BTIndexAllowsDuplicates(file_block_, key) && found != reference) {
        FatalError("Got incorrect data reference during DeleteAllKeys - run DEVODEVO");
    }
    DeleteKey(key, reference, key_text);
}

void Database::AddAllKeys(std::int32_t reference, RecordBytes record) {
    for (std::uint16_t key = 1; key <= indexes_; ++key) AddRecKey(key, reference, record);
}

void Database::DeleteAllKeys(std::int32_t reference, RecordBytes record) {
    // The keys are rebuilt from `record`, which must therefore still hold the values they were
    // added with.
    for (std::uint16_t key = 1; key <= indexes_; ++key) DeleteRecKey(key, reference, record);
}

void Database::AddRecAndKeys(std::int32_t& reference, RecordBytes record) {
    // The record goes first, because adding it yields the reference that the keys store.
    AddRec(reference, record);
    AddAllKeys(reference, record);
}

void Database::DeleteRec(std::int32_t reference, std::uint16_t key, RecordBytes record) {
    if (!Locate(key, record, reference)) return;
    if (kind_ == RecordKind::kVariable) {
        DeleteVariableRec(file_block_, reference);
    } else {
        isam::BTDeleteRec(file_block_, reference);
    }
}

void Database::DeleteRecAndKeys(std::int32_t reference, std::uint16_t key, RecordBytes record) {
    if (!Locate(key, record, reference)) return;
    // Key 0, since the reference was settled just above and a second search is not needed.
    DeleteRec(reference, 0, record);
    DeleteAllKeys(reference, record);
}

void Database::GetVariableRecLen(std::int32_t reference, std::span<std::byte> buffer,
                                 std::uint16_t& length) {
    // The qualifier is needed: the member of the same name hides the free function.
    doorlib::GetVariableRecLen(file_block_, reference, buffer, length);
}

void Database::GetVariableRec(std::int32_t reference, std::span<std::byte> buffer,
                              std::uint16_t most) {
    doorlib::GetVariableRec(file_block_, reference, buffer, most);
}

void Database::AddVariableRec(std::int32_t& reference, RecordBytes record) {
    doorlib::AddVariableRec(file_block_, reference, record);
    if (!isam::IsamOK) EngineError(Verb::kWrite);
}

void Database::AddVariableRecAndKeys(std::int32_t& reference, RecordBytes record) {
    // Does not return on an error, so no keys are added for a record that was not stored.
    AddVariableRec(reference, record);
    AddAllKeys(reference, record);
}

void Database::PutVariableRec(std::int32_t reference, std::uint16_t key, RecordBytes record) {
    if (!Locate(key, record, reference)) return;
    // No index is touched here; a caller that changes a key field has to delete the old key and
    // add the new one itself.
    doorlib::PutVariableRec(file_block_, reference, record);
    if (!isam::IsamOK) EngineError(Verb::kWrite);
}

}  // namespace ormb::doorlib
