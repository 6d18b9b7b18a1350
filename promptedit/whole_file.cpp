#include "promptedit/whole_file.h"

#include <cstdio>

#include "platform/dos/dos.h"
#include "promptedit/file_names.h"

namespace ormb::promptedit {
namespace {

// Closes a handle when it goes out of scope, unless it was closed already.
class HandleGuard {
public:
    explicit HandleGuard(dos::Handle handle) : handle_(handle) {}
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;
    ~HandleGuard() { Close(); }

    // A handle whose close failed stays held, so that a later Close can try again.
    std::uint16_t Close() {
        if (handle_ == dos::kNoHandle) return dos::kOk;
        const std::uint16_t e = dos::Close(handle_);
        if (e == dos::kOk) handle_ = dos::kNoHandle;
        return e;
    }

private:
    dos::Handle handle_;
};

// Whether DOS would refuse to create `name` over what is there now.
bool Uncreatable(std::string_view name) {
    if (!dos::HostPath(name)) return true;
    std::uint16_t attributes = 0;
    if (dos::GetAttributes(name, attributes) != dos::kOk) return false;
    return (attributes & (dos::attr::kReadOnly | dos::attr::kDirectory)) != 0;
}

// DOS renames refuse an existing target; the host's rename replaces it in one step.
bool RenameOver(std::string_view from, std::string_view to) {
    const auto source = dos::HostPath(from);
    const auto target = dos::HostPath(to);
    return source && target && std::rename(source->c_str(), target->c_str()) == 0;
}

}  // namespace

std::uint16_t ReadWholeFile(std::string_view name, std::string& bytes) {
    bytes.clear();
    dos::Handle handle = dos::kNoHandle;
    if (auto e = dos::Open(name, dos::mode::kRead, handle)) return e;
    HandleGuard guard(handle);
    std::uint32_t size = 0;
    if (auto e = dos::Seek(handle, 0, dos::SeekOrigin::kEnd, size)) return e;
    std::uint32_t position = 0;
    if (auto e = dos::Seek(handle, 0, dos::SeekOrigin::kStart, position)) return e;
    bytes.resize(size);
    std::uint32_t done = 0;
    if (auto e = dos::Read(handle, bytes.data(), size, done)) return e;
    if (done != size) return dos::kReadFault;
    return guard.Close();
}

ReplaceResult ReplaceWholeFile(std::string_view name, std::string_view bytes) {
    if (Uncreatable(name)) return ReplaceResult::kCreateFailed;
    dos::Handle handle = dos::kNoHandle;
    std::string temporary;
    if (dos::CreateUnique(DirectoryOf(name), 0, handle, temporary) != dos::kOk) return ReplaceResult::kCreateFailed;
    HandleGuard guard(handle);
    std::uint32_t done = 0;
    const bool written = dos::Write(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()), done) == dos::kOk &&
                         done == bytes.size();
    if (!written || guard.Close() != dos::kOk) {
        guard.Close();
        dos::Delete(temporary);
        return ReplaceResult::kWriteFailed;
    }
    if (!RenameOver(temporary, name)) {
        dos::Delete(temporary);
        return ReplaceResult::kCreateFailed;
    }
    return ReplaceResult::kDone;
}

}  // namespace ormb::promptedit
