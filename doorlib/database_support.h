// What the door's databases share: the key number check of their key builders, the heap charge
// of their work buffers, the test for a file block's data file and its making by one node, and
// the erasing of files that their records name.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace ormb::doorlib {

// Ends the program ("Invalid key number in <type>.BuildKey: <key>") unless 1 <= key <= indexes.
void CheckKeyNumber(std::string_view type, std::uint16_t key, std::uint16_t indexes);

// Charges a work buffer of `bytes` to the heap budget while it lives; when it does not fit the
// program ends ("Insufficient memory to continue").
class HeapCharge {
public:
    explicit HeapCharge(std::int32_t bytes);
    ~HeapCharge();
    HeapCharge(const HeapCharge&) = delete;
    HeapCharge& operator=(const HeapCharge&) = delete;

private:
    std::int32_t bytes_;
};

// Whether name + ".DAT" exists. A missing file is an answer here, so it is not left behind as
// an error for the next file operation to report.
bool FileBlockExists(std::string_view name);

// Runs `make` when the file block's data file is missing, the look and the making under the
// lock of NODEINFO record 0, so that nodes meeting it missing at once make it once and none
// opens it half made; answers whether this call made it.
bool MakeFileBlockOnce(std::string_view name, const std::function<void()>& make);

// A name that stays inside the directory it is put after: not empty, no drive or directory
// part, and not "." or "..".
bool IsPlainFileName(std::string_view name);
// Erases directory + name when the name is plain; a failed erase is ignored.
void EraseInDirectory(std::string_view directory, std::string_view name);

}  // namespace ormb::doorlib
