#include "upgrade/old_list.h"

#include <vector>

#include "config/records/record_file.h"
#include "platform/dos/dos.h"
#include "upgrade/screens.h"
#include "upgrade/utilities.h"

namespace ormb::upgrade {

void ReadOldList(const std::string& name, std::size_t record_size, std::string_view item,
                 int overall, const std::function<void(const OldRecord&)>& take) {
    config::RecordFile file(static_cast<std::uint32_t>(record_size));
    std::uint32_t count = 0;
    if (file.Open(DosName(name), dos::mode::kRead | dos::mode::kDenyNone) != 0 ||
        file.Count(count) != 0) {
        ShowMessageAndWait("Unable to open " + name);
        return;
    }
    std::uint32_t position = 0;
    while (position < count) {
        OldRecord record{std::vector<std::uint8_t>(record_size)};
        if (file.Read(position, record.data()) != 0) break;
        ++position;
        ShowProgress(item, static_cast<std::int32_t>(position), static_cast<std::int32_t>(count),
                     overall, 10);
        take(record);
    }
    ShowProgress(item, static_cast<std::int32_t>(position), static_cast<std::int32_t>(count),
                 overall + 1, 10);
}

}  // namespace ormb::upgrade
