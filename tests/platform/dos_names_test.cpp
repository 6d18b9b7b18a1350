// Names beyond ASCII and names that differ only in case, through every call that takes a name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/platform/dos_fixture.h"

namespace ormb::dos::testing {
namespace {

class DosNames : public DosDrive {
protected:
    // The Linux names in a directory below the drive, in byte order.
    std::vector<std::string> HostNames(const std::string& relative) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Host(relative))) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The names and sizes find first/next gives for `pattern`.
    std::vector<std::pair<std::string, std::int32_t>> Listed(const std::string& pattern, std::uint16_t attributes = 0) {
        std::vector<std::pair<std::string, std::int32_t>> listed;
        SearchRec rec;
        for (std::uint16_t e = FindFirst(pattern, attributes, rec); e == kOk; e = FindNext(rec)) {
            listed.emplace_back(rec.name, rec.size);
        }
        return listed;
    }

    std::string Content(const std::string& path) {
        Handle h = kNoHandle;
        if (Open(path, mode::kRead, h) != kOk) return "(not opened)";
        std::string text(64, '\0');
        std::uint32_t done = 0;
        EXPECT_EQ(Read(h, text.data(), static_cast<std::uint32_t>(text.size()), done), kOk);
        EXPECT_EQ(Close(h), kOk);
        text.resize(done);
        return text;
    }
};

// DOS upper-cases a name with code page 437's table: the accented small letters become their
// capitals (81h u-umlaut to 9Ah), or the plain capital where the code page has none (8Ah e-grave
// to E). Each entry is named as a copy may have it, in code page 437 or UTF-8, small or capital.
struct AccentCase {
    const char* host;   // the Linux entry
    const char* small;  // a name a program may give, in code page 437
    const char* dos;    // the name DOS has for it
};

const AccentCase kAccentCases[] = {
    {"d\x81sen.txt", "d\x81sen.txt", "D\x9ASEN.TXT"},                 // u-umlaut, 437
    {"m\xC3\xBCll.txt", "M\x81LL.TXT", "M\x9ALL.TXT"},                 // u-umlaut, UTF-8
    {"\x84rger.dat", "\x84RGER.DAT", "\x8ERGER.DAT"},                  // a-umlaut, 437
    {"k\xC3\xB6ln.txt", "k\x94ln.txt", "K\x99LN.TXT"},                 // o-umlaut, UTF-8
    {"caf\x82.bbs", "caf\x82.bbs", "CAF\x90.BBS"},                     // e-acute, 437
    {"\xC3\x89T\xC3\x89.TXT", "\x82t\x82.txt", "\x90T\x90.TXT"},       // E-acute, UTF-8 capital
    {"gar\xC3\xA7on.dat", "gar\x87on.dat", "GAR\x80ON.DAT"},           // c-cedilla, UTF-8
    {"ma\xA4" "ana.txt", "MA\xA4" "ANA.TXT", "MA\xA5" "ANA.TXT"},      // n-tilde, 437
    {"\xC3\xA5sa.txt", "\x86sa.txt", "\x8FSA.TXT"},                    // a-ring, UTF-8
    {"\x91sop.txt", "\x91sop.txt", "\x92SOP.TXT"},                     // ae, 437
    {"cr\x8Ame.txt", "cr\x8Ame.txt", "CREME.TXT"},                     // e-grave: no capital
    {"\xC3\xA2ge.txt", "\x83ge.txt", "AGE.TXT"},                       // a-circumflex, UTF-8
};

TEST_F(DosNames, AccentedLettersFoldInEveryFileCall) {
    for (const AccentCase& c : kAccentCases) {
        SCOPED_TRACE(c.dos);
        std::filesystem::remove_all(Host("area"));
        MakeFile(std::string("area/") + c.host, "text");
        const std::string small = std::string("C:\\AREA\\") + c.small;
        const std::string dos = std::string("C:\\AREA\\") + c.dos;
        std::string full;
        EXPECT_EQ(FullPath(small, full), kOk);
        EXPECT_EQ(full, dos);
        EXPECT_EQ(HostPath(small).value_or(""), Host(std::string("area/") + c.host).string());
        EXPECT_EQ(Content(small), "text");
        EXPECT_EQ(Content(dos), "text");
        EXPECT_EQ((Listed("C:\\AREA\\*.*")), (std::vector<std::pair<std::string, std::int32_t>>{{c.dos, 4}}));
        EXPECT_EQ(Listed(small).size(), 1u);  // the pattern folds as the name does
        Handle h = kNoHandle;
        EXPECT_EQ(CreateNew(small, 0, h), kFileExists);
        ASSERT_EQ(Create(small, 0, h), kOk);  // rewrites the entry under its own name
        EXPECT_EQ(Close(h), kOk);
        EXPECT_EQ(HostNames("area"), std::vector<std::string>{c.host});
        EXPECT_EQ(SetAttributes(small, attr::kReadOnly), kOk);
        std::uint16_t attributes = 0;
        EXPECT_EQ(GetAttributes(dos, attributes), kOk);
        EXPECT_EQ(attributes, attr::kReadOnly);
        EXPECT_EQ(SetAttributes(dos, 0), kOk);
        ASSERT_EQ(Rename(small, "C:\\AREA\\OTHER.TXT"), kOk);
        ASSERT_EQ(Rename("C:\\AREA\\OTHER.TXT", small), kOk);  // a new name: in DOS's bytes
        EXPECT_EQ(HostNames("area"), std::vector<std::string>{c.dos});
        EXPECT_EQ(Delete(small), kOk);
        EXPECT_TRUE(HostNames("area").empty());
        ASSERT_EQ(Create(small, 0, h), kOk);
        EXPECT_EQ(Close(h), kOk);
        EXPECT_EQ(HostNames("area"), std::vector<std::string>{c.dos});
    }
}

TEST_F(DosNames, AccentedLettersFoldInEveryDirectoryCall) {
    for (const AccentCase& c : kAccentCases) {
        SCOPED_TRACE(c.dos);
        std::filesystem::remove_all(Host("area"));
        std::filesystem::create_directories(Host(std::string("area/") + c.host));
        const std::string small = std::string("C:\\AREA\\") + c.small;
        EXPECT_EQ(MkDir(small), kAccessDenied);  // it exists
        EXPECT_EQ((Listed("C:\\AREA\\*.*", attr::kDirectory)),
                  (std::vector<std::pair<std::string, std::int32_t>>{{c.dos, 0}}));
        ASSERT_EQ(ChDir(small), kOk);
        std::string dir;
        EXPECT_EQ(GetCurrentDir(0, dir), kOk);
        EXPECT_EQ(dir, std::string("AREA\\") + c.dos);
        Handle h = kNoHandle;
        ASSERT_EQ(Create("FILE.TXT", 0, h), kOk);
        EXPECT_EQ(Close(h), kOk);
        EXPECT_TRUE(std::filesystem::exists(Host(std::string("area/") + c.host + "/FILE.TXT")));
        ASSERT_EQ(ChDir("C:\\"), kOk);
        EXPECT_EQ(RmDir(small), kAccessDenied);  // not empty
        EXPECT_EQ(Delete(small + "\\FILE.TXT"), kOk);
        EXPECT_EQ(RmDir(small), kOk);
        EXPECT_TRUE(HostNames("area").empty());
        EXPECT_EQ(MkDir(small), kOk);
        EXPECT_EQ(HostNames("area"), std::vector<std::string>{c.dos});
    }
}

}  // namespace
}  // namespace ormb::dos::testing
