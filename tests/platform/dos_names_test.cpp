// Names beyond ASCII and names that differ only in case, through every call that takes a name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/platform/dos_fixture.h"

namespace ormb::dos::testing {
namespace {

using Listing = std::vector<std::pair<std::string, std::int32_t>>;  // names and sizes, in order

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
    Listing Listed(const std::string& pattern, std::uint16_t attributes = 0) {
        Listing listed;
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
        EXPECT_EQ(Listed("C:\\AREA\\*.*"), (Listing{{c.dos, 4}}));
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
        EXPECT_EQ(Listed("C:\\AREA\\*.*", attr::kDirectory), (Listing{{c.dos, 0}}));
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

// A name given in UTF-8 beyond ASCII, as a Linux command line gives it, is taken in code page
// 437 as an entry's name is: its letters count once and fold, and what it makes is in DOS bytes.
TEST_F(DosNames, NamesGivenInUtf8AreTakenInCodePage437) {
    MakeFile("area/k\x94ln.txt", "437");  // o-umlaut kept in code page 437
    struct Case {
        const char* given;
        const char* full;
    };
    const Case cases[] = {
        {"C:\\AREA\\h\xC3\xA4ndler.dat", "C:\\AREA\\H\x8ENDLER.DAT"},   // a-umlaut
        {"C:\\area\\K\xC3\xB6LN.TXT", "C:\\AREA\\K\x99LN.TXT"},         // reaches k\x94ln.txt
        {"C:\\AREA\\\xC3\xA1\xC3\xA0\xC3\xA2\xC3\xA4\xC3\xA5\xC3\xA6\xC3\xA7\xC3\xA9.\xC3\xBC\xC3\xB1\xC3\xBF",
         "C:\\AREA\\AAA\x8E\x8F\x92\x80\x90.\x9A\xA5Y"},                  // eight letters, three
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full);
        std::string full;
        EXPECT_EQ(FullPath(c.given, full), kOk);
        EXPECT_EQ(full, c.full);
    }
    EXPECT_EQ(Content(cases[1].given), "437");
    // The UTF-8 bytes of an entry are not a name of it: C3h 8Eh, a name the code page can hold,
    // does not reach the entry A-umlaut, C3h 84h in UTF-8, whose bytes fold to them.
    MakeFile("area/\xC3\x84.TXT", "");
    EXPECT_EQ(HostPath("C:\\AREA\\\xC3\x8E.TXT").value_or(""), Host("area/\xC3\x8E.TXT").string());
    std::filesystem::remove(Host("area/\xC3\x84.TXT"));
    Handle h = kNoHandle;
    ASSERT_EQ(Create(cases[0].given, 0, h), kOk);
    EXPECT_EQ(Close(h), kOk);
    EXPECT_EQ(HostNames("area"), (std::vector<std::string>{"H\x8ENDLER.DAT", "k\x94ln.txt"}));
}

// A directory merged from copies may hold names that DOS would take for one, FOO.TXT and
// foo.txt. DOS sees one of them, the same in a search as in an open: the entry named exactly
// as DOS names it, then one whose UTF-8 spelling is that name, then the first in byte order
// (capitals before small letters); the others come to light when it is gone, also during a
// search that has passed it.
TEST_F(DosNames, CaseVariantsAreOneEntry) {
    const std::pair<const char*, const char*> entries[] = {
        {"foo.txt", "1"},
        {"FOO.TXT", "22"},
        {"Foo.txt", "333"},
        {"bar.txt", "4444"},
        {"Bar.TXT", "55555"},
        {"\x81" "ber.txt", "666666"},             // u-umlaut in code page 437, small
        {"\xC3\xBC" "ber.txt", "7777777"},        // the same in UTF-8
        {"\xC3\x9C" "BER.TXT", "88888888"},       // U-umlaut in UTF-8
        {"\xC3\xA4rger.txt", "999999999"},        // a-umlaut in UTF-8
        {"\x8E" "RGER.TXT", "0000000000"},        // A-umlaut in code page 437
        {"Data", ""},                              // a directory ...
        {"DATA", "a file"},                        // ... and a file of its name
    };
    for (const auto& [name, content] : entries) {
        if (*content) {
            MakeFile(std::string("area/") + name, content);
        } else {
            std::filesystem::create_directories(Host(std::string("area/") + name));
        }
    }
    struct Step {
        const char* gone;  // the Linux entry removed before the step, if any
        Listing listed;    // what a search of the area lists
    };
    const Step steps[] = {
        {nullptr, {{"BAR.TXT", 5}, {"DATA", 6}, {"FOO.TXT", 2}, {"\x8E" "RGER.TXT", 10}, {"\x9A" "BER.TXT", 8}}},
        {"FOO.TXT", {{"BAR.TXT", 5}, {"DATA", 6}, {"FOO.TXT", 3}, {"\x8E" "RGER.TXT", 10}, {"\x9A" "BER.TXT", 8}}},
        {"Foo.txt", {{"BAR.TXT", 5}, {"DATA", 6}, {"FOO.TXT", 1}, {"\x8E" "RGER.TXT", 10}, {"\x9A" "BER.TXT", 8}}},
        {"Bar.TXT", {{"BAR.TXT", 4}, {"DATA", 6}, {"FOO.TXT", 1}, {"\x8E" "RGER.TXT", 10}, {"\x9A" "BER.TXT", 8}}},
        {"\x8E" "RGER.TXT", {{"BAR.TXT", 4}, {"DATA", 6}, {"FOO.TXT", 1}, {"\x8E" "RGER.TXT", 9}, {"\x9A" "BER.TXT", 8}}},
        {"\xC3\x9C" "BER.TXT", {{"BAR.TXT", 4}, {"DATA", 6}, {"FOO.TXT", 1}, {"\x8E" "RGER.TXT", 9}, {"\x9A" "BER.TXT", 6}}},
        {"\x81" "ber.txt", {{"BAR.TXT", 4}, {"DATA", 6}, {"FOO.TXT", 1}, {"\x8E" "RGER.TXT", 9}, {"\x9A" "BER.TXT", 7}}},
        {"DATA", {{"BAR.TXT", 4}, {"DATA", 0}, {"FOO.TXT", 1}, {"\x8E" "RGER.TXT", 9}, {"\x9A" "BER.TXT", 7}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.gone ? step.gone : "all there");
        if (step.gone) std::filesystem::remove(Host(std::string("area/") + step.gone));
        EXPECT_EQ(Listed("C:\\AREA\\*.*", attr::kDirectory), step.listed);
        // An open reaches the entry the search showed.
        for (const auto& [name, size] : step.listed) {
            if (name == "DATA" && size == 0) continue;  // the directory
            EXPECT_EQ(Content("C:\\AREA\\" + name).size(), static_cast<std::size_t>(size)) << name;
        }
    }
}

// A caller that deletes each name a search finds, as a wildcard delete does, empties the
// directory: a variant that comes to light as the one before it goes is found in its turn.
TEST_F(DosNames, DeletingWhatASearchFindsTakesEveryCaseVariant) {
    for (const char* name : {"foo.txt", "FOO.TXT", "Foo.txt", "bar.txt", "\x81" "ber.txt", "\xC3\xBC" "ber.txt"}) {
        MakeFile(std::string("area/") + name, name);
    }
    std::vector<std::string> found;
    SearchRec rec;
    for (std::uint16_t e = FindFirst("C:\\AREA\\*.*", 0, rec); e == kOk; e = FindNext(rec)) {
        found.push_back(rec.name + " " + Content("C:\\AREA\\" + rec.name));
        EXPECT_EQ(Delete("C:\\AREA\\" + rec.name), kOk) << rec.name;
    }
    EXPECT_EQ(found, (std::vector<std::string>{"BAR.TXT bar.txt", "FOO.TXT FOO.TXT", "FOO.TXT Foo.txt", "FOO.TXT foo.txt",
                                               "\x9A" "BER.TXT \x81" "ber.txt", "\x9A" "BER.TXT \xC3\xBC" "ber.txt"}));
    EXPECT_TRUE(HostNames("area").empty());
}

// The calls that change a name change the entry that a search shows and an open reaches.
TEST_F(DosNames, CaseVariantsChangeTheEntryDosSees) {
    MakeFile("area/foo.txt", "small");
    MakeFile("area/FOO.TXT", "capital");
    ASSERT_EQ(SetAttributes("C:\\AREA\\foo.txt", attr::kReadOnly), kOk);
    const auto writable = [&](const char* name) {
        return (std::filesystem::status(Host(std::string("area/") + name)).permissions() &
                std::filesystem::perms::owner_write) != std::filesystem::perms::none;
    };
    EXPECT_FALSE(writable("FOO.TXT"));
    EXPECT_TRUE(writable("foo.txt"));
    std::uint16_t attributes = 0;
    EXPECT_EQ(GetAttributes("C:\\AREA\\FOO.TXT", attributes), kOk);
    EXPECT_EQ(attributes, attr::kReadOnly);
    EXPECT_EQ(Delete("C:\\AREA\\foo.txt"), kAccessDenied);  // the read-only one
    ASSERT_EQ(SetAttributes("C:\\AREA\\FOO.TXT", 0), kOk);
    ASSERT_EQ(Rename("C:\\AREA\\foo.txt", "C:\\AREA\\NEW.TXT"), kOk);
    EXPECT_EQ(Content("C:\\AREA\\NEW.TXT"), "capital");
    EXPECT_EQ(Content("C:\\AREA\\FOO.TXT"), "small");
    Handle h = kNoHandle;
    ASSERT_EQ(Create("C:\\AREA\\FOO.TXT", 0, h), kOk);  // rewrites the one left, no new entry
    EXPECT_EQ(Close(h), kOk);
    EXPECT_EQ(HostNames("area"), (std::vector<std::string>{"NEW.TXT", "foo.txt"}));
}

}  // namespace
}  // namespace ormb::dos::testing
