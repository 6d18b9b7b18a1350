#include "maint/record_browser.h"

#include <cstring>
#include <string>
#include <vector>

#include "kit/command.h"
#include "maint/dialogs.h"
#include "platform/keyboard/keyboard.h"
#include "platform/video/video.h"
#include "tests/doorlib/doorlib_fixture.h"

namespace ormb::maint {
namespace {

struct NameRecord {
    char text[30];
};

// One row per record: its text.
class NamesBrowser : public RecordBrowser {
public:
    NamesBrowser(kit::Rect inner, isam::IsamFileBlock* block, NameRecord& record)
        : RecordBrowser(inner, " Names ", block, 1, std::as_writable_bytes(std::span(&record, 1)),
                        0, 20) {}

protected:
    std::string BuildRowLine(std::int32_t, std::span<const std::byte> bytes,
                             const std::string&) override {
        return std::string(reinterpret_cast<const char*>(bytes.data()), 3);
    }
};

class RecordBrowserTest : public doorlib::testing::EngineDrive {
protected:
    void SetUp() override {
        EngineDrive::SetUp();
        kbd::ResetForTests();
        kit::ResetCommandProcessors();
        InitBrowserUnit();
        InitDialogUnit();
        ASSERT_GT(isam::InitIsam(isam::kSingleUser, 100000, 0), 0);
        isam::IsamKeyDescr keys{};
        keys[0] = {10, 0};
        isam::BTCreateFileBlock("C:\\NAMES", sizeof(NameRecord), 1, keys);
        ASSERT_TRUE(isam::IsamOK);
        isam::BTOpenFileBlock(block_, "C:\\NAMES", false, false, false, false);
        ASSERT_TRUE(isam::IsamOK);
    }
    void TearDown() override {
        kbd::ResetForTests();
        EngineDrive::TearDown();
    }

    // Records "A01" to "Ann" with their keys.
    void AddNames(int count) {
        for (int n = 1; n <= count; ++n) {
            NameRecord record{};
            const std::string name = Name(n);
            std::memcpy(record.text, name.data(), name.size());
            std::int32_t reference = 0;
            isam::BTAddRec(block_, reference, std::as_bytes(std::span(&record, 1)));
            isam::BTAddKey(block_, 1, reference, name);
            references_.push_back(reference);
        }
    }
    static std::string Name(int n) { return (n < 10 ? "A0" : "A") + std::to_string(n); }

    // The first three characters of each row of a browser at rows 5 on.
    static std::vector<std::string> RowsShown(int rows) {
        std::vector<std::string> shown;
        for (int y = 5; y < 5 + rows; ++y) shown.push_back(video::ReadText(10, y, 3));
        return shown;
    }

    int Process(NamesBrowser& browser, std::string_view keys) {
        kbd::UseKeyScript(keys);
        return browser.Process();
    }

