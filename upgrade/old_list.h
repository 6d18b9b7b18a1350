// Plain files of fixed records, read from the first record to the last and written in order,
// through a buffer: a few large DOS transfers instead of one per record. The old user and file
// lists are read so, with the progress of the conversion shown at every record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// Hands every record of `name` to `take`, showing progress ("item", records read of the file's
// records; overall `overall` of 10), and at the end overall `overall` + 1. A read failure ends
// the list. A file that cannot be opened gives "Unable to open " and the name in a message box.
// False when the list could not be read to its end or `take` answered false for a record.
bool ReadOldList(const std::string& name, std::size_t record_size, std::string_view item,
                 int overall, const std::function<bool(const OldRecord&)>& take);

}  // namespace ormb::upgrade
