// The engine on a damaged file block: data, index and dialog file (with a save-mode log to
// replay) as the input gives them, then a walk of every index, finds and adds that the input's
// last part chooses, and the integrity walk over what is left on disk.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "isam/integrity.h"
#include "isam/isam.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/heap.h"

namespace {

using namespace ormb;
using namespace ormb::isam;

constexpr std::uintmax_t kMostWalked = 1 << 22;

// The input's script: a flag byte, then operations of an opcode, an index and a key.
class Script {
public:
    explicit Script(std::string_view bytes) : bytes_(bytes) {}
    bool done() const { return bytes_.empty(); }
    std::uint8_t Byte() {
        if (bytes_.empty()) return 0;
        const auto b = static_cast<std::uint8_t>(bytes_.front());
        bytes_.remove_prefix(1);
        return b;
    }
    std::string Key() {
        const std::size_t length = std::min<std::size_t>(Byte() % (kMaxKeyLength + 1), bytes_.size());
        std::string key(bytes_.substr(0, length));
        bytes_.remove_prefix(length);
        return key;
    }

private:
    std::string_view bytes_;
};

void WalkIndex(IsamFileBlock* block, std::uint16_t index, bool forward) {
    BTClearKey(block, index);
    std::int32_t record = 0;
    std::string key;
    for (int n = 0; n < 2000 && IsamOK; ++n) {
        if (forward) BTNextKey(block, index, record, key);
        else BTPrevKey(block, index, record, key);
    }
}

void Operate(IsamFileBlock* block, Script& script) {
    std::vector<std::byte> record_data(static_cast<std::size_t>(std::clamp(BTRecordLength(block), 0, 65535)));
    const std::span<std::byte> record_bytes(record_data);
    for (int op = 0; op < 64 && !script.done(); ++op) {
        const std::uint8_t code = script.Byte();
        const auto index = static_cast<std::uint16_t>(script.Byte() % (kMaxIndexes + 1));
        std::int32_t record = static_cast<std::int32_t>(script.Byte()) | script.Byte() << 8;
        std::string key = script.Key();
        switch (code % 10) {
        case 0: BTFindKey(block, index, record, key); break;
        case 1: BTSearchKey(block, index, record, key); break;
        case 2: BTAddKey(block, index, record, key); break;
        case 3: BTDeleteKey(block, index, record, key); break;
        case 4: BTAddRec(block, record, record_bytes); break;
        case 5: BTGetRec(block, record, record_bytes, true); break;
        case 6: BTDeleteRec(block, record); break;
        case 7: BTPutRec(block, record, record_bytes, true); break;
        case 8: WalkIndex(block, index, code & 0x80); break;
        default: {
            std::uint16_t position = 0;
            BTGetRelPosOfKey(block, index, position, 1000, key, record);
            BTGetKeyAtRelPos(block, index, position, 1000, key, record);
            break;
        }
        }
        ClearIsamError();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr std::array<const char*, 3> kFiles = {"F.DAT", "F.IX", "F.DIA"};
    fuzz::NewRun();
    const auto parts = fuzz::Parts(data, size, kFiles.size() + 1);
    fuzz::WriteFiles(kFiles, parts);
    Script script(parts.back());
    const std::uint8_t flags = script.Byte();

    rt::SetHeapBudget(1 << 20);
    rt::RunProgram({"ENGINE"}, [&] {
        InitIsamUnit();
        if (InitIsam(kSingleUser, kEightSlots, 0) == 0) std::abort();
        IsamFileBlock* block = nullptr;
        BTOpenFileBlock(block, "C:\\F", flags & 1, false, flags & 2, false);
        if (IsamOK) {
            for (std::uint16_t index = 1; index <= kMaxIndexes; ++index) WalkIndex(block, index, true);
            Operate(block, script);
            BTCloseFileBlock(block);
        }
        ExitIsam();
    });
    rt::SetHeapBudget(0);
    // The walk reads the files whole; a damaged header may have sent a write far past the end.
    if (fuzz::FileSize("F.DAT") <= kMostWalked && fuzz::FileSize("F.IX") <= kMostWalked) {
        CheckFileBlockFiles("C:\\F");
    }
    return 0;
}
