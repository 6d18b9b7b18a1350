// Index and data files damaged at random: whatever the engine then does, it must not crash,
// overrun memory or hang, and every failure must be one of its error numbers.
#include <gtest/gtest.h>

#include <random>

#include "isam/isam.h"
#include "isam_fixture.h"

namespace ormb::isam {
namespace {

class DamagedFiles : public testing::EngineTest, public ::testing::WithParamInterface<unsigned> {
protected:
    void SetUp() override {
        DriveTest::SetUp();
        rt::SetHeapBudget(1 << 20);
        ASSERT_EQ(InitIsam(kSingleUser, kEightSlots, 0), 8);
        rng_.seed(GetParam());
        IsamFileBlock* block = CreateAndOpen("D", 24, {{6, 1}, {3, 0}});
        for (int n = 1; n <= 3000; ++n) {
            std::int32_t record = 0;
            BTAddRec(block, record, testing::Record(24, static_cast<std::uint8_t>(n)));
            BTAddKey(block, 1, record, Key(6));
            BTAddKey(block, 2, record, Key(3));
            if (n % 7 == 0) BTDeleteKey(block, 1, record - 3, Key(6));
            if (n % 5 == 0) BTDeleteRec(block, record - 2);
        }
        BTCloseFileBlock(block);
        ASSERT_TRUE(IsamOK);
    }

    std::string Key(int length) {
        std::string key(std::uniform_int_distribution<int>(0, length)(rng_), 'A');
        for (char& c : key) c = static_cast<char>('A' + std::uniform_int_distribution<int>(0, 3)(rng_));
        return key;
    }

    // Overwrites a few bytes at random places of a file past its headers.
    void Damage(const std::string& name, int from, int places) {
        const auto size = static_cast<int>(HostBytes(name).size());
        for (int i = 0; i < places; ++i) {
            const int at = std::uniform_int_distribution<int>(from, size - 4)(rng_);
            testing::Bytes bytes(std::uniform_int_distribution<int>(1, 4)(rng_));
            for (auto& b : bytes) b = static_cast<std::uint8_t>(rng_());
            PatchHostBytes(name, at, bytes);
        }
    }

    void ExpectEngineResult(const char* what) {
        EXPECT_TRUE(IsamOK || !IsamErrorText(IsamError).empty()) << what << " " << IsamError;
    }

    std::mt19937 rng_;
};

TEST_P(DamagedFiles, NeverCrashTheEngine) {
    const std::uintmax_t data_size = std::filesystem::file_size(Host("D.DAT"));
    // Seeds past 40 damage the headers as well, which the open may refuse.
    const bool headers = GetParam() > 40;
    Damage("D.IX", headers ? 0 : 936 + 750, 40);  // past row 0: the pages of both indexes
    Damage("D.DAT", headers ? 0 : 24, 4);         // past record 0: records and their chain
    IsamFileBlock* block = nullptr;
    BTOpenFileBlock(block, "C:\\D", false, false, false, false);
    ExpectEngineResult("open");
    ASSERT_TRUE(IsamOK || headers) << IsamError;
    if (!IsamOK) return;
    for (int op = 0; op < 1500; ++op) {
        const std::uint16_t index = static_cast<std::uint16_t>(1 + op % 2);
        std::int32_t record = std::uniform_int_distribution<int>(1, 3000)(rng_);
        std::string key = Key(index == 1 ? 6 : 3);
        switch (std::uniform_int_distribution<int>(0, 7)(rng_)) {
        case 0: BTAddKey(block, index, record, key); break;
        case 1: BTDeleteKey(block, index, record, key); break;
        case 2: BTFindKey(block, index, record, key); break;
        case 3: BTSearchKey(block, index, record, key); break;
        case 4: BTNextKey(block, index, record, key); break;
        case 5: BTPrevKey(block, index, record, key); break;
        case 6: {
            std::int32_t added = 0;
            BTAddRec(block, added, testing::Record(24, 1));
            break;
        }
        default: {
            std::uint16_t position = 0;
            BTGetRelPosOfKey(block, index, position, 1000, key, record);
            BTGetKeyAtRelPos(block, index, position, 1000, key, record);
            break;
        }
        }
        ExpectEngineResult("operation");
    }
    BTCloseFileBlock(block);
    ExpectEngineResult("close");
    // Records go only where the header accounts for them.
    EXPECT_LE(std::filesystem::file_size(Host("D.DAT")), data_size + 1500 * 24);
}

INSTANTIATE_TEST_SUITE_P(Seeds, DamagedFiles, ::testing::Range(1u, 61u));

}  // namespace
}  // namespace ormb::isam
