/*
 * Small guards around the databases: a bad key number or an exhausted heap budget ends the
 * program, a missing data file is made under the node lock, and erasing is kept to plain names.
 */
#include "doorlib/database_support.h"

#include <string>

#include "doorlib/fatal_error.h"
#include "doorlib/node_info.h"
#include "doorlib/utilities.h"
#include "platform/runtime/heap.h"

namespace ormb::doorlib {

void CheckKeyNumber(std::string_view type, std::uint16_t key, std::uint16_t indexes) {
    if (key >= 1 && key <= indexes) return;
    FatalError("Invalid key number in " + std::string(type) + ".BuildKey: " + std::to_string(key));
}

HeapCharge::HeapCharge(std::int32_t bytes) : bytes_(bytes) {
    // FatalError does not return, so the destructor releases only bytes that were really reserved.
    if (!rt::HeapReserve(bytes_)) FatalError("Insufficient memory to continue");
}

HeapCharge::~HeapCharge() { rt::HeapRelease(bytes_); }

bool FileBlockExists(std::string_view name) {
    const bool found = FileExists(std::string(name) + ".DAT");
    DosCallError = 0;
    return found;
}

bool MakeFileBlockOnce(std::string_view name, const std::function<void()>& make) {
    LockNodeInfo(0);
    const bool missing = !FileBlockExists(name);
    if (missing) make();
    UnlockNodeInfo(0);
    return missing;
}

bool IsPlainFileName(std::string_view name) {
    // A name of dots alone, such as "..", has no other character and is refused; "A..B" passes.
    return !name.empty() && name.find_first_of("\\/:") == std::string_view::npos &&
           name.find_first_not_of('.') != std::string_view::npos;
}

void EraseInDirectory(std::string_view directory, std::string_view name) {
    if (!IsPlainFileName(name)) return;
    // The two parts are joined as they stand, so `directory` must end in its separator.
    EraseFile(std::string(directory) + std::string(name));
}

}  // namespace ormb::doorlib
