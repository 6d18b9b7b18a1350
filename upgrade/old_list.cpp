#include "upgrade/old_list.h"

#include <vector>

#include "platform/dos/buffered_file.h"
#include "platform/dos/dos.h"
#include "upgrade/screens.h"
#include "upgrade/utilities.h"

namespace ormb::upgrade {

namespace {

constexpr std::size_t kListBuffer = 1 << 20;

}  // namespace

bool ReadOldList(const std::string& name, std::size_t record_size, std::string_view item,
                 int overall, const std::function<bool(const OldRecord&)>& take) {
    dos::Handle handle = dos::kNoHandle;
    const bool opened =
        dos::Open(DosName(name), dos::mode::kRead | dos::mode::kDenyNone, handle) == dos::kOk;
    dos::BufferedFile file(handle, kListBuffer);
    if (!opened || file.Start() != dos::kOk) {
        if (opened) dos::Close(handle);
        ShowMessageAndWait("Unable to open " + name);
        return false;
    }
    const auto size = static_cast<std::uint32_t>(record_size);
    const std::uint32_t count = file.Size() / size;
    bool whole = true;
    std::uint32_t position = 0;
    OldRecord record{std::vector<std::uint8_t>(record_size)};
    while (position < count) {
        std::uint32_t done = 0;
        if (file.ReadAt(position * size, record.data(), size, done) != dos::kOk || done != size) {
            whole = false;
            break;
        }
        ++position;
        ShowProgress(item, static_cast<std::int32_t>(position), static_cast<std::int32_t>(count),
                     overall, 10);
        whole = take(record) && whole;
    }
    dos::Close(handle);
    ShowProgress(item, static_cast<std::int32_t>(position), static_cast<std::int32_t>(count),
                 overall + 1, 10);
    return whole;
}

}  // namespace ormb::upgrade
