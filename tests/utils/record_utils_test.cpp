#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "config/records/conf_desc_record.h"
#include "platform/runtime/exit_chain.h"
#include "tests/platform/dos_fixture.h"
#include "utils/gabscan.h"
#include "utils/qlprep.h"

namespace ormb::utils {
namespace {

constexpr std::size_t kConfDescSize = sizeof(config::ConfDescRecord);

struct RunResult {
    int code;
    std::string out;
};

// Each program runs in a temporary directory mapped as drive C, its current directory.
class RecordUtilsTest : public dos::testing::DosDrive {
protected:
    static RunResult Run(void (*program)(std::ostream&), const std::vector<std::string>& argv) {
        std::ostringstream out;
        int code = rt::RunProgram(argv, [&] { program(out); });
        return {code, out.str()};
    }
};

// CONFDESC.DAT bytes where every byte differs from its neighbours and from what QLPREP writes.
std::string ConfDescFixture(std::size_t records, std::size_t extra_bytes = 0) {
    std::string bytes(records * kConfDescSize + extra_bytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(7 + i * 13 % 241);
    return bytes;
}

// What QLPREP makes of the fixture: bytes 596 and 597 of each whole record set.
std::string Patched(std::string bytes, std::size_t records) {
    for (std::size_t r = 0; r < records; ++r) {
        bytes[r * kConfDescSize + offsetof(config::ConfDescRecord, check_name)] = 2;
        bytes[r * kConfDescSize + offsetof(config::ConfDescRecord, carried_597)] = 0;
    }
    return bytes;
}

const std::string kQlprepBanner = "QLPREP Version 1.00\n\n";

TEST_F(RecordUtilsTest, QlprepSetsTheTwoBytesOfEveryRecord) {
    struct Case {
        std::size_t records, extra_bytes;
    };
    for (const Case c : {Case{26, 0}, Case{1, 0}, Case{3, 100}}) {
        const std::string original = ConfDescFixture(c.records, c.extra_bytes);
        MakeFile("CONFDESC.DAT", original);
        const std::string expected = Patched(original, c.records);
        for (int run = 1; run <= 2; ++run) {  // a second run finds nothing to change
            RunResult result = Run(QlprepMain, {"QLPREP"});
            EXPECT_EQ(result.code, 0) << c.records << " run " << run;
            EXPECT_EQ(result.out, kQlprepBanner + "File updated!\n") << c.records << " run " << run;
            EXPECT_EQ(HostContent("CONFDESC.DAT"), expected) << c.records << " run " << run;
        }
    }
}

TEST_F(RecordUtilsTest, QlprepReportsItsFailures) {
    struct Case {
        std::string name;
        std::string content;  // empty with `exists` false: no file
        bool exists;
        int fail_call;  // the DOS call made to fail, 0 for none
        int code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no file", "", false, 0, 1, "Unable to open CONFDESC.DAT."},
        {"open fails", ConfDescFixture(2), true, 1, 1, "Unable to open CONFDESC.DAT."},
        {"size fails", ConfDescFixture(2), true, 2, 1, "Unable to determine size of CONFDESC.DAT."},
        {"empty file", "", true, 0, 0, "Error updating file."},
        {"shorter than a record", std::string(599, 'x'), true, 0, 0, "Error updating file."},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(Host("CONFDESC.DAT"));
        if (c.exists) MakeFile("CONFDESC.DAT", c.content);
        dos::InjectFailure(c.fail_call, dos::kAccessDenied);
        RunResult result = Run(QlprepMain, {"QLPREP"});
        dos::InjectFailure(0, 0);
        EXPECT_EQ(result.code, c.code) << c.name;
        EXPECT_EQ(result.out, kQlprepBanner + c.message + "\n") << c.name;
        if (c.exists) {
            EXPECT_EQ(HostContent("CONFDESC.DAT"), c.content) << c.name;
        }
    }
}

TEST_F(RecordUtilsTest, QlprepStopsAtTheFirstFailedTransfer) {
    // Calls: open, size, then seek, read, seek, write for each record; fail the third write.
    const std::string original = ConfDescFixture(5);
    MakeFile("CONFDESC.DAT", original);
    dos::InjectFailure(2 + 4 * 2 + 4, dos::kWriteFault);
    RunResult result = Run(QlprepMain, {"QLPREP"});
    dos::InjectFailure(0, 0);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.out, kQlprepBanner + "Error updating file.\n");
    std::string expected = Patched(original, 2);
    EXPECT_EQ(HostContent("CONFDESC.DAT"), expected);
}

// A chat record's bytes; the length bytes are given apart so that corrupt ones can be built.
std::string ChatBytes(std::uint8_t number, std::uint8_t name_len, const std::string& name,
                      std::uint8_t text_len, const std::string& text) {
    std::string bytes(sizeof(ChatRecord), '\0');
    bytes[0] = static_cast<char>(number);
    bytes[1] = static_cast<char>(name_len);
    bytes.replace(2, name.size(), name);
    bytes[17] = static_cast<char>(text_len);
    bytes.replace(18, text.size(), text);
    return bytes;
}
std::string ChatBytes(std::uint8_t number, const std::string& name, const std::string& text) {
    return ChatBytes(number, static_cast<std::uint8_t>(name.size()), name,
                     static_cast<std::uint8_t>(text.size()), text);
}

const std::string kGabscanBanner = "GABSCAN Version 3.50\n\n";

TEST_F(RecordUtilsTest, GabscanListsEveryWholeRecord) {
    const std::string long_name(15, 'N'), long_text(60, 'T');
    MakeFile("CHAT.CAP", ChatBytes(7, "ALICE", "Hi all") +
                             ChatBytes(255, long_name, long_text) + ChatBytes(0, "", "") +
                             // corrupt length bytes stop at the fields' ends
                             ChatBytes(12, 200, long_name, 255, long_text) +
                             ChatBytes(9, "BOB", "cut off").substr(0, 40));
    RunResult result = Run(GabscanMain, {"GABSCAN", "chat.cap"});
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.out, kGabscanBanner +
                              "  7 -           ALICE : Hi all\n"
                              "255 - " + long_name + " : " + long_text + "\n"
                              "  0 -                 : \n"
                              " 12 - " + long_name + " : " + long_text + "\n");
}

TEST_F(RecordUtilsTest, GabscanUsageAndMissingFiles) {
    MakeFile("EMPTY.CAP", "");
    MakeFile("SHORT.CAP", std::string(77, 'x'));
    struct Case {
        std::vector<std::string> argv;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"GABSCAN"}, "Usage: GABSCAN [CHAT FILE]\n"},
        {{"GABSCAN", "NOFILE.CAP"}, "Unable to open chat file: NOFILE.CAP.\n"},
        {{"GABSCAN", "EMPTY.CAP"}, ""},
        {{"GABSCAN", "SHORT.CAP"}, ""},
    };
    for (const auto& c : cases) {
        RunResult result = Run(GabscanMain, c.argv);
        EXPECT_EQ(result.code, 0) << c.out;
        EXPECT_EQ(result.out, kGabscanBanner + c.out);
    }
}

}  // namespace
}  // namespace ormb::utils
