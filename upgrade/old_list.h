// Plain files of fixed records, read from the first record to the last and written in order,
// through a buffer: a few large DOS transfers instead of one per record. The old user and file
// lists are read so, with the progress of the conversion shown at every record, and converted a
// batch ahead on a second thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/buffered_file.h"
#include "upgrade/old_record.h"

namespace ormb::upgrade {

// Reads the whole records of a file in order.
class RecordReader {
public:
    explicit RecordReader(std::size_t record_size) : size_(static_cast<std::uint32_t>(record_size)) {}
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // Opens the file for reading, deny none; false when it cannot be opened or sized.
    bool Open(std::string_view name);
    // The whole records of the file, and those read so far.
    std::uint32_t count() const { return count_; }
    std::uint32_t position() const { return position_; }
    // Reads the next record into `record`; false at the end and when the read fails.
    bool Next(void* record);
    bool failed() const { return failed_; }
    void Close();

private:
    std::uint32_t size_;
    dos::Handle handle_ = dos::kNoHandle;
    std::optional<dos::BufferedFile> file_;
    std::uint32_t count_ = 0;
    std::uint32_t position_ = 0;
    bool failed_ = false;
};

// Writes records one after another into a new file.
class RecordWriter {
public:
    explicit RecordWriter(std::size_t record_size) : size_(static_cast<std::uint32_t>(record_size)) {}
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Creates the file empty, replacing one of that name; false when it cannot be created.
    bool Create(std::string_view name);
    // False when the record could not be written (a full disk may show only at Close).
    bool Write(const void* record);
    // Writes what the buffer holds and closes the file; false when that failed or the file was
    // not open.
    bool Close();

private:
    std::uint32_t size_;
    dos::Handle handle_ = dos::kNoHandle;
    std::optional<dos::BufferedFile> file_;
    std::uint32_t position_ = 0;
};

// Records read and converted at a time: enough to keep both threads busy between hand-overs.
constexpr std::size_t kOldListBatch = 256;
// The name the worker thread shows (in /proc, ps and the debugger).
constexpr char kOldListThreadName[] = "convert ahead";

// The two steps of an old list read in batches: a worker thread converts each batch while the
// program's thread takes the batch before it. There are two slots, used in turn.
class BatchSteps {
public:
    // On the worker thread: makes `records` into the converted records of `slot`. It touches
    // nothing but them, as the engine, the DOS layer and the screen belong to the program's thread.
    virtual void Convert(std::span<const OldRecord> records, std::size_t slot) = 0;
    // On the program's thread: takes converted record `i` of `slot`; false when it was not
    // taken whole.
    virtual bool Take(std::size_t slot, std::size_t i) = 0;

protected:
    ~BatchSteps() = default;
};

// Hands every record of `name` to `steps`, showing progress at every record taken ("item",
// records taken of the file's records; overall `overall` of 10), and at the end overall
// `overall` + 1. A read failure ends the list; a record not taken whole does not. A file that
// cannot be opened gives "Unable to open " and the name in a message box. False when the list
// could not be read to its end or a record was not taken whole.
bool ReadOldBatches(const std::string& name, std::size_t record_size, std::string_view item,
                    int overall, BatchSteps& steps);

// ReadOldBatches with `convert` (old record, Converted&), pure, run ahead on the worker thread
// and `take` (const Converted&) on the program's thread. A batch is converted in place into
// values made once, so that it writes only what it sets: a value may still hold what an earlier
// record set.
template <class Converted, class ConvertStep, class TakeStep>
bool ReadOldList(const std::string& name, std::size_t record_size, std::string_view item,
                 int overall, ConvertStep convert, TakeStep take) {
    class Steps final : public BatchSteps {
    public:
        Steps(ConvertStep& convert, TakeStep& take) : convert_(convert), take_(take) {}
        void Convert(std::span<const OldRecord> records, std::size_t slot) override {
            for (std::size_t i = 0; i < records.size(); ++i) convert_(records[i], slots_[slot][i]);
        }
        bool Take(std::size_t slot, std::size_t i) override { return take_(slots_[slot][i]); }

    private:
        ConvertStep& convert_;
        TakeStep& take_;
        std::array<std::vector<Converted>, 2> slots_{std::vector<Converted>(kOldListBatch),
                                                     std::vector<Converted>(kOldListBatch)};
    } steps(convert, take);
    return ReadOldBatches(name, record_size, item, overall, steps);
}

}  // namespace ormb::upgrade
