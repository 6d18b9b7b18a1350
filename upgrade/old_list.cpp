#include "upgrade/old_list.h"

#include <vector>

#include "platform/dos/dos.h"
#include "upgrade/screens.h"
#include "upgrade/utilities.h"

namespace ormb::upgrade {

namespace {

constexpr std::size_t kFileBuffer = 1 << 20;

}  // namespace

RecordReader::~RecordReader() { Close(); }

bool RecordReader::Open(std::string_view name) {
    Close();
    count_ = position_ = 0;
    failed_ = false;
    if (dos::Open(name, dos::mode::kRead | dos::mode::kDenyNone, handle_) != dos::kOk) {
        handle_ = dos::kNoHandle;
        return false;
    }
    file_.emplace(handle_, kFileBuffer);
    if (file_->Start() != dos::kOk) {
        Close();
        return false;
    }
    count_ = file_->Size() / size_;
    return true;
}

void RecordReader::Close() {
    file_.reset();
    if (handle_ != dos::kNoHandle) dos::Close(handle_);
    handle_ = dos::kNoHandle;
}

bool RecordReader::Next(void* record) {
    if (!file_ || failed_ || position_ >= count_) return false;
    std::uint32_t done = 0;
    if (file_->ReadAt(position_ * size_, record, size_, done) != dos::kOk || done != size_) {
        failed_ = true;
        return false;
    }
    ++position_;
    return true;
}

RecordWriter::~RecordWriter() {
    if (handle_ != dos::kNoHandle) Close();
}

bool RecordWriter::Create(std::string_view name) {
    if (dos::Create(name, 0, handle_) != dos::kOk) {
        handle_ = dos::kNoHandle;
        return false;
    }
    file_.emplace(handle_, kFileBuffer);
    if (file_->Start() == dos::kOk) return true;
    Close();
    return false;
}

bool RecordWriter::Write(const void* record) {
    if (!file_) return false;
    std::uint32_t done = 0;
    if (file_->WriteAt(position_ * size_, record, size_, done) != dos::kOk || done != size_) {
        return false;
    }
    ++position_;
    return true;
}

bool RecordWriter::Close() {
    if (handle_ == dos::kNoHandle) return false;
    const bool written = file_->Flush() == dos::kOk;
    file_.reset();
    const bool closed = dos::Close(handle_) == dos::kOk;
    handle_ = dos::kNoHandle;
    return written && closed;
}

bool ReadOldList(const std::string& name, std::size_t record_size, std::string_view item,
                 int overall, const std::function<bool(const OldRecord&)>& take) {
    RecordReader file(record_size);
    if (!file.Open(DosName(name))) {
        ShowMessageAndWait("Unable to open " + name);
        return false;
    }
    const auto count = static_cast<std::int32_t>(file.count());
    OldRecord record{std::vector<std::uint8_t>(record_size)};
    bool whole = true;
    while (file.Next(record.data())) {
        ShowProgress(item, static_cast<std::int32_t>(file.position()), count, overall, 10);
        whole = take(record) && whole;
    }
    whole = whole && !file.failed();
    file.Close();
    ShowProgress(item, static_cast<std::int32_t>(file.position()), count, overall + 1, 10);
    return whole;
}

}  // namespace ormb::upgrade
