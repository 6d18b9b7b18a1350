// The paging sort of fixed-length records. Records live in 3 to 11 pages sized from the free
// heap; when they do not all fit, pages move to and from the work file SOWRK.$$$ in the current
// directory. The caller feeds records in from its input routine, orders them with its less
// routine and takes them out from its output routine. One sort runs at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace ormb::upgrade {

namespace sort_result {
constexpr int kOk = 0;
constexpr int kNoMemory = 3;        // not one record per page
constexpr int kRecordTooShort = 8;  // record length below 2
constexpr int kTooManyRecords = 9;  // more than 32,767
constexpr int kWriteFailed = 10;
constexpr int kReadFailed = 11;
constexpr int kCreateFailed = 12;
}  // namespace sort_result

constexpr std::int32_t kMostSortRecords = 32767;
constexpr const char* kSortWorkFile = "SOWRK.$$$";

using SortRoutine = std::function<void()>;
using SortLess = std::function<bool(const std::byte* a, const std::byte* b)>;

// Calls `input` once, sorts, calls `output` once, then frees its memory and deletes the work
// file. Answers a code of sort_result. Not stable.
int SortRecords(int record_length, const SortRoutine& input, const SortLess& less,
                const SortRoutine& output);
// From the input routine: stores one record of the sort's length.
void SortPutRecord(const void* record);
// From the output routine: the next record in order.
void SortGetRecord(void* record);
bool SortAtEnd();

}  // namespace ormb::upgrade
