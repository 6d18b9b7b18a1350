/*
 * Carries out a replacement in steps: check the target, create a temporary file, let the caller
 * fill it, rename it. The target is not touched before the last step, and each failure after the
 * creation deletes the temporary file.
 */
#include "promptedit/file_replace.h"

#include "platform/dos/dos.h"
#include "promptedit/file_names.h"

namespace ormb::promptedit {
namespace {

// Whether DOS would refuse to create `name` over what is there now.
bool Uncreatable(std::string_view name) {
    if (!dos::HostPath(name)) return true;
    std::uint16_t attributes = 0;
    // No attributes usually means no such file yet, which is no obstacle; other troubles show up
    // in the steps that follow.
    if (dos::GetAttributes(name, attributes) != dos::kOk) return false;
    return (attributes & (dos::attr::kReadOnly | dos::attr::kDirectory)) != 0;
}

}  // namespace

ReplaceResult ReplaceFile(std::string_view target, const std::function<bool(const std::string&)>& write) {
    if (Uncreatable(target)) return ReplaceResult::kCreateFailed;
    dos::Handle handle = dos::kNoHandle;
    std::string temporary;
    if (dos::CreateUnique(DirectoryOf(target), 0, handle, temporary) != dos::kOk) return ReplaceResult::kCreateFailed;
    // Closed before `write` runs, because the callback gets the name and opens the file itself.
    const bool created = dos::Close(handle) == dos::kOk;
    if (!created || !write(temporary)) {
        dos::Delete(temporary);
        return created ? ReplaceResult::kWriteFailed : ReplaceResult::kCreateFailed;
    }
    if (dos::ReplaceFile(temporary, target) != dos::kOk) {
        dos::Delete(temporary);
        return ReplaceResult::kCreateFailed;
    }
    return ReplaceResult::kDone;
}

}  // namespace ormb::promptedit
