#include <gtest/gtest.h>

#include <cstring>
#include <set>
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

// How many leading records of the fixture are patched, the rest as they were; -1 for neither.
int PatchedPrefix(const std::string& content, const std::string& original, std::size_t records) {
    for (std::size_t k = 0; k <= records; ++k) {
        if (content == Patched(original, k)) return static_cast<int>(k);
    }
    return -1;
}

TEST_F(RecordUtilsTest, QlprepStopsAtTheFirstFailedCall) {
    // Each DOS call in turn fails, until one past the last: the open, the size, then the
    // transfers. After a failed transfer the file holds the records patched before it and the
    // rest as they were.
    const std::size_t records = 4;
    const std::string original = ConfDescFixture(records);
    std::set<std::string> outputs;
    int patched_before = 0;
    for (int call = 1; call < 100 && !outputs.contains(kQlprepBanner + "File updated!\n"); ++call) {
        MakeFile("CONFDESC.DAT", original);
        dos::InjectFailure(call, dos::kWriteFault);
        RunResult result = Run(QlprepMain, {"QLPREP"});
        dos::InjectFailure(0, 0);
        outputs.insert(result.out);
        EXPECT_EQ(result.code, result.out.find("Unable") != std::string::npos ? 1 : 0) << call;
        int patched = PatchedPrefix(HostContent("CONFDESC.DAT"), original, records);
        EXPECT_GE(patched, patched_before) << call;
        patched_before = patched;
    }
    EXPECT_EQ(outputs,
              (std::set<std::string>{kQlprepBanner + "Unable to open CONFDESC.DAT.\n",
                                     kQlprepBanner + "Unable to determine size of CONFDESC.DAT.\n",
                                     kQlprepBanner + "Error updating file.\n",
                                     kQlprepBanner + "File updated!\n"}));
    EXPECT_EQ(patched_before, static_cast<int>(records));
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
    MakeFile("CHAT.CAP", ChatBytes(7, "ALICE", "Hi all") + ChatBytes(255, long_name, long_text) +
                             ChatBytes(0, "", "") +
                             // corrupt length bytes stop at the fields' ends
                             ChatBytes(12, 200, long_name, 255, long_text) +
                             ChatBytes(9, "BOB", "cut off").substr(0, 40));
    RunResult result = Run(GabscanMain, {"GABSCAN", "chat.cap"});
    EXPECT_EQ(result.code, 0);
    const std::string long_line = long_name + " : " + long_text + "\n";
    EXPECT_EQ(result.out, kGabscanBanner + "  7 -           ALICE : Hi all\n" + "255 - " +
                              long_line + "  0 -                 : \n" + " 12 - " + long_line);
}

TEST_F(RecordUtilsTest, GabscanShowsEveryByteOfACallerAsItsGlyph) {
    // Letters of the code page and control bytes a caller typed, an escape sequence among them.
    MakeFile("CHAT.CAP", ChatBytes(3, "Zo\x89", std::string("\x1b[2J\x07\x9b\0end", 10)));
    RunResult result = Run(GabscanMain, {"GABSCAN", "CHAT.CAP"});
    EXPECT_EQ(result.out, kGabscanBanner + "  3 -             Zoë : ←[2J•¢ end\n");
}

TEST_F(RecordUtilsTest, GabscanEndsQuietlyOnAFailedCall) {
    MakeFile("CHAT.CAP",
             ChatBytes(1, "ANN", "one") + ChatBytes(2, "BEN", "two") + ChatBytes(3, "CY", "three"));
    const std::vector<std::string> lines = {"  1 -             ANN : one\n",
                                            "  2 -             BEN : two\n",
                                            "  3 -              CY : three\n"};
    // Each DOS call in turn fails: the listing so far stands, the rest is left out.
    std::set<std::size_t> listed;
    for (int call = 1; call < 100 && !listed.contains(lines.size()); ++call) {
        dos::InjectFailure(call, dos::kReadFault);
        RunResult result = Run(GabscanMain, {"GABSCAN", "CHAT.CAP"});
        dos::InjectFailure(0, 0);
        EXPECT_EQ(result.code, 0) << call;
        if (call == 1) {
            EXPECT_EQ(result.out, kGabscanBanner + "Unable to open chat file: CHAT.CAP.\n");
            continue;
        }
        std::string expected = kGabscanBanner;
        std::size_t count = 0;
        while (count < lines.size() && result.out.size() > expected.size()) {
            expected += lines[count++];
        }
        EXPECT_EQ(result.out, expected) << call;
        listed.insert(count);
    }
    EXPECT_EQ(listed, (std::set<std::size_t>{0, 1, 2, 3}));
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
