/*
 * Covers the files and records the door keeps for a call: the saved packet and its ALLFILES entry,
 * the drop file rewritten at the end, the door's block in the user record, and the answers that
 * set dates and message limits. The fixtures set the door's globals, run code in an installed
 * door, and then read the result from host files as well as from memory. The packet tests need
 * ALLFILES created before the main databases open, and the database closed again before the door
 * ends. A packet's name follows from its number and packer, so changing either global changes
 * which entry and file are meant.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "door/call_state.h"
#include "door/door_files.h"
#include "door/prompts.h"
#include "door/standard_output.h"
#include "doorlib/door_config.h"
#include "doorlib/door_data.h"
#include "doorlib/node_info.h"
#include "platform/clock/dates.h"
#include "tests/door/captured_output.h"
#include "tests/doorlib/door_databases_fixture.h"

namespace ormb::door {
namespace {

using doorlib::FileRecord;
using doorlib::testing::DoorDatabases;

// Sets up an installation with fixed packet settings for the tests of packets, flags and message
// limits. DropFile and Answers build on it.
class DoorFiles : public DoorDatabases {
protected:
    // These values live in globals that outlast a test, so each is set again here. Packet number
    // 0x1A2B with the packer flag clear yields 00001A2B.QWK, the name the packet tests put on
    // disk.
    void SetUp() override {
        DoorDatabases::SetUp();
        doorlib::DoorConfig = doorlib::DefaultDoorConfig();
        PacketNumber = 0x1A2B;
        PacketPacker = 1;
        PrescanDirectory = "C:\\BBS\\PRESCAN\\";
        DropFileStampWanted = false;
        TimeAdjustment = 0;
        EndReason = end_reason::kGoodbye;
        doorlib::CurrentUser.fill(0);
        std::filesystem::create_directories(Host("BBS/PRESCAN"));
    }

    // The database is released before the base fixture takes down the installation it was opened
    // in.
    void TearDown() override {
        DoorFileDatabase.reset();
        DoorDatabases::TearDown();
    }

    // Runs `body` in a door whose main databases are open, ALLFILES created first.
    void WithMainDatabases(const std::function<void()>& body) const {
        InDoor([&] {
            isam::BTCreateFileBlock("C:\\BBS\\DATA\\ALLFILES", doorlib::kFileSectionLength,
                                    doorlib::kFileIndexes, doorlib::FileIndexKeys());
            // A failed ASSERT leaves only this lambda, which is enough to keep the body from
            // running without a database.
            ASSERT_TRUE(isam::IsamOK);
            OpenMainDatabases(false);
            body();
            // Closed while the door is still running, so nothing stays open when InDoor returns
            // and the host files are read.
            DoorFileDatabase.reset();
        });
    }

    // Lists the caller's packet in ALLFILES, with word 139 as given.
    static void ListPacket(std::uint16_t word_139) {
        // The entry takes its name from SavedPacketName, so the packet number, packer and flag
        // must be set before this is called. A word 139 of 0 means not yet taken; the tests use 1
        // for taken.
        FileRecord file{};
        file.name = SavedPacketName();
        file.area = 1;
        file.carried_139 = word_139;
        std::int32_t reference = 0;
        Locked(*DoorFileDatabase, [&] {
            // The record has a variable length, so just the bytes this entry uses are stored, with
            // its keys.
            DoorFileDatabase->AddVariableRecAndKeys(
                reference, doorlib::StoredBytes(file, doorlib::FileRecordLength(file)));
        });
    }

    // Reads the count from the file itself, which shows that the door wrote its change out and did
    // not merely alter its own copy.
    std::int32_t TotalFiles() const {
        doorlib::NodeInfoRecord record;
        const std::string bytes = HostContent("BBS/DATA/NODEINFO.DAT").substr(0, 238);
        std::memcpy(record.bytes, bytes.data(), bytes.size());
        return record.system.total_files;
    }

    void SetTotalFiles(std::int32_t count) const {
        std::string bytes = HostContent("BBS/DATA/NODEINFO.DAT");
        // Byte 47 is where the count that TotalFiles reads back is stored. The rest of the file is
        // written back as it was.
        std::memcpy(bytes.data() + 47, &count, sizeof count);
        MakeFile("BBS/DATA/NODEINFO.DAT", bytes);
    }
};

// The number is written as eight hexadecimal digits with leading zeros, and a negative one by its
// 32-bit pattern, so -1 gives FFFFFFFF. The packer matters only while its flag is set.
TEST_F(DoorFiles, SavedPacketNames) {
    struct Case {
        std::int32_t number;
        bool packer_flag;
        std::uint16_t packer;
        std::string name;
    };
    const std::vector<Case> cases = {
        {0x1A2B, false, 1, "00001A2B.QWK"},
        {0x1A2B, true, 1, "00001A2B.ZIP"},
        {0x1A2B, true, 3, "00001A2B.LZH"},
        {0x7FFFFFFF, false, 1, "7FFFFFFF.QWK"},
        {-1, false, 1, "FFFFFFFF.QWK"},
        // A packer outside the table gives the standard extension.
        {5, true, 0, "00000005.QWK"},
        {5, true, 7, "00000005.QWK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PacketNumber = c.number;
        PacketPacker = c.packer;
        if (c.packer_flag) {
            SetDoorFlag(kDoorFlagPackerExtension);
        } else {
            ClearDoorFlag(kDoorFlagPackerExtension);
        }
        EXPECT_EQ(SavedPacketName(), c.name);
    }
}

// A packet counts as saved if it is listed, its word 139 is 0 and its file exists. If it is listed
// but taken or gone from disk, the question itself cleans up: the entry is deleted and the total
// falls from 5 to 4. Without an entry there is nothing to count down. Prescan area 0 answers no
// before anything is touched, so the entry stays.
TEST_F(DoorFiles, SavedPacketIsReportedOnlyWhileListedUntakenAndOnDisk) {
    struct Case {
        std::string what;
        std::uint16_t prescan_area;
        bool listed;
        std::uint16_t word_139;
        bool file_on_disk;
        bool saved;
        bool listing_left;
        std::int32_t total_files;
    };
    const std::vector<Case> cases = {
        {"saved", 2, true, 0, true, true, true, 5},
        {"file vanished", 2, true, 0, false, false, false, 4},
        {"taken", 2, true, 1, true, false, false, 4},
        {"not listed", 2, false, 0, true, false, false, 5},
        {"no prescan area", 0, true, 0, false, false, true, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The check can delete the entry and lower the total, so every case needs a new
        // installation.
        Reinstall();
        std::filesystem::create_directories(Host("BBS/PRESCAN"));
        SetTotalFiles(5);
        if (c.file_on_disk) MakeFile("BBS/PRESCAN/00001A2B.QWK", "packet");
        // Starts as the opposite of the expected answer, and the listings at -1, so a body that
        // never ran cannot pass.
        bool saved = !c.saved;
        std::int32_t listings = -1;
        WithMainDatabases([&] {
            if (c.listed) ListPacket(c.word_139);
            doorlib::DoorConfig.prescan_area = c.prescan_area;
            saved = PacketSaved();
            listings = DoorFileDatabase->UsedKeys(1);
        });
        EXPECT_EQ(saved, c.saved);
        EXPECT_EQ(listings, c.listed && c.listing_left ? 1 : 0);
        EXPECT_EQ(TotalFiles(), c.total_files);
    }
}

// The packet lies in the area's main directory and in an alternate, and both copies must go. They
// still count as one file, so the total falls from 3 to 2.
TEST_F(DoorFiles, RemovingTheSavedPacketErasesItsFileAndCountsOneFileLess) {
    // File area 1 is C:\FILES\A\ with two alternates.
    MakeFile("FILES/A/00001A2B.QWK", "packet");
    MakeFile("FILES/C/00001A2B.QWK", "packet");
    SetTotalFiles(3);
    doorlib::DoorConfig.prescan_area = 1;
    PromptTable[8] = "Packet removed";
    WithMainDatabases([&] {
        ListPacket(0);
        CapturedOutput output;
        RemoveSavedPacket();
        EXPECT_EQ(output.Text(), "\r\nPacket removed\r\n");
        EXPECT_EQ(DoorFileDatabase->UsedKeys(1), 0);
        // Nothing listed any more: a second removal changes nothing.
        RemoveSavedPacket();
    });
    EXPECT_FALSE(std::filesystem::exists(Host("FILES/A/00001A2B.QWK")));
    EXPECT_FALSE(std::filesystem::exists(Host("FILES/C/00001A2B.QWK")));
    EXPECT_EQ(TotalFiles(), 2);
}

// ALLFILES is not created here, so opening it fails and the door ends with code 1. Only the end of
// the log line is compared, because the text before it is not fixed by this test.
TEST_F(DoorFiles, AMainDatabaseThatWillNotOpenEndsTheDoor) {
    const int code = Door([&] { OpenMainDatabases(false); });
    EXPECT_EQ(code, 1);
    const std::string logged = LastLoggedError("BBS");
    const std::string tail = "): Error opening C:\\BBS\\DATA\\ALLFILES";
    ASSERT_GE(logged.size(), tail.size());
    EXPECT_EQ(logged.substr(logged.size() - tail.size()), tail) << logged;
}

class DropFile : public DoorFiles {
protected:
    static std::string Lines(const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& line : lines) text += line + "\r\n";
        return text;
    }

    // Every line carries its own number, so a line that is lost, doubled or moved shows up in the
    // comparison.
    static std::vector<std::string> Numbered(int count) {
        std::vector<std::string> lines;
        for (int n = 1; n <= count; ++n) lines.push_back("LINE " + std::to_string(n));
        return lines;
    }

    // Runs UpdateUserInfo in a started door.
    void Update() const {
        EXPECT_EQ(RunDoor("C:\\BBS", false, false, [] { UpdateUserInfo(); }), 0)
            << LastLoggedError("BBS");
    }

    static constexpr const char* kDrop = "BBS/QXWORK/NODE2/USERINFO.DAT";
};

TEST_F(DropFile, ThreeLinesChangeAndTheRestIsCopiedByteForByte) {
    struct Case {
        std::string what;
        std::vector<std::string> lines;
        std::int32_t adjustment;
        std::uint8_t end_reason;
        bool stamp;
        std::vector<std::pair<int, std::string>> changed;  // line number (from 1), text
    };
    std::vector<std::string> with_time = Numbered(20);
    with_time[7] = "30";
    std::vector<std::string> not_a_number = Numbered(20);
    const std::vector<Case> cases = {
        {"goodbye, stamp, time added",
         with_time,
         15,
         end_reason::kGoodbye,
         true,
         {{8, "45"}, {16, "Y"}, {19, "09:07 03/04/26"}}},
        {"time taken, carrier lost", with_time, -40, end_reason::kCarrierLost, false, {{8, "-10"}}},
        {"a line 8 that is no number counts as 0",
         not_a_number,
         5,
         end_reason::kSysopHangUp,
         false,
         {{8, "5"}}},
        {"a short file keeps its length", Numbered(9), 0, end_reason::kGoodbye, true, {{8, "0"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeFile(kDrop, Lines(c.lines));
        TimeAdjustment = c.adjustment;
        EndReason = c.end_reason;
        DropFileStampWanted = c.stamp;
        // The odd 59 seconds show that the stamp is cut to the minute and not rounded: 09:07, not
        // 09:08.
        DropFileTime = 9 * 3600 + 7 * 60 + 59;
        DropFileDate = clock::DayFromDate({2026, 3, 4});
        Update();
        std::vector<std::string> expected = c.lines;
        for (const auto& [number, text] : c.changed) expected[number - 1] = text;
        EXPECT_EQ(HostContent(kDrop), Lines(expected));
        // The rewritten text goes through a work copy, which must not be left behind.
        EXPECT_FALSE(std::filesystem::exists(Host("BBS/QXWORK/NODE2/USERINFO.$$$")));
    }
}

// A bare line feed ends a line on input but is written back as CR LF. The 300 characters must come
// out as one line, neither cut nor split.
TEST_F(DropFile, LongLinesAndBareLineFeedsAreKeptWhole) {
    const std::string long_line(300, 'x');
    MakeFile(kDrop, long_line + "\nSECOND\r\n");
    Update();
    EXPECT_EQ(HostContent(kDrop), long_line + "\r\nSECOND\r\n");
}

// A missing drop file is no error: Update expects code 0, and neither the file nor its work copy
// may appear.
TEST_F(DropFile, WithoutADropFileNothingIsWritten) {
    Update();
    EXPECT_FALSE(std::filesystem::exists(Host(kDrop)));
    EXPECT_FALSE(std::filesystem::exists(Host("BBS/QXWORK/NODE2/USERINFO.$$$")));
}

TEST_F(DropFile, AWorkCopyThatCannotBeCreatedEndsTheDoorWithTheDropFileUntouched) {
    MakeFile(kDrop, Lines(Numbered(20)));
    // A directory with the work copy's name makes creating that file fail. As the drop file must
    // survive this, the copy has to be opened before the original is changed.
    std::filesystem::create_directories(Host("BBS/QXWORK/NODE2/USERINFO.$$$"));
    EXPECT_EQ(RunDoor("C:\\BBS", false, false, [] { UpdateUserInfo(); }), 1);
    const std::string logged = LastLoggedError("BBS");
    EXPECT_NE(logged.find("Error creating USERINFO.$$$"), std::string::npos) << logged;
    EXPECT_EQ(HostContent(kDrop), Lines(Numbered(20)));
}

// The check byte is 0xAA plus the bytes of the block after it, modulo 256. In the second round 170
// + 16 + 80 + 8 + 1 = 275, which leaves 19. Its own old value is not part of the sum, or computing
// it twice would give a different result. The flags are stored low byte first at 861 and 862, so
// it must be computed again after a flag changes.
TEST_F(DoorFiles, DoorBlockCheckByteAndFlags) {
    ComputeDoorBlockCheck();
    EXPECT_EQ(doorlib::CurrentUser[854], 0xAA);
    doorlib::CurrentUser[855] = 0x10;
    doorlib::CurrentUser[869] = 0x50;
    SetDoorFlag(0x0108);
    ComputeDoorBlockCheck();
    EXPECT_EQ(doorlib::CurrentUser[854], (0xAA + 0x10 + 0x50 + 0x08 + 0x01) % 256);
    EXPECT_EQ(doorlib::CurrentUser[861], 0x08);
    EXPECT_EQ(doorlib::CurrentUser[862], 0x01);
    EXPECT_TRUE(TestDoorFlag(kDoorFlagPackerExtension));
    ClearDoorFlag(kDoorFlagPackerExtension);
    EXPECT_FALSE(TestDoorFlag(kDoorFlagPackerExtension));
    EXPECT_TRUE(TestDoorFlag(0x0100));
    // Only the door block is touched.
    EXPECT_EQ(doorlib::CurrentUser[853], 0);
    EXPECT_EQ(doorlib::CurrentUser[870], 0);
}

// Adds a configuration record, from which the date parser takes the order of day, month and year.
class Answers : public DoorFiles {
protected:
    void SetUp() override {
        DoorFiles::SetUp();
        doorlib::ConfigRecord = std::make_unique<config::ConfigRecord>(config_);
    }
    void TearDown() override {
        doorlib::ConfigRecord.reset();
        DoorFiles::TearDown();
    }
    static std::uint16_t Day(int year, int month, int day) {
        return clock::DayFromDate({year, month, day});
    }
};

// Only the order of the parts comes from the format; the separators may differ from it and may be
// repeated. A two-digit year belongs to the 1900s, so 26 is 1926, and four digits are taken as
// they are. The date must exist and have three numeric parts, so February 30 and "03/04" are
// refused.
TEST_F(Answers, DatesInTheConfiguredOrder) {
    struct Case {
        std::string format;
        std::string text;
        bool valid;
        std::uint16_t day;
    };
    const std::vector<Case> cases = {
        {"mm/dd/yy", "03/04/26", true, Day(1926, 3, 4)},
        {"mm/dd/yy", "3-4-95", true, Day(1995, 3, 4)},
        {"mm/dd/yy", "3 4 2026", true, Day(2026, 3, 4)},
        {"mm/dd/yy", "03//04//26", true, Day(1926, 3, 4)},
        {"dd.mm.yy", "04/03/26", true, Day(1926, 3, 4)},
        {"yy/mm/dd", "95-12-31", true, Day(1995, 12, 31)},
        {"yyyy-mm-dd", "2026-03-04", true, Day(2026, 3, 4)},
        {"mm/dd/yy", "02/30/95", false, 0},
        {"mm/dd/yy", "03/04", false, 0},
        {"mm/dd/yy", "03/x4/95", false, 0},
        {"mm/dd/yy", "", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format + " " + c.text);
        doorlib::ConfigRecord->date_format = c.format;
        std::uint16_t day = 0;
        EXPECT_EQ(ParseDateText(c.text, day), c.valid);
        if (c.valid) {
            EXPECT_EQ(day, c.day);
        }
    }
}

// A leading minus means counting back and is dropped from the value: "-10" gives 10. A minus
// further in makes the text a date, as in "3-4-95". Percentages stop at 100, a plus sign is
// refused, and 99999999999 does not fit in 32 bits.
TEST_F(Answers, MessageLimitKinds) {
    struct Case {
        std::string text;
        std::uint8_t kind;
        std::int32_t value;
    };
    const std::vector<Case> cases = {
        {"25", message_limit::kNumber, 25},
        {"0", message_limit::kNumber, 0},
        {"-10", message_limit::kBack, 10},
        {"25%", message_limit::kPercent, 25},
        {"100%", message_limit::kPercent, 100},
        {"101%", message_limit::kInvalid, 0},
        {"03/04/95", message_limit::kDate, Day(1995, 3, 4)},
        {"3-4-95", message_limit::kDate, Day(1995, 3, 4)},
        {"--5", message_limit::kInvalid, 0},
        {"+5", message_limit::kInvalid, 0},
        {"abc", message_limit::kInvalid, 0},
        {"", message_limit::kInvalid, 0},
        {"99999999999", message_limit::kInvalid, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Neither value is a valid result, so the checks also prove that a refused text sets the
        // kind to invalid and the value to 0.
        std::uint8_t kind = 99;
        std::int32_t value = -1;
        EXPECT_EQ(ParseMessageLimit(c.text, kind, value), c.kind != message_limit::kInvalid);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(value, c.value);
    }
}

// The result is the number of the last message taken as read. A plain number is capped at the
// highest, and going back stops at 0: 8 - 3 = 5, but 8 - 9 gives 0. A percentage is taken of the
// messages present and then subtracted from the highest number: 25% of 8 is 2, giving 6, or 18 if
// the highest is 20. A date gives the message before the first one written on or after that day,
// so day 103 gives 2.
TEST_F(DoorFiles, MessageLimitsGiveLastReadNumbers) {
    CapturedOutput output;
    InDoor([&] {
        auto base = doorlib::MessageDatabase::Init(0, true);
        ASSERT_TRUE(base);
        // Messages 1 to 8, written on days 101 to 108.
        for (std::uint16_t n = 1; n <= 8; ++n) {
            doorlib::MessageRecord message{};
            message.from = "MARY ANN LEE";
            message.to = "ALL";
            message.subject = "A SUBJECT";
            message.written_day = static_cast<std::uint16_t>(100 + n);
            message.text[0] = 0x1A;
            message.text_length = 1;
            doorlib::AddMessage(*base, message, 0);
        }
        ASSERT_EQ(base->highest_number, 8);
        struct Case {
            std::uint8_t kind;
            std::int32_t value;
            std::uint16_t high;
            std::uint16_t number;
        };
        const std::vector<Case> cases = {
            {message_limit::kNumber, 5, 8, 5},
            {message_limit::kNumber, 50, 8, 8},
            {message_limit::kBack, 3, 8, 5},
            {message_limit::kBack, 9, 8, 0},
            {message_limit::kPercent, 25, 8, 6},
            {message_limit::kPercent, 25, 20, 18},  // eight keys, highest number 20
            {message_limit::kDate, 103, 8, 2},
            {message_limit::kDate, 1, 8, 0},
            {message_limit::kDate, 109, 8, 8},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.value));
            // Changed without adding messages, which makes the highest number and the number of
            // keys differ as they would after deletions.
            base->highest_number = c.high;
            EXPECT_EQ(ApplyMessageLimit(*base, c.kind, c.value), c.number);
        }
    });
    output.Stop();
    // The three dated cases: blanks, the propeller per message read, and the propeller erased.
    const std::string erase = "\b\b\b   \b\b\b";
    // The strokes count the messages read. Day 103 needs three, as message 3 is the first that is
    // late enough, day 1 stops at the first, and day 109 reads all eight.
    EXPECT_EQ(output.Text(),
              "   \b-\b\\\b|" + erase + "   \b-" + erase + "   \b-\b\\\b|\b/\b-\b\\\b|\b/" + erase);
}

}  // namespace
}  // namespace ormb::door