    isam::IsamFileBlock* block_ = nullptr;
    std::vector<std::int32_t> references_;
    NameRecord record_{};
};

TEST_F(RecordBrowserTest, MovesShowTheRightRecords) {
    struct Case {
        std::string keys;
        int rows;
        std::vector<std::string> shown;
        std::int32_t current;  // the current record's name number
    };
    const std::vector<Case> cases = {
        {"<Esc>", 5, {"A01", "A02", "A03", "A04", "A05"}, 1},
        {"<PgDn><Esc>", 5, {"A05", "A06", "A07", "A08", "A09"}, 5},
        {"<PgDn><PgUp><Esc>", 5, {"A01", "A02", "A03", "A04", "A05"}, 1},
        {"<Down><Down><Down><Down><Down><Down><Esc>", 5, {"A03", "A04", "A05", "A06", "A07"}, 7},
        {"<Ctrl-PgDn><Esc>", 5, {"A16", "A17", "A18", "A19", "A20"}, 20},
        {"<Ctrl-PgDn><PgDn><Esc>", 5, {"A16", "A17", "A18", "A19", "A20"}, 20},
        {"<Ctrl-PgDn><Ctrl-PgUp><Up><Esc>", 5, {"A01", "A02", "A03", "A04", "A05"}, 1},
        {"<PgDn><Esc>", 1, {"A02"}, 2},
    };
    AddNames(20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys + " in " + std::to_string(c.rows));
        video::ResetForTests();
        NamesBrowser browser({10, 5, 30, 4 + c.rows}, block_, record_);
        EXPECT_EQ(Process(browser, c.keys), kit::cmd::kQuit);
        EXPECT_EQ(RowsShown(c.rows), c.shown);
        EXPECT_EQ(browser.CurrentReference(), references_[static_cast<std::size_t>(c.current - 1)]);
    }
}

TEST_F(RecordBrowserTest, ARangeEndingEarlyStartsOnTheFirstRow) {
    AddNames(20);
    NamesBrowser browser({10, 5, 30, 9}, block_, record_);
    browser.BrowserOptionsOn(browser_option::kCentre);
    browser.SetBrowserRange("A08", "A09");
    browser.SetBrowserPosition("A09", 1);
    EXPECT_EQ(Process(browser, "<Esc>"), kit::cmd::kQuit);
    EXPECT_EQ(RowsShown(5), (std::vector<std::string>{"A08", "A09", "   ", "   ", "   "}));
    EXPECT_EQ(browser.CurrentReference(), references_[8]);
}

TEST_F(RecordBrowserTest, EmptyIndexIsAnErrorUnlessAllowed) {
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        NamesBrowser browser({10, 5, 30, 9}, block_, record_);
        if (allowed) browser.BrowserOptionsOn(browser_option::kEmptyAllowed);
        const int command = Process(browser, "<Esc>");
        EXPECT_EQ(command, allowed ? kit::cmd::kQuit : kit::cmd::kError);
        EXPECT_EQ(browser.LastError(), allowed ? 0 : browser_error::kNoRecords);
        EXPECT_EQ(browser.ReadBrowserRecord(), 0);
    }
}

TEST_F(RecordBrowserTest, SelectingARecordDeletedMeanwhileFillsTheRowsAgain) {
    AddNames(3);
    NamesBrowser browser({10, 5, 30, 9}, block_, record_);
    EXPECT_EQ(Process(browser, "<Esc>"), kit::cmd::kQuit);
    isam::BTDeleteKey(block_, 1, references_[0], "A01");
    isam::BTDeleteRec(block_, references_[0]);
    ASSERT_TRUE(isam::IsamOK);
    const std::string dump = Host("DUMP.TXT").string();
    ::setenv("ORMB_SCREEN_DUMP", dump.c_str(), 1);
    EXPECT_EQ(Process(browser, "<Enter><Enter><Enter>"), kit::cmd::kSelect);
    ::unsetenv("ORMB_SCREEN_DUMP");
    EXPECT_NE(HostContent("DUMP.TXT").find("Selected record no longer exists"), std::string::npos);
    EXPECT_EQ(RowsShown(3), (std::vector<std::string>{"A02", "A03", "   "}));
    EXPECT_EQ(browser.CurrentReference(), references_[1]);
    EXPECT_EQ(browser.ReadBrowserRecord(), static_cast<std::int32_t>(sizeof(NameRecord)));
    EXPECT_EQ(std::string(record_.text, 3), "A02");
}

TEST_F(RecordBrowserTest, OwnerOptionsChangeButStatesStay) {
    NamesBrowser browser({10, 5, 30, 9}, block_, record_);
    EXPECT_TRUE(browser.BrowserOptionsAre(browser_option::kDefaults));
    browser.BrowserOptionsOn(browser_option::kKeysOnly, browser_option::kRunning | 0x0100);
    EXPECT_TRUE(
        browser.BrowserOptionsAre(browser_option::kKeysOnly | browser_option::kDefaults, 0x0100));
    EXPECT_FALSE(browser.BrowserOptionsAre(0, browser_option::kRunning));
    browser.BrowserOptionsOff(browser_option::kPageArrows, 0x0100);
    EXPECT_FALSE(browser.BrowserOptionsAre(browser_option::kPageArrows));
    EXPECT_FALSE(browser.BrowserOptionsAre(0, 0x0100));
    browser.SetBrowserKeyNumber(2);  // the file block has one index
    EXPECT_EQ(browser.BrowserKeyNumber(), 1);
}

}  // namespace
}  // namespace ormb::maint
