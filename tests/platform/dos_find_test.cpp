/*
 * Checks the DOS directory search against a scratch drive C: which names a pattern and attribute
 * mask bring up, in which order, and with what size, time, attributes and error codes. The fixture
 * fills two host directories before each test, and its search helper runs FindFirst and then
 * FindNext on one SearchRec until an error ends the loop. The record carries the search from call
 * to call, so the same one must be passed on.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/platform/dos_fixture.h"

namespace ormb::dos::testing {
namespace {

class DosFind : public DosDrive {
protected:
    void SetUp() override {
        // Must come first: it makes the temporary root that MakeFile and Host build their paths
        // on.
        DosDrive::SetUp();
        for (const char* name : {"A.TXT", "AB.TXT", "ABC.TXT", "readme", "Mixed.Dat", "B.T", "LONGNAME.DAT"}) {
            MakeFile(std::string("area/") + name, "12345");
        }
        MakeFile("area/not a dos name.txt", "");
        MakeFile("utf8/\xC3\x84rger.txt", "");                  // Ärger: 8Eh in code page 437
        // Counted in bytes this name would break the limit of eight, counted in characters it just
        // fits, so finding it shows that the length is taken after conversion.
        std::string eight;  // eight of them, sixteen bytes in UTF-8
        for (int i = 0; i < 8; ++i) eight += "\xC3\x84";
        MakeFile("utf8/" + eight + ".TXT", "");
        // The literal is split because B and E are hex digits and would otherwise be read as part
        // of the escape.
        MakeFile("utf8/\x81" "BER.TXT", "");                      // üBER kept in code page 437 bytes
        // Eleven characters before the dot are too many for a DOS name, so no case expects this
        // file, not even under *.TXT.
        MakeFile("area/toolongname.txt", "");
        std::filesystem::create_directories(Host("area/SUBDIR"));
        std::filesystem::create_directories(Host("area/dir.ext"));
    }

    // Names come back unsorted by the helper, so the cases also pin the search's own order.
    // `error` receives the answer of FindFirst alone, not the one that ended the loop.
    std::vector<std::string> Found(const std::string& pattern, std::uint16_t attributes, std::uint16_t* error = nullptr) {
        std::vector<std::string> names;
        SearchRec rec;
        std::uint16_t e = FindFirst(pattern, attributes, rec);
        if (error) *error = e;
        while (e == kOk) {
            names.push_back(rec.name);
            e = FindNext(rec);
        }
        EXPECT_TRUE(e == kNoMoreFiles || e == kPathNotFound) << e;
        return names;
    }
};

using Names = std::vector<std::string>;  // expected names, in order

TEST_F(DosFind, WildcardsAndAttributes) {
    struct Case {
        const char* pattern;
        std::uint16_t attributes;
        Names expected;
    };
    const std::uint16_t any = attr::kAnyFile & ~attr::kVolumeLabel;
    const Case cases[] = {
        {"AREA\\*.*", 0, {"A.TXT", "AB.TXT", "ABC.TXT", "B.T", "LONGNAME.DAT", "MIXED.DAT", "README"}},
        {"area\\*.*", any, {"A.TXT", "AB.TXT", "ABC.TXT", "B.T", "DIR.EXT", "LONGNAME.DAT", "MIXED.DAT", "README", "SUBDIR"}},
        {"AREA\\*", 0, {"README"}},  // no extension given: only names without one
        {"AREA\\*.", attr::kDirectory, {"README", "SUBDIR"}},
        {"AREA\\*.TXT", 0, {"A.TXT", "AB.TXT", "ABC.TXT"}},
        {"AREA\\A?.TXT", 0, {"A.TXT", "AB.TXT"}},  // "?" also matches a missing character
        {"AREA\\??.*", 0, {"A.TXT", "AB.TXT", "B.T"}},
        {"AREA\\A*B.TXT", 0, {"A.TXT", "AB.TXT", "ABC.TXT"}},  // what follows "*" is ignored
        {"AREA\\*.T*", 0, {"A.TXT", "AB.TXT", "ABC.TXT", "B.T"}},
        {"AREA\\*.?", 0, {"B.T", "README"}},
        {"AREA\\mixed.dat", 0, {"MIXED.DAT"}},
        {"AREA\\SUBDIR", 0, {}},  // a directory only when asked for
        {"AREA\\SUBDIR", attr::kDirectory, {"SUBDIR"}},
        {"AREA\\*.*", attr::kVolumeLabel, {}},
        {"AREA\\NONE.*", 0, {}},
        // Names a copy gave in UTF-8 show as DOS has them, in code page 437.
        {"UTF8\\*.TXT", 0, {"\x8E" "RGER.TXT", std::string(8, '\x8E') + ".TXT", "\x9A" "BER.TXT"}},
        {"UTF8\\\x8E*.*", 0, {"\x8E" "RGER.TXT", std::string(8, '\x8E') + ".TXT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::uint16_t error = kOk;
        EXPECT_EQ(Found(c.pattern, c.attributes, &error), c.expected);
        // A search without a match fails in FindFirst itself, with the code that otherwise marks
        // the end of the list.
        EXPECT_EQ(error, c.expected.empty() ? kNoMoreFiles : kOk);
    }
}

TEST_F(DosFind, EntryDetails) {
    ASSERT_EQ(SetAttributes("AREA\\B.T", attr::kReadOnly), kOk);
    SearchRec rec;
    ASSERT_EQ(FindFirst("AREA\\B.T", 0, rec), kOk);
    EXPECT_EQ(rec.name, "B.T");
    EXPECT_EQ(rec.size, 5);
    EXPECT_EQ(rec.attributes, attr::kReadOnly);
    Handle h = kNoHandle;
    // Opened for reading only, since the file was just made read-only.
    ASSERT_EQ(Open("AREA\\B.T", mode::kRead, h), kOk);
    std::uint16_t time = 0, date = 0;
    ASSERT_EQ(GetFileTime(h, time, date), kOk);
    EXPECT_EQ(Close(h), kOk);
    EXPECT_EQ(rec.time, time);
    EXPECT_EQ(rec.date, date);
    ASSERT_EQ(FindFirst("AREA\\SUB*.*", attr::kDirectory, rec), kOk);
    EXPECT_EQ(rec.attributes, attr::kDirectory);
    EXPECT_EQ(rec.size, 0);
}

TEST_F(DosFind, Errors) {
    SearchRec rec;
    EXPECT_EQ(FindFirst("NODIR\\*.*", 0, rec), kPathNotFound);
    // The directory exists here; the extension of more than three characters alone makes the path
    // invalid.
    EXPECT_EQ(FindFirst("AREA\\*.TOOLONG", 0, rec), kPathNotFound);
    EXPECT_EQ(FindFirst("Q:\\*.*", 0, rec), kPathNotFound);
    ASSERT_EQ(FindFirst("AREA\\A.TXT", 0, rec), kOk);
    EXPECT_EQ(FindNext(rec), kNoMoreFiles);
    EXPECT_EQ(GetExtendedError().code, kNoMoreFiles);
    // A finished search stays finished: asking again gives the same answer.
    EXPECT_EQ(FindNext(rec), kNoMoreFiles);
}

}  // namespace
}  // namespace ormb::dos::testing
