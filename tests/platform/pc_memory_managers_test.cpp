/*
 * Checks the emulated expanded (EMS) and extended (XMS) memory managers through calls shaped like
 * those of their drivers. Each test changes ORMB_EMS_KB or ORMB_XMS_KB and then runs the matching
 * install function, which reads the setting, so the variable has to be set first. The installed
 * managers and the environment belong to the whole process; TearDown therefore clears both
 * variables and installs again before the next test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "platform/pc/memory_managers.h"
#include "stops_program.h"

namespace ormb::pc {
namespace {

class MemoryManagers : public ::testing::Test {
protected:
    void TearDown() override {
        unsetenv("ORMB_EMS_KB");
        unsetenv("ORMB_XMS_KB");
        InstallEmsFromSetting();
        InstallXmsFromSetting();
    }
};

TEST_F(MemoryManagers, AbsentWithoutTheirSettings) {
    unsetenv("ORMB_EMS_KB");
    unsetenv("ORMB_XMS_KB");
    InstallEmsFromSetting();
    InstallXmsFromSetting();
    EXPECT_FALSE(EmsInstalled());
    EXPECT_EQ(EmsPageFrame(), 0);
    EXPECT_EQ(EmsAllocatePages(1), 0xFFFF);
    EXPECT_FALSE(XmsInstalled());
    std::uint16_t total = 7, largest = 7, handle = 7;
    EXPECT_EQ(XmsQueryFreeMemory(total, largest), 0x80) << "function not implemented";
    EXPECT_EQ(XmsAllocateBlock(1, handle), 0x80);
}

TEST_F(MemoryManagers, EmsHandsOutPagesOf16KbFromTheFreeAmount) {
    setenv("ORMB_EMS_KB", "1024", 1);
    InstallEmsFromSetting();
    ASSERT_TRUE(EmsInstalled());
    EXPECT_EQ(EmsPageFrame(), 0xE000);
    // 64 pages of 16 KB are the whole 1024 KB, so even one page more must fail.
    const std::uint16_t all = EmsAllocatePages(64);
    ASSERT_NE(all, 0xFFFF);
    EXPECT_EQ(EmsAllocatePages(1), 0xFFFF) << "the 1024 KB are taken";
    EmsDeallocatePages(all);
    EXPECT_NE(EmsAllocatePages(64), 0xFFFF) << "given back";
}

TEST_F(MemoryManagers, XmsAnswersWithTheDriversErrorCodes) {
    // 100000 KB does not fit in 16 bits, so both answers stop at 65535; once 60000 KB are taken,
    // the remaining 40000 fit and are reported exactly.
    setenv("ORMB_XMS_KB", "100000", 1);
    InstallXmsFromSetting();
    ASSERT_TRUE(XmsInstalled());
    std::uint16_t total = 0, largest = 0, handle = 0;
    ASSERT_EQ(XmsQueryFreeMemory(total, largest), 0);
    EXPECT_EQ(total, 0xFFFF) << "a word of kilobytes at most";
    EXPECT_EQ(largest, 0xFFFF);
    ASSERT_EQ(XmsAllocateBlock(60000, handle), 0);
    ASSERT_EQ(XmsQueryFreeMemory(total, largest), 0);
    EXPECT_EQ(largest, 40000);
    std::uint16_t second = 0;
    EXPECT_EQ(XmsAllocateBlock(40001, second), 0xA0) << "all extended memory allocated";
    EXPECT_EQ(XmsFreeBlock(static_cast<std::uint16_t>(handle + 1)), 0xA2) << "invalid handle";
    EXPECT_EQ(XmsFreeBlock(handle), 0);
    EXPECT_EQ(XmsFreeBlock(handle), 0xA2) << "freed already";
}

TEST_F(MemoryManagers, ASettingNotOfDigitsStopsTheProgram) {
    // The last text is all digits but exceeds 32 bits; the others each hold a character that is
    // not a digit.
    for (const char* setting : {"1M", " 1024", "+1024", "-1", "99999999999"}) {
        SCOPED_TRACE(setting);
        setenv("ORMB_EMS_KB", setting, 1);
        setenv("ORMB_XMS_KB", setting, 1);
        EXPECT_TRUE(ormb::testing::StopsTheProgram(InstallEmsFromSetting));
        EXPECT_TRUE(ormb::testing::StopsTheProgram(InstallXmsFromSetting));
    }
}

}  // namespace
}  // namespace ormb::pc
