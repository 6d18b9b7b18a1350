// The indexed record-file engine: fixed-length records in a data file, up to ten B-tree indexes
// of string keys in an index file, and a dialog file for the save-mode log and the station
// table. Every routine reports through IsamOK and IsamError; callers test IsamOK after each call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"

namespace ormb::isam {

// Results of the last public routine, and this program's station number (set before InitIsam
// for DOS region locks).
extern bool IsamOK;
extern std::uint16_t IsamError;
extern std::uint16_t IsamStation;

constexpr int kMaxIndexes = 10;
constexpr int kMaxKeyLength = 30;
constexpr int kMaxHeight = 8;
constexpr std::int32_t kMinRecordLength = 22;
// InitIsam's page-buffer size at or above this value allows at most 8 slots; the rest of the
// value is the heap reserve.
constexpr std::int32_t kEightSlots = 0x40000000;

// Network types of InitIsam.
enum NetType : std::uint8_t { kSingleUser = 0, kNetWare = 1, kDosRegionLocks = 2 };

// Key length (1..30) and duplicates flag of each index, as given to BTCreateFileBlock.
struct IsamKeyEntry {
    std::uint8_t key_length = 0;
    std::uint8_t duplicates = 0;
};
using IsamKeyDescr = std::array<IsamKeyEntry, kMaxIndexes>;
static_assert(sizeof(IsamKeyDescr) == 20);

// An open file block. Callers hold the pointer only; the engine checks it against its list of
// open file blocks before using it, so a stale or foreign pointer gives 10445.
struct IsamFileBlock;

// Error numbers.
enum IsamErrorNumber : std::uint16_t {
    kErrInvalidPathName = 9900,
    kErrTooManyOpenFiles = 9901,
    kErrDirectoryFull = 9902,
    kErrFileNotFound = 9903,
    kErrInvalidHandle = 9904,
    kErrReadOver64K = 9905,
    kErrWriteOver64K = 9906,
    kErrInvalidAccessCode = 9908,
    kErrPageBufferTooSmall = 10000,
    kErrSaveModeAddRec = 10001,
    kErrSaveModeDeleteRec = 10002,
    kErrSaveModeAddKey = 10003,
    kErrSaveModeDeleteKey = 10004,
    kErrSaveModeEmptyIndex = 10005,
    kErrFileDefect = 10010,
    kErrRecordLength = 10020,
    kErrNoMemoryDescriptor = 10030,
    kErrInvalidKeyCount = 10050,
    kErrCreateKeyTooLong = 10055,
    kErrTooManyKeys = 10060,
    kErrRead = 10070,
    kErrWrite = 10075,
    kErrNotOpen = 10080,
    kErrNoMemoryCreate = 10090,
    kErrNoMemoryOpen = 10100,
    kErrDriveNotReady = 10110,
    kErrPageSize = 10120,
    kErrMaxKeyLen = 10121,
    kErrKeyTooLong = 10125,
    kErrPutRecordZero = 10130,
    kErrDeleteRecordZero = 10135,
    kErrAccess = 10140,
    kErrFlushHandles = 10150,
    kErrNotClosed = 10160,
    kErrInvalidKeyNumber = 10164,
    kErrConsistency = 10170,
    kErrRepair = 10180,
    kErrNoMatchingKey = 10200,
    kErrRecordLocked = 10205,
    kErrNoKeyFound = 10210,
    kErrKeyToDeleteNotFound = 10220,
    kErrDuplicateKey = 10230,
    kErrSearchAfterNone = 10240,
    kErrSearchOrPrevNone = 10245,
    kErrNextNone = 10250,
    kErrNextNotAllowed = 10255,
    kErrPrevNone = 10260,
    kErrPrevNotAllowed = 10265,
    kErrNoKeyAndRef = 10270,
    kErrKeyAtPosEmpty = 10280,
    kErrPosOfKeyEmpty = 10285,
    kErrLogFileAccess = 10305,
    kErrNetInit = 10310,
    kErrNetExit = 10315,
    kErrCloseFileBlockLock = 10322,
    kErrCloseRecordLocks = 10323,
    kErrLock = 10330,
    kErrReadLock = 10332,
    kErrUnlock = 10340,
    kErrUnlockTemporary = 10341,
    kErrUnlockAfterOpen = 10342,
    kErrRecordUnlock = 10345,
    kErrLockAtOpen = 10355,
    kErrNoMemoryLock = 10356,
    kErrLockPrevents = 10397,
    kErrMustBeLocked = 10398,
    kErrTemporaryLock = 10399,
    kErrKeyAtPosInvalid = 10420,
    kErrPosOfKeyInvalid = 10425,
    kErrRepairReadOnly = 10430,
    kErrDialogReadOnly = 10440,
    kErrInvalidFileBlock = 10445,
    kErrAlreadyInitialised = 10450,
    kErrNotInitialised = 10455,
};

// ---- Start, stop and results ---------------------------------------------------------------
// Module start: the critical-error handler and the exit handler that closes every open file
// block at program end. Call once at program start, before InitIsam.
void InitIsamUnit();

// Starts the engine; answers the number of page slots (0 on failure). The third argument is
// ignored.
std::int32_t InitIsam(std::uint8_t net_type, std::int32_t page_buffer_size, std::uint16_t unused);
void ExitIsam();
inline void ClearIsamError() {
    IsamOK = true;
    IsamError = 0;
}
// 0 no error, 1 not found, 2 lock conflict or drive not ready (retry), 3 save-mode step undone,
// 4 any other error.
std::uint16_t IsamErrorClass();
std::string IsamErrorText(std::uint16_t number);
void SetIsamWriteThrough(std::uint16_t option);

// ---- File blocks ---------------------------------------------------------------------------
// The name is "data[;index[;dialog]]"; blanks are removed and the extensions DAT, IX and DIA
// take the place of any given.
void BTCreateFileBlock(std::string_view name, std::int32_t record_length, std::uint16_t indexes,
                       const IsamKeyDescr& keys);
void BTOpenFileBlock(IsamFileBlock*& block, std::string_view name, bool read_only,
                     bool all_read_only, bool save_mode, bool net);
void BTCloseFileBlock(IsamFileBlock*& block);
void BTCloseAllFileBlocks();
bool BTFileBlockIsOpen(const IsamFileBlock* block);
bool BTFileBlockIsShared(const IsamFileBlock* block);
void BTLockFileBlock(IsamFileBlock* block);
void BTReadLockFileBlock(IsamFileBlock* block);
void BTUnlockFileBlock(IsamFileBlock* block);
bool BTFileBlockIsLocked(const IsamFileBlock* block);
bool BTFileBlockIsReadLocked(const IsamFileBlock* block);
bool BTRecIsLocked(const IsamFileBlock* block, std::int32_t record);
// Region locks on the callers' own files, through the network layer.
bool BTLockRegion(std::int32_t offset, std::int32_t length, dos::Handle handle);
bool BTUnlockRegion(std::int32_t offset, std::int32_t length, dos::Handle handle);

// ---- Records -------------------------------------------------------------------------------
// Buffers must hold at least the record length; a smaller one is refused with 10010.
void BTAddRec(IsamFileBlock* block, std::int32_t& record, std::span<const std::byte> data);
void BTGetRec(IsamFileBlock* block, std::int32_t record, std::span<std::byte> data,
              bool no_read_lock);
void BTGetRecLockTolerant(IsamFileBlock* block, std::int32_t record, std::span<std::byte> data);
void BTPutRec(IsamFileBlock* block, std::int32_t record, std::span<const std::byte> data,
              bool no_lock_check);
void BTDeleteRec(IsamFileBlock* block, std::int32_t record);
std::int32_t BTRecordLength(IsamFileBlock* block);

// ---- Keys ----------------------------------------------------------------------------------
// Keys are byte strings of at most 30 bytes (longer ones are cut to 30), compared as unsigned
// bytes; key numbers run from 1 to the number of indexes.
void BTAddKey(IsamFileBlock* block, std::uint16_t index, std::int32_t record, std::string_view key);
void BTDeleteKey(IsamFileBlock* block, std::uint16_t index, std::int32_t record,
                 std::string_view key);
void BTEmptyIndex(IsamFileBlock* block, std::uint16_t index);
std::int32_t BTUsedKeys(IsamFileBlock* block, std::uint16_t index);
void BTClearKey(IsamFileBlock* block, std::uint16_t index);
void BTNextKey(IsamFileBlock* block, std::uint16_t index, std::int32_t& record, std::string& key);
void BTPrevKey(IsamFileBlock* block, std::uint16_t index, std::int32_t& record, std::string& key);
void BTFindKey(IsamFileBlock* block, std::uint16_t index, std::int32_t& record,
               std::string_view key);
void BTSearchKey(IsamFileBlock* block, std::uint16_t index, std::int32_t& record, std::string& key);
void BTSearchKeyAfter(IsamFileBlock* block, std::uint16_t index, std::int32_t& record,
                      std::string& key);
void BTSearchKeyOrPrev(IsamFileBlock* block, std::uint16_t index, std::int32_t& record,
                       std::string& key);
void BTFindKeyAndRef(IsamFileBlock* block, std::uint16_t index, std::int32_t& record,
                     std::string& key, int direction);
void BTSetKeyFlag(IsamFileBlock* block, std::uint16_t index, std::uint8_t flag);
void BTGetKeyFlag(IsamFileBlock* block, std::uint16_t index, std::uint8_t& flag);
void BTGetRelPosOfKey(IsamFileBlock* block, std::uint16_t index, std::uint16_t& position,
                      std::uint16_t scale, std::string_view key, std::int32_t record);
void BTGetKeyAtRelPos(IsamFileBlock* block, std::uint16_t index, std::uint16_t position,
                      std::uint16_t scale, std::string& key, std::int32_t& record);

// ---- Services for the database layer -------------------------------------------------------
// The data file's name as the file block keeps it.
std::string BTDataFileName(IsamFileBlock* block);
// Whether index `index` allows duplicate keys (false, with 10164, for a bad key number).
bool BTIndexAllowsDuplicates(IsamFileBlock* block, std::uint16_t index);
// The key length of index `index` (0, with 10164, for a bad key number).
std::uint8_t BTKeyLength(IsamFileBlock* block, std::uint16_t index);
// Reads bytes of the data file at `offset` straight from the file.
void BTReadDataFile(IsamFileBlock* block, std::int64_t offset, std::span<std::byte> data);

}  // namespace ormb::isam
