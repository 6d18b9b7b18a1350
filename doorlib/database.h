// The door programs' access to their databases: one open file block, the keys of a record built
// by a virtual key builder, and engine calls repeated while the engine reports a lock conflict
// (with a notice on the top screen row meanwhile). A real failure ends the program.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "doorlib/key_forms.h"
#include "doorlib/lock_retry.h"
#include "isam/isam.h"

namespace ormb::doorlib {

// Starts the engine for the door programs and allocates the section buffer.
bool InitDatabaseEngine(std::uint8_t network_type, std::uint16_t station, bool write_through,
                        std::int32_t page_buffer_size, std::uint16_t section_size);

// How a database's records are removed: fixed-length records by the engine, variable-length
// ones with their whole section chain.
enum class RecordKind : std::uint8_t { kFixed, kVariable };

// The verbs of EngineError's texts ("Error writing ...").
enum class Verb : std::uint8_t { kOpen, kRead, kLock, kWrite, kUnlock };

using RecordBytes = std::span<const std::byte>;

class Database {
public:
    explicit Database(RecordKind kind);
    // Closes the file block.
    virtual ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The engine has closed every file block (CloseDatabases): each database object forgets
    // its own, so that its end does not close a block the engine opens later at the same
    // address.
    static void ForgetClosedFileBlocks();

    // Opens the file block `name` in `directory` (the current one when empty); false when the
    // engine cannot open it. OpenDatabase is the usual way in.
    bool Init(std::string_view directory, std::string_view name, bool save_mode);

    // The data file's name as the engine keeps it. Like every engine call it clears the
    // engine's error.
    std::string FileName() const;
    // Ends the program with the engine's text, its number and "Error <verb>ing <file>".
    [[noreturn]] void EngineError(Verb verb) const;

    // The key of the record for index `key` (from 1); empty for no key.
    virtual Key BuildKey(std::uint16_t key, RecordBytes record) = 0;
    virtual void AddRecKey(std::uint16_t key, std::int32_t reference, RecordBytes record);
    virtual void DeleteRecKey(std::uint16_t key, std::int32_t reference, RecordBytes record);
    virtual void AddAllKeys(std::int32_t reference, RecordBytes record);
    virtual void DeleteAllKeys(std::int32_t reference, RecordBytes record);

    // Retrying wrappers of the engine's routines; an error other than the accepted not-found
    // one ends the program.
    void LockFileBlock();
    void UnlockFileBlock();
    void ClearKey(std::uint16_t key);
    bool FindKey(std::uint16_t key, std::int32_t& reference, std::string_view key_text);
    bool SearchKey(std::uint16_t key, std::int32_t& reference, std::string& key_text);
    bool NextKey(std::uint16_t key, std::int32_t& reference, std::string& key_text);
    bool PrevKey(std::uint16_t key, std::int32_t& reference, std::string& key_text);
    void AddKey(std::uint16_t key, std::int32_t reference, std::string_view key_text);
    void DeleteKey(std::uint16_t key, std::int32_t reference, std::string_view key_text);
    std::int32_t UsedKeys(std::uint16_t key);
    void GetRec(std::int32_t reference, std::span<std::byte> record);
    void AddRec(std::int32_t& reference, RecordBytes record);
    // With `key` above 0 the record is first found by that key (the reference given is then
    // not used); nothing is written when it is not found.
    void PutRec(std::int32_t reference, std::uint16_t key, RecordBytes record);

    void AddRecAndKeys(std::int32_t& reference, RecordBytes record);
    // Found by key as PutRec; the result is not checked.
    void DeleteRec(std::int32_t reference, std::uint16_t key, RecordBytes record);
    void DeleteRecAndKeys(std::int32_t reference, std::uint16_t key, RecordBytes record);

    // Variable-length records; the reads are not checked, the writes end the program on failure.
    void GetVariableRecLen(std::int32_t reference, std::span<std::byte> buffer,
                           std::uint16_t& length);
    void GetVariableRec(std::int32_t reference, std::span<std::byte> buffer, std::uint16_t most);
    void AddVariableRec(std::int32_t& reference, RecordBytes record);
    void AddVariableRecAndKeys(std::int32_t& reference, RecordBytes record);
    void PutVariableRec(std::int32_t reference, std::uint16_t key, RecordBytes record);

    isam::IsamFileBlock* FileBlock() const { return file_block_; }
    // The number of indexes of the open file block.
    std::uint16_t Indexes() const { return indexes_; }

private:
    // Changes to the directory; a failure ends the program as an open failure of the database.
    void ChangeOrFail(std::string_view directory) const;
    // Repeats an engine call while DatabaseLockRetry asks for it.
    template <typename Call>
    void Retry(std::string_view operation, Call call);
    // A retried search of the keys: true when found, false for `not_found`.
    template <typename Call>
    bool Search(std::string_view operation, std::uint16_t not_found, Call call);
    // Ends the program unless the engine succeeded or reported the accepted error.
    void Check(Verb verb, std::uint16_t accepted = 0) const;
    // The reference of the record with the key `key` of the record (the given one for key 0);
    // false when the key is not found.
    bool Locate(std::uint16_t key, RecordBytes record, std::int32_t& reference);

    RecordKind kind_;
    isam::IsamFileBlock* file_block_ = nullptr;
    std::uint16_t indexes_ = 0;
    std::string name_;  // as given to Init, for errors before the file block is open
};

// A database of type T (built from `args`) with its file block open; nullptr when it cannot
// be opened.
template <typename T, typename... Args>
std::unique_ptr<T> OpenDatabase(std::string_view directory, std::string_view name, bool save_mode,
                                Args&&... args) {
    auto database = std::make_unique<T>(std::forward<Args>(args)...);
    if (!database->Init(directory, name, save_mode)) return nullptr;
    return database;
}

}  // namespace ormb::doorlib
