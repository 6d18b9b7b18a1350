/*
 * Drives the run-time's text and record files and checks them by the bytes left on disk and by the
 * code from IOResult. Operations do not return errors: a failure stays pending, later file
 * operations are skipped, and IOResult hands the code over and clears it. One IOResult at the end
 * of a sequence therefore covers all of its steps, and a test that expects an error has to read it
 * before going on. FileMode is shared in the same way and is read when a record file is reset.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/rtfile.h"
#include "tests/platform/dos_fixture.h"

namespace ormb::dos::testing {
namespace {

// FileMode and the pending error outlive a test, and a leftover error would make the next test's
// operations do nothing. Reading IOResult is what clears it.
class DosRunTimeFiles : public DosDrive {
protected:
    void TearDown() override {
        FileMode = 2;
        IOResult();
        DosDrive::TearDown();
    }
};

TEST_F(DosRunTimeFiles, TextLinesAreWrittenWithCrLf) {
    TextFile t;
    t.Assign("LOG.TXT");
    t.Rewrite();
    t.Write("one");
    t.WriteLn(" two");
    t.WriteLn();
    t.WriteLn("three");
    t.Close();
    EXPECT_EQ(IOResult(), 0);
    EXPECT_EQ(HostContent("LOG.TXT"), "one two\r\n\r\nthree\r\n");
}

TEST_F(DosRunTimeFiles, ReopeningAnOpenTextFileClosesItFirst) {
    TextFile t;
    t.Assign("LOG.TXT");
    t.Rewrite();
    t.WriteLn("kept");
    // Reset turns the file from writing to reading under the same assigned name. Without the write
    // first, "kept" would not be there to read.
    t.Reset();  // the buffered line is written before the file is opened again
    EXPECT_EQ(t.ReadLn(), "kept");
    EXPECT_TRUE(t.Eof());
    t.Close();
    EXPECT_EQ(IOResult(), 0);
}

TEST_F(DosRunTimeFiles, TextReadingAcceptsLfAndCrLfAndStopsAtCtrlZ) {
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> lines;
    };
    // A carriage return is dropped only in front of a line feed, and a last line without an end
    // still counts. The Ctrl-Z literal is split because the c after it would be read as another
    // hex digit.
    const Case cases[] = {
        {"crlf", "a\r\nbb\r\n", {"a", "bb"}},
        {"lf", "a\nbb\n", {"a", "bb"}},
        {"mixed, last line open", "a\r\n\nc", {"a", "", "c"}},
        {"lone cr kept", "a\rb\n", {"a\rb"}},
        {"ctrl-z ends the text", std::string("a\r\nb\x1A" "c\r\nd\r\n"), {"a", "b"}},
        {"ctrl-z at a line start", std::string("a\r\n\x1A"), {"a"}},
        {"empty", "", {}},
        {"long line", std::string(5000, 'x') + "\r\ny", {std::string(5000, 'x'), "y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeFile("IN.TXT", c.content);
        TextFile t;
        t.Assign("IN.TXT");
        t.Reset();
        std::vector<std::string> lines;
        while (!t.Eof()) lines.push_back(t.ReadLn());
        EXPECT_EQ(t.ReadLn(), "");  // reading past the end gives empty lines
        t.Close();
        // Neither Ctrl-Z nor reading past the end leaves an error behind.
        EXPECT_EQ(IOResult(), 0);
        EXPECT_EQ(lines, c.lines);
    }
}

// Text added behind a Ctrl-Z would be out of reach, since reading stops there, so the new line
// takes the mark's place.
TEST_F(DosRunTimeFiles, AppendDropsATrailingCtrlZ) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"plain", "a\r\n", "a\r\nb\r\n"},
        {"trailing ctrl-z", "a\r\n\x1A", "a\r\nb\r\n"},
        {"empty", "", "b\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeFile("AP.TXT", c.before);
        TextFile t;
        t.Assign("AP.TXT");
        t.Append();
        t.WriteLn("b");
        t.Close();
        EXPECT_EQ(IOResult(), 0);
        EXPECT_EQ(HostContent("AP.TXT"), c.after);
    }
    TextFile missing;
    missing.Assign("NONE.TXT");
    // Append does not create a missing file, unlike Rewrite.
    missing.Append();
    EXPECT_EQ(IOResult(), kFileNotFound);
}

// A read on a file that was never opened and a Reset without a name have separate codes. A write
// or read in the wrong direction leaves the file open, so it is closed before the next step; the
// name stays assigned after Close.
TEST_F(DosRunTimeFiles, TextDirectionAndStateErrors) {
    MakeFile("IN.TXT", "x\r\n");
    TextFile t;
    t.ReadLn();
    EXPECT_EQ(IOResult(), ioerr::kNotOpen);
    t.Reset();
    EXPECT_EQ(IOResult(), ioerr::kNotAssigned);
    t.Assign("IN.TXT");
    t.Reset();
    t.WriteLn("no");
    EXPECT_EQ(IOResult(), ioerr::kNotOpenForOutput);
    EXPECT_EQ(IOResult(), 0);  // cleared by reading
    t.Close();
    t.Rewrite();
    t.ReadLn();
    EXPECT_EQ(IOResult(), ioerr::kNotOpenForInput);
    t.Close();
    t.Assign("NODIR\\X.TXT");
    t.Rewrite();
    EXPECT_EQ(IOResult(), kPathNotFound);
}

TEST_F(DosRunTimeFiles, ASetErrorIsPendingLikeAnyOther) {
    SetIOResult(kAccessDenied);
    TextFile t;
    t.Assign("NEW.TXT");
    t.Rewrite();
    EXPECT_FALSE(t.IsOpen());
    EXPECT_EQ(IOResult(), kAccessDenied);
    EXPECT_EQ(IOResult(), 0);
}

TEST_F(DosRunTimeFiles, APendingErrorSkipsLaterOperations) {
    TextFile t;
    t.Assign("NONE.TXT");
    t.Reset();
    TextFile other;
    other.Assign("NEW.TXT");
    other.Rewrite();  // skipped: the error of the first Reset is pending
    EXPECT_FALSE(other.IsOpen());
    EXPECT_EQ(IOResult(), kFileNotFound);
    // The same call works once the error has been read. The name given while the error was pending
    // was kept, so Assign is not among the skipped operations.
    other.Rewrite();
    EXPECT_TRUE(other.IsOpen());
    other.Close();
    EXPECT_EQ(IOResult(), 0);
}

// Sizes and positions are in records of six bytes, counted from zero: Seek(1) stands before "two".
TEST_F(DosRunTimeFiles, TypedFilesCountInRecords) {
    struct Rec {
        char text[6];
    };
    RecordFile f(sizeof(Rec));
    f.Assign("REC.DAT");
    f.Rewrite();
    const Rec recs[3] = {{"one"}, {"two"}, {"three"}};
    f.Write(recs, 3);
    EXPECT_EQ(f.FileSize(), 3);
    EXPECT_EQ(f.FilePos(), 3);
    EXPECT_TRUE(f.Eof());
    f.Seek(1);
    Rec r{};
    f.Read(&r);
    EXPECT_STREQ(r.text, "two");
    EXPECT_EQ(f.FilePos(), 2);
    EXPECT_FALSE(f.Eof());
    f.Seek(2);
    Rec two[2];
    f.Read(two, 2);
    // Two records were asked for with one left. Read treats a short result as an error, where
    // ReadSome returns the count.
    EXPECT_EQ(IOResult(), ioerr::kReadPastEnd);
    f.Seek(1);
    EXPECT_EQ(f.ReadSome(two, 2), 2);
    EXPECT_EQ(f.ReadSome(two, 2), 0);  // the end is no error here
    EXPECT_EQ(IOResult(), 0);
    f.Seek(1);
    // Truncate cuts at the current position, so only record 0 remains.
    f.Truncate();
    EXPECT_EQ(f.FileSize(), 1);
    EXPECT_EQ(f.FilePos(), 1);
    f.Close();
    EXPECT_EQ(IOResult(), 0);
    // The length is given because the record ends in three zero bytes, at which a plain C string
    // would stop.
    EXPECT_EQ(HostContent("REC.DAT"), std::string("one\0\0\0", 6));
    f.FileSize();
    EXPECT_EQ(IOResult(), ioerr::kNotOpen);
}

// The mode is taken at Reset, so changing FileMode does not affect a file already open: first
// keeps its deny-all mode and shuts second out until it is closed.
TEST_F(DosRunTimeFiles, ResetUsesFileMode) {
    MakeFile("SH.DAT", "abcd");
    RecordFile first(1), second(1);
    first.Assign("SH.DAT");
    second.Assign("SH.DAT");
    FileMode = mode::kReadWrite | mode::kDenyAll;
    first.Reset();
    ASSERT_EQ(IOResult(), 0);
    FileMode = mode::kRead | mode::kDenyNone;
    second.Reset();
    EXPECT_EQ(IOResult(), kAccessDenied);  // a sharing conflict, as the run-time sees it
    first.Close();
    second.Reset();
    EXPECT_EQ(IOResult(), 0);
    char c = 'x';
    second.Write(&c);
    EXPECT_EQ(IOResult(), kAccessDenied);  // opened for reading only
    second.Close();

    RecordFile missing(1);
    missing.Assign("NONE.DAT");
    missing.Reset();
    EXPECT_EQ(IOResult(), kFileNotFound);
    // The access part of this mode is not one that DOS accepts, and Reset reports that even though
    // the file exists.
    FileMode = 0x07;
    first.Reset();
    EXPECT_EQ(IOResult(), kInvalidAccessCode);
}

// The run-time has its own code for this case, taken from ioerr and not from the DOS call's
// errors.
TEST_F(DosRunTimeFiles, DriveNotReadyIsCriticalErrorCode) {
    MapDrives("C=" + root_.string() + ";E=" + Host("gone").string());
    RecordFile f(1);
    f.Assign("E:\\X.DAT");
    f.Reset();
    EXPECT_EQ(IOResult(), ioerr::kDriveNotReady);
}

}  // namespace
}  // namespace ormb::dos::testing
