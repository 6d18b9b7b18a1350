/*
 * Drives the record screens by keys and checks the .RAM and .MDM files they save, byte by byte,
 * and the state a load leaves. The tests either edit a field, save and compare bytes at the
 * field's offset, or put files in place first and load them through the list. Ram and MdmBytes
 * make the file images. A .RAM file is 354 bytes and an .MDM file 321, texts carry a length byte
 * in front, and words go low byte first.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "config/records/mdm_record.h"
#include "modem/screen.h"
#include "tests/modem/modem_fixture.h"

namespace ormb::modem::testing {
namespace {

using ModemRecords = ModemTest;

// From the menu's first item Enter opens the port screen; one Down further it opens the editor of
// modem definitions.
constexpr std::string_view kPortScreen = "<Enter>";
constexpr std::string_view kMdmEditor = "<Down><Enter>";

// A .RAM image that names a modem, with port 1 and the remaining bytes zero. The name has to fit
// between offset 157 and the port byte at 346.
std::string Ram(std::string_view modem_name) {
    std::string bytes(354, '\0');
    // The length byte comes first, the characters after it: "First" puts 5 at 156 and F at 157.
    bytes[156] = static_cast<char>(modem_name.size());
    std::memcpy(&bytes[157], modem_name.data(), modem_name.size());
    bytes[346] = 1;
    return bytes;
}

// The struct's memory is taken as the file image, so this holds only while the layout of MdmRecord
// matches the file byte for byte.
std::string MdmBytes(const config::MdmRecord& m) {
    return std::string(reinterpret_cast<const char*>(&m), sizeof m);
}

TEST_F(ModemRecords, PortScreenEditsLandInTheSavedRamFile) {
    struct Case {
        const char* name;
        std::string keys;
        std::size_t offset;
        std::string bytes;
    };
    // Ctrl-Y empties the field before typing, and the closing Down leaves it, which is when a new
    // port number brings its IRQ and base. Expected values with zero bytes need an explicit
    // length, as a plain literal would end at the zero. A length byte is split from text that
    // begins with a hex digit, since "\x05A" would be read as one escape.
    const Case cases[] = {
        {"modem name", "<Ctrl-Y>Hayes", 156, "\x05Hayes"},
        {"port 2 brings IRQ 3", "<Down><Ctrl-Y>2<Down>", 346, std::string("\x02\x03", 2)},
        {"port 2 brings base 2F8h", "<Down><Ctrl-Y>2<Down>", 350, std::string("\xF8\x02", 2)},
        {"port 3 keeps IRQ and base", "<Down><Ctrl-Y>3<Down>", 346, std::string("\x03\x04\xDC\x05\xF8\x03", 6)},
        {"base typed in lower case", "<Down><Down><Down><Ctrl-Y>2f8<Down>", 350, std::string("\xF8\x02", 2)},
        {"speed", "<Down><Down><Down><Down><Ctrl-Y>9600<Down>", 352, std::string("\x80\x25", 2)},
        {"modem delay", "<Down><Down><Down><Down><Down><Ctrl-Y>250<Down>", 348, std::string("\xFA\x00", 2)},
        {"set-up string 2", "<Down><Down><Down><Down><Down><Down><Down><Down>AT&K3", 74, "\x05" "AT&K3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A file already there would bring up the overwrite question, which these keys do not
        // answer.
        fs::remove(Host("A.RAM"));
        // F2 asks for the name, "a" and Enter save A.RAM, and the two Escs leave the port screen
        // and then the menu.
        EXPECT_EQ(RunProgram(std::string(kPortScreen) + c.keys + "<F2>a<Enter><Esc><Esc>"), 0);
        const std::string saved = HostContent("A.RAM");
        // Stops here on a missing or short file, before substr could throw on an offset past its
        // end.
        ASSERT_EQ(saved.size(), 354u);
        EXPECT_EQ(saved.substr(c.offset, c.bytes.size()), c.bytes);
    }
    // The screens are those of the last case's run.
    ASSERT_NE(FirstShowing(screens_, "Save as what file?"), nullptr);
    EXPECT_NE(FirstShowing(screens_, "Initialize Port"), nullptr);
}

TEST_F(ModemRecords, AClickOnAKeyLabelActsAsItsKey) {
    // The click stands where other tests press F2: the "a" and Enter after it must reach the save
    // prompt for A.RAM to appear.
    EXPECT_EQ(RunProgram(std::string(kPortScreen) + "<Ctrl-Y>Click<Mouse-Left 10,20>a<Enter><Esc><Esc>"), 0);
    EXPECT_EQ(HostContent("A.RAM").substr(156, 6), "\x05" "Click");
}

TEST_F(ModemRecords, AnExistingFileIsReplacedOnlyWhenTheUserSaysYes) {
    struct Case {
        const char* answer;
        bool replaced;
    };
    // Enter alone counts as no, so a file is lost only to an explicit y.
    for (const Case& c : {Case{"n", false}, Case{"<Enter>", false}, Case{"y", true}}) {
        SCOPED_TRACE(c.answer);
        // Three bytes, so the size afterwards tells the old file from a saved record of 354.
        MakeFile("MYMODEM.RAM", "old");
        EXPECT_EQ(RunProgram(std::string(kPortScreen) + "<F2>mymodem<Enter>" + c.answer + "<Esc><Esc>"), 0);
        EXPECT_NE(FirstShowing(screens_, "MYMODEM exists, overwrite?"), nullptr);
        EXPECT_EQ(HostContent("MYMODEM.RAM").size(), c.replaced ? 354u : 3u);
    }
}

TEST_F(ModemRecords, AFailedSaveIsReported) {
    // The question mark is a DOS wildcard and cannot stand in a file name. The run takes one Esc
    // more than a successful save does.
    EXPECT_EQ(RunProgram(std::string(kPortScreen) + "<F2>a?b<Enter><Esc><Esc><Esc>"), 0);
    EXPECT_NE(FirstShowing(screens_, "Unable to save A?B.RAM"), nullptr);
}

TEST_F(ModemRecords, TheLoadListNamesEachRamFileWithItsModem) {
    // Created in reverse order of name, so the sorted list cannot come from the order of creation.
    MakeFile("TWO.RAM", Ram("Second"));
    MakeFile("ONE.RAM", Ram("First"));
    // At 100 bytes the file is too short for a record, yet it keeps its row in the list, with a
    // message in place of the modem name.
    MakeFile("BAD.RAM", Ram("Short").substr(0, 100));
    // The list opens on its first row, so two Downs reach TWO.
    EXPECT_EQ(RunProgram(std::string(kPortScreen) + "<F3><Down><Down><Enter><Esc><Esc>"), 0);
    const Screen* list = FirstShowing(screens_, "─ Load Record ─");
    ASSERT_NE(list, nullptr);
    const std::string rows[] = {"BAD       - File Not Found", "ONE       - First", "TWO       - Second"};
    for (int i = 0; i < 3; ++i) EXPECT_NE(list->Row(5 + i).find(rows[i]), std::string::npos) << list->Row(5 + i);
    EXPECT_EQ(State().nram.modem_name.str(), "Second");
    EXPECT_NE(FirstShowing(screens_, "Modem Name   : Second"), nullptr);
}

TEST_F(ModemRecords, AShortRamFilePickedFromTheListLoadsNothing) {
    // One byte short, but with the modem name whole: a partial load would replace "Kept" by
    // "Short".
    MakeFile("BAD.RAM", Ram("Short").substr(0, 353));
    EXPECT_EQ(RunProgram(std::string(kPortScreen) + "<Ctrl-Y>Kept<F3><Enter><Esc><Esc>"), 0);
    EXPECT_EQ(State().nram.modem_name.str(), "Kept");
}

TEST_F(ModemRecords, TheLoadListStopsAtTwoHundredFiles) {
    // Makes 201 files, F000 to F200, one more than the list takes.
    for (int i = 0; i <= 200; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%03d", i);
        MakeFile(std::string(name) + ".RAM", Ram(name));
    }
    EXPECT_EQ(RunProgram(std::string(kPortScreen) + "<F3><Ctrl-PgDn><Enter><Esc><Esc>"), 0);
    // Ctrl-PgDn goes to the last row, which is the 200th name, F199; F200 is left out.
    EXPECT_EQ(State().nram.modem_name.str(), "F199");
}

TEST_F(ModemRecords, ModemDefinitionEditsLandInTheSavedMdmFile) {
    struct Case {
        const char* name;
        std::string keys;
        std::size_t offset;
        std::string bytes;
    };
    const std::string to_speed = "<Down><Down><Down><Down><Down>";
    const std::string to_fifo = to_speed + "<Down><Down><Down><Down><Down><Down><Down><Down><Down>";
    // The port case spans offsets 1 to 7: port 2, IRQ 3, two bytes it leaves alone, FIFO trigger
    // 4, base 02F8h. Speed is kept as a code from 2 (300) to 0Ah (57600) and starts at 4, so six
    // pluses reach 0Ah and the seventh wraps to 2, while two minuses reach 2 and the third wraps
    // to 0Ah. The trigger goes from 4 through 8 and 14 to 1. Lock DTE and CTS/RTS are bits 1 and 2
    // of the byte at offset 4.
    const Case cases[] = {
        {"port 2 brings IRQ 3 and base 2F8h", "<Ctrl-Y>2<Down>", 1, std::string("\x02\x03\x1E\x00\x04\xF8\x02", 7)},
        {"base typed in lower case", "<Down><Down><Ctrl-Y>2f8<Down>", 6, std::string("\xF8\x02", 2)},
        {"speed forward from 57600 is 300", to_speed + "++++++" + "+", 0, "\x02"},
        {"speed back from 300 is 57600", to_speed + "---", 0, "\x0A"},
        {"ring method back from the first is the last", "<Down><Down><Down>-", 18, "\x02"},
        {"FIFO trigger after 14 is 1", to_fifo + "+++", 5, "\x01"},
        {"lock DTE", to_speed + "<Down>Y", 4, "\x01"},
        {"CTS/RTS", to_speed + "<Down><Down>Y", 4, "\x02"},
        {"answer delay", to_speed + "<Down><Down><Down><Down><Ctrl-Y>1234<Down>", 8, std::string("\xD2\x04", 2)},
        {"part 2 ring code", "<PgDn><Ctrl-Y>BRRING", 20, "\x06" "BRRING"},
        {"part 2 answer string", "<PgDn><Ctrl-PgDn><Ctrl-Y>ATA1", 31, "\x04" "ATA1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Host("M.MDM"));
        // Ctrl-Enter leaves the editor from either part, whereas Esc on part 2 would only go back
        // to part 1 and leave the program waiting for another key.
        EXPECT_EQ(RunProgram(std::string(kMdmEditor) + c.keys + "<F2>m<Enter><Ctrl-Enter><Esc>"), 0);
        const std::string saved = HostContent("M.MDM");
        ASSERT_EQ(saved.size(), 321u);
        EXPECT_EQ(saved.substr(c.offset, c.bytes.size()), c.bytes);
    }
    EXPECT_NE(FirstShowing(screens_, "MDM Record - Part 2"), nullptr);
}

TEST_F(ModemRecords, TheUneditedFlagBitComesThroughLoadEditAndSave) {
    config::MdmRecord m = config::DefaultMdmRecord();
    // Sets the bits of lock DTE (1) and CTS/RTS (2), and bit 4, which no key in this test edits.
    m.port_flags = 0x07;
    MakeFile("M.MDM", MdmBytes(m));
    const std::string to_cts = "<Down><Down><Down><Down><Down><Down><Down>";
    // N on the CTS/RTS field must clear bit 2 alone: 07h becomes 05h.
    EXPECT_EQ(RunProgram(std::string(kMdmEditor) + "<F3><Enter>" + to_cts + "N<F2>out<Enter><Esc><Esc>"), 0);
    const std::string saved = HostContent("OUT.MDM");
    ASSERT_EQ(saved.size(), 321u);
    EXPECT_EQ(saved[4], '\x05');
    m.port_flags = 0x05;
    // Comparing the whole file shows that loading and saving changed nothing besides that bit.
    EXPECT_EQ(saved, MdmBytes(m));
}

TEST_F(ModemRecords, EscOnPartTwoGoesBackToPartOne) {
    EXPECT_EQ(RunProgram(std::string(kMdmEditor) + "<PgDn><Esc><Esc><Esc>"), 0);
    std::vector<std::string> parts;
    // Notes a title only when it differs from the last one noted, so several screens in a row of
    // the same page count once.
    for (const Screen& s : screens_) {
        for (const char* title : {"MDM Record - Part 1", "MDM Record - Part 2", "QXMODEM Menu"}) {
            if (s.Shows(title) && (parts.empty() || parts.back() != title)) parts.push_back(title);
        }
    }
    // The three Escs go from part 2 to part 1, from part 1 to the menu, and out of the program.
    const std::vector<std::string> expected = {"QXMODEM Menu", "MDM Record - Part 1", "MDM Record - Part 2",
                                               "MDM Record - Part 1", "QXMODEM Menu"};
    EXPECT_EQ(parts, expected);
}

}  // namespace
}  // namespace ormb::modem::testing
