#include "upgrade/old_list.h"

#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/signal_cleanup.h"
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

namespace {

// Records read from a list in turn, at most a batch of them.
class Batch {
public:
    Batch(std::size_t records, std::size_t record_size)
        : records_(records, OldRecord(std::vector<std::uint8_t>(record_size))) {}

    // The next records of the file; none after its end or a failed read.
    void ReadFrom(RecordReader& file) {
        used_ = 0;
        while (used_ < records_.size() && file.Next(records_[used_].data())) ++used_;
    }
    std::span<const OldRecord> records() const { return std::span(records_).first(used_); }
    bool empty() const { return used_ == 0; }

private:
    std::vector<OldRecord> records_;
    std::size_t used_ = 0;
};

// The second thread of a list read: it converts the batch handed to it while the program's
// thread takes the one before. It lives only while a list is read, as processes fork between.
class BatchWorker {
public:
    explicit BatchWorker(BatchSteps& steps) : steps_(steps) {
        // A halt outside a program's run ends the process without unwinding to the destructor.
        rt::AddExitHandler([] {
            if (running_ != nullptr) running_->Stop();
        });
        {
            const rt::SignalsBlocked blocked;
            thread_ = std::thread(&BatchWorker::Run, this);
        }
        running_ = this;
    }
    ~BatchWorker() {
        Stop();
        running_ = nullptr;
    }
    BatchWorker(const BatchWorker&) = delete;
    BatchWorker& operator=(const BatchWorker&) = delete;

    // Hands a batch over to be converted into `slot`; the one before was waited for.
    void Convert(std::span<const OldRecord> records, std::size_t slot) {
        {
            const std::lock_guard lock(mutex_);
            records_ = records;
            slot_ = slot;
            pending_ = true;
        }
        changed_.notify_all();
    }
    // Until the batch handed over is converted; throws what its conversion threw.
    void Wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !pending_; });
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    void Run() {
        ::pthread_setname_np(::pthread_self(), kOldListThreadName);
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return pending_ || stopping_; });
            if (stopping_) return;
            const std::span<const OldRecord> records = records_;
            const std::size_t slot = slot_;
            lock.unlock();
            std::exception_ptr failure;
            try {
                steps_.Convert(records, slot);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            failure_ = failure;
            pending_ = false;
            changed_.notify_all();
        }
    }
    // Ends the thread once the batch it converts, if any, is done.
    void Stop() {
        if (!thread_.joinable()) return;
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    static inline BatchWorker* running_ = nullptr;
    BatchSteps& steps_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::span<const OldRecord> records_;
    std::size_t slot_ = 0;
    bool pending_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace

bool ReadOldBatches(const std::string& name, std::size_t record_size, std::string_view item,
                    int overall, BatchSteps& steps) {
    RecordReader file(record_size);
    if (!file.Open(DosName(name))) {
        ShowMessageAndWait("Unable to open " + name);
        return false;
    }
    const auto count = static_cast<std::int32_t>(file.count());
    std::array<Batch, 2> batches{Batch(kOldListBatch, record_size),
                                 Batch(kOldListBatch, record_size)};
    bool whole = true;
    {
        BatchWorker worker(steps);
        std::int32_t taken = 0;
        batches[0].ReadFrom(file);
        worker.Convert(batches[0].records(), 0);
        // Batch `slot` is being converted; the next one is read meanwhile and converted while
        // this one is taken.
        for (std::size_t slot = 0; !batches[slot].empty(); slot ^= 1) {
            Batch& next = batches[slot ^ 1];
            next.ReadFrom(file);
            worker.Wait();
            worker.Convert(next.records(), slot ^ 1);
            for (std::size_t i = 0; i < batches[slot].records().size(); ++i) {
                ShowProgress(item, ++taken, count, overall, 10);
                whole = steps.Take(slot, i) && whole;
            }
        }
    }
    whole = whole && !file.failed();
    file.Close();
    ShowProgress(item, static_cast<std::int32_t>(file.position()), count, overall + 1, 10);
    return whole;
}

}  // namespace ormb::upgrade
