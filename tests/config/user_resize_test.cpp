/*
 * Exercises the resize of the user database, which rewrites the header and the records when the
 * conference count calls for another record length. A test builds a database image in memory, puts
 * it on the fixture's drive, sets the conference count and runs the resize with scripted keys. The
 * resulting file is compared byte for byte with an expected image, and a leftover NEWUSERS.DAT is
 * looked for. Messages are searched in the screens gathered at each <Idle>, so a key script needs
 * one before the key that closes the box.
 */
#include "config/user_resize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/program.h"
#include "config/records/config_record.h"
#include "platform/dos/dos.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/exit_chain.h"
#include "platform/video/video.h"
#include "tests/config/expected_records.h"
#include "tests/config/program_fixture.h"

namespace ormb::config {
namespace {

using expected::Image;
using expected::ReadHostFile;
using expected::WriteHostFile;

// A user database as the engine leaves it: the header record, then records 1..R of L bytes,
// each filled with its own pattern, so that every kept, cut or added byte can be checked.
struct UserDatabase {
    // Bytes in each record and also in the header, which fills a whole record slot.
    std::uint32_t length;
    // Records that follow the header; the header itself is not counted.
    std::int32_t records;
    std::int32_t allocated;  // as the header says; the records present unless a test lies

    // The length stored at offset 12 is a parameter of its own, so that a test can write one that
    // disagrees with the real size of the records.
    std::string Header(std::uint32_t stored_length) const {
        return Image(length)
            .Long(0, 0xFFFFFFFFu)
            .Long(8, static_cast<std::uint32_t>(allocated))
            .Long(12, stored_length)
            .Long(16, 2)
            .bytes();
    }
    static std::string Record(std::int32_t n, std::uint32_t bytes) {
        std::string r(bytes, '\0');
        std::memset(r.data(), 0, 4);
        // The pattern runs from 1 to 251 and never gives 0, so zero bytes added by a resize cannot
        // pass for old data. Byte 4 of record 1 is (7 + 4) % 251 + 1 = 12.
        for (std::uint32_t j = 4; j < bytes; ++j) r[j] = static_cast<char>((n * 7 + j) % 251 + 1);
        return r;
    }
    std::string Bytes(std::uint32_t stored_length) const {
        std::string b = Header(stored_length);
        for (std::int32_t n = 1; n <= records; ++n) b += Record(n, length);
        return b;
    }
    std::string Bytes() const { return Bytes(length); }

    // The same database rewritten with records of `wanted` bytes.
    std::string Resized(std::uint32_t wanted) const {
        // Starts from the old header so that its other fields carry over; only the four bytes at
        // offset 12 change to the new length.
        std::string header = Header(length);
        header.resize(wanted, '\0');
        header.replace(12, 4, Image(4).Long(0, wanted).bytes());
        std::string b = header;
        for (std::int32_t n = 1; n <= records; ++n) {
            std::string r = Record(n, length);
            // A record changes at its end only: from 974 to 990 bytes it gains 16 zeros, and the
            // other way it loses its last 16 bytes.
            r.resize(wanted, '\0');
            b += r;
        }
        return b;
    }
};

class UserResize : public expected::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        ConfigRecord& c = Program().config;
        c = DefaultConfigRecord('C');
        c.user_database_path = "C:\\USERS\\";
        // 26 conferences go with records of 974 bytes and 30 with 990, the pair that many cases
        // below rely on.
        c.conference_count = 26;
        Program().open_mode = dos::mode::kReadWrite;
        // The index gets a recognisable filling, so that a test can tell that the resize left it
        // alone.
        WriteHostFile(Host("USERS/ALLUSERS.IX"), std::string(600, '\x5A'));
        kbd::SetIdleHook([this] {
            // Keeps the characters without their colours, so that messages can be found by a plain
            // search. The text piles up over the idle calls until a test clears it.
            for (const video::Cell& cell : video::SaveScreen()) shown_ += static_cast<char>(cell.ch);
        });
    }

    void TearDown() override {
        // The query set by the room test refers to variables of its loop, so it must be dropped
        // before anything can call it after they are gone.
        SetFreeSpaceQuery({});
        ProgramFixture::TearDown();
    }

    std::string Database() const { return ReadHostFile(Host("USERS/ALLUSERS.DAT")); }
    void PutDatabase(const std::string& bytes) const { WriteHostFile(Host("USERS/ALLUSERS.DAT"), bytes); }
    bool ReplacementLeft() const { return std::filesystem::exists(Host("USERS/NEWUSERS.DAT")); }
    std::string Index() const { return ReadHostFile(Host("USERS/ALLUSERS.IX")); }

    // The resize as the program runs it; the exit code, and what it answered.
    int Resize(bool ask, const std::string& keys, bool& answer) {
        kbd::UseKeyScript(keys);
        // Remains false when the program ends inside ResizeUserDatabase, because the assignment
        // below is then never reached.
        answer = false;
        return rt::RunProgram({"MAKEORMB"}, [&] { answer = ResizeUserDatabase(ask); });
    }

    std::string shown_;  // the screens seen at each <Idle>
};

TEST_F(UserResize, RecordsAreCutOrFilledAndTheHeaderTakesTheNewLength) {
    struct Case {
        std::string what;
        UserDatabase database;
        std::uint16_t conferences;
        bool ask;
        std::string keys;
    };
    // <Enter> accepts the question just as y does. With ask false there is no question, only a
    // notice that <Esc> closes. With 0 records the header alone is brought to the new length.
    const std::vector<Case> cases = {
        {"26 to 30 conferences, asked", {974, 5, 5}, 30, true, "<Enter>"},
        {"30 to 26 conferences, asked with y", {990, 5, 5}, 26, true, "y"},
        {"at start, told", {974, 3, 3}, 1000, false, "<Esc>"},
        {"only the header record", {974, 0, 0}, 1, true, "<Enter>"},
        {"deleted records are copied as they are", {974, 4, 4}, 27, true, "<Enter>"},
    };
    for (const Case& c : cases) {
        PutDatabase(c.database.Bytes());
        Program().config.conference_count = c.conferences;
        bool answer = false;
        EXPECT_EQ(Resize(c.ask, c.keys, answer), 0) << c.what;
        EXPECT_TRUE(answer) << c.what;
        const std::string want = c.database.Resized(UserRecordLength(c.conferences));
        EXPECT_EQ(Database(), want) << c.what << ": " << expected::FirstDifference(Database(), want);
        EXPECT_FALSE(ReplacementLeft()) << c.what;
        EXPECT_EQ(Index(), std::string(600, '\x5A')) << c.what;
        // The conference count is still that of the case, so this reads back the length that the
        // resize stored in the header.
        EXPECT_TRUE(UserDatabaseSized()) << c.what;
    }
}

TEST_F(UserResize, TellsBeforeTheUnaskedResize) {
    PutDatabase(UserDatabase{974, 2, 2}.Bytes());
    Program().config.conference_count = 30;
    bool answer = false;
    Resize(false, "<Idle><Esc>", answer);
    // ESC closes the notice but does not refuse: without a question the resize goes ahead and
    // answers true.
    EXPECT_TRUE(answer);
    EXPECT_NE(shown_.find("User database needs to be resized. Press ESC."), std::string::npos);
}

TEST_F(UserResize, NothingIsWrittenWhenTheResizeIsNotNeededOrRefused) {
    const UserDatabase sound{974, 3, 3};
    struct Case {
        std::string what;
        std::string file;  // empty: no ALLUSERS.DAT
        std::uint16_t conferences;
        std::string keys;
        bool answer;
        std::string message;
    };
    // True tells the caller that the sizes agree, so a missing file and fitting records give it
    // without any key. The 19-byte header ends one byte before the field at offset 16 is complete.
    // The length 0x10000 + 974 has a fitting low word, so it is refused only if all 32 bits are
    // looked at.
    const std::vector<Case> cases = {
        {"no user database", "", 30, "", true, ""},
        {"records already fit", sound.Bytes(), 26, "", true, ""},
        {"declined", sound.Bytes(), 30, "<Idle>n", false, "User database must be resized, keep change and resize?"},
        {"declined with ESC", sound.Bytes(), 30, "<Esc>", false, ""},
        {"header cut short", sound.Bytes().substr(0, 19), 30, "<Idle><Esc>", false, "Error reading user status record"},
        {"record length 0", sound.Bytes(0), 30, "<Idle><Esc>", false, "Error reading user status record"},
        {"record length below 22", UserDatabase{974, 1, 1}.Bytes(21), 30, "<Idle><Esc>", false,
         "Error reading user status record"},
        {"record length past the longest", UserDatabase{974, 1, 1}.Bytes(4871), 30, "<Idle><Esc>", false,
         "Error reading user status record"},
        {"high word of the length set", UserDatabase{974, 1, 1}.Bytes(0x10000u + 974), 30, "<Idle><Esc>", false,
         "Error reading user status record"},
        {"records allocated negative", UserDatabase{974, 1, -5}.Bytes(), 30, "<Idle><Esc>", false,
         "Error reading user status record"},
    };
    for (const Case& c : cases) {
        // Clears away the previous case's file, so that an empty `file` really means that there is
        // none.
        std::filesystem::remove(Host("USERS/ALLUSERS.DAT"));
        if (!c.file.empty()) PutDatabase(c.file);
        Program().config.conference_count = c.conferences;
        shown_.clear();
        bool answer = !c.answer;
        EXPECT_EQ(Resize(true, c.keys, answer), 0) << c.what;
        EXPECT_EQ(answer, c.answer) << c.what;
        // A missing database must not be created by the call either.
        EXPECT_EQ(std::filesystem::exists(Host("USERS/ALLUSERS.DAT")), !c.file.empty()) << c.what;
        if (!c.file.empty()) {
            EXPECT_EQ(Database(), c.file) << c.what;
        }
        EXPECT_FALSE(ReplacementLeft()) << c.what;
        if (!c.message.empty()) {
            EXPECT_NE(shown_.find(c.message), std::string::npos) << c.what;
        }
    }
}

// A door program holding ALLUSERS.DAT open: the new file cannot take its place, so the old one
// stays whole, the copy goes, and the caller hears of it.
TEST_F(UserResize, AFailedReplaceKeepsTheOldDatabase) {
    const UserDatabase database{974, 4, 4};
    PutDatabase(database.Bytes());
    Program().config.conference_count = 30;
    dos::Handle door = dos::kNoHandle;
    // The handle has to stay open across the whole resize, since it is what makes the replacement
    // fail.
    ASSERT_EQ(dos::Open("C:\\USERS\\ALLUSERS.DAT", dos::mode::kRead, door), 0);
    bool answer = true;
    EXPECT_EQ(Resize(true, "<Enter><Idle><Esc>", answer), 0);
    dos::Close(door);
    EXPECT_FALSE(answer);
    EXPECT_EQ(Database(), database.Bytes());
    EXPECT_FALSE(ReplacementLeft());
    EXPECT_NE(shown_.find("Unable to rename new user datafile. Press ESC."), std::string::npos);
    // The old file still has records of 974 bytes while 30 conferences need 990.
    EXPECT_FALSE(UserDatabaseSized());
}

TEST_F(UserResize, ACopyFailureEndsTheProgramWithTheDatabaseIntact) {
    // The header counts 3 records and all 3 are whole, so the failure comes from the 100 bytes
    // after them. Unlike a refusal, which returns false with exit code 0, it ends the program with
    // exit code 1.
    const std::string file = UserDatabase{974, 3, 3}.Bytes() + std::string(100, '\x11');  // a part record
    PutDatabase(file);
    Program().config.conference_count = 30;
    bool answer = true;
    EXPECT_EQ(Resize(true, "<Enter><Idle><Esc>", answer), 1);
    EXPECT_EQ(Database(), file);
    EXPECT_NE(shown_.find("Error #100 copying user record. Press ESC."), std::string::npos);
}

// The room asked for is the whole new file, header record included, on the drive the path
// names (else the current one); the free bytes must exceed it.
TEST_F(UserResize, RoomIsCountedOnTheWholeNewFile) {
    const UserDatabase database{974, 9, 9};
    // Nine records and the header make ten slots of 990 bytes, 9900 in all. Exactly 9900 free
    // bytes are refused and 9901 are enough.
    const std::uint64_t needed = 10 * 990;
    struct Case {
        std::string what, path;
        std::int64_t free_bytes;
        std::uint16_t error;
        bool resized;
        std::uint8_t drive;
    };
    const std::vector<Case> cases = {
        {"one byte short", "C:\\USERS\\", static_cast<std::int64_t>(needed), 0, false, 3},
        {"room for the records but not the header", "C:\\USERS\\", 9 * 990 + 1, 0, false, 3},
        {"no drive named: the current", "\\USERS\\", static_cast<std::int64_t>(needed), 0, false, 0},
        {"the drive cannot tell", "C:\\USERS\\", 1 << 30, dos::kInvalidDrive, false, 3},
        {"enough", "C:\\USERS\\", static_cast<std::int64_t>(needed) + 1, 0, true, 3},
    };
    for (const Case& c : cases) {
        PutDatabase(database.Bytes());
        Program().config.user_database_path = c.path;
        Program().config.conference_count = 30;
        std::vector<int> asked;
        // Stands in for the drive's answer. Drive numbers are 0 for the current one and 3 for C,
        // and a nonzero error refuses the resize however many bytes are reported.
        SetFreeSpaceQuery([&](std::uint8_t drive, std::int64_t& free_bytes) {
            asked.push_back(drive);
            free_bytes = c.free_bytes;
            return c.error;
        });
        shown_.clear();
        bool answer = !c.resized;
        EXPECT_EQ(Resize(true, "<Enter><Idle><Esc>", answer), 0) << c.what;
        EXPECT_EQ(answer, c.resized) << c.what;
        // Comparing the whole list also proves that the drive is asked exactly once.
        EXPECT_EQ(asked, std::vector<int>{c.drive}) << c.what;
        EXPECT_EQ(Database(), c.resized ? database.Resized(990) : database.Bytes()) << c.what;
        // The message must appear in the refused cases and stay away in the accepted one.
        EXPECT_EQ(shown_.find("Must have at least 9900 bytes free to resize. Press ESC.") != std::string::npos,
                  !c.resized)
            << c.what;
        EXPECT_FALSE(ReplacementLeft()) << c.what;
    }
}

TEST_F(UserResize, ProgressBarAndPercentage) {
    struct Case {
        double share;
        int full;
        std::string percent;
    };
    // The bar cuts fractions off while the number is rounded: 0.999 fills 39 of 40 cells (39.96)
    // but shows 100%. Shares above 1 are held at the full bar, as 3.0 shows.
    const std::vector<Case> cases = {
        {0.0, 0, " 0% "}, {0.024, 0, " 2% "}, {0.03, 1, " 3% "}, {0.5, 20, "50% "},
        {0.999, 39, "100%"}, {1.0, 40, "100%"}, {3.0, 40, "100%"},
    };
    for (const Case& c : cases) {
        // Draws the empty bar anew, so that cells filled by the previous case cannot count for
        // this one.
        video::WriteText(19, 14, std::string(40, '\xB0'), 0x1F);
        ShowProgress(c.share);
        const std::string bar = video::ReadText(19, 14, 40);
        EXPECT_EQ(bar, std::string(static_cast<std::size_t>(c.full), '\xB2') +
                           std::string(static_cast<std::size_t>(40 - c.full), '\xB0'))
            << c.share;
        EXPECT_EQ(video::ReadText(60, 14, 4), c.percent) << c.share;
        if (c.full > 0) {
            EXPECT_EQ(video::GetCell(19, 14).attr, 0x1E) << c.share;
        }
        EXPECT_EQ(video::GetCell(60, 14).attr, 0x1F) << c.share;
    }
}

TEST_F(UserResize, SizedReadsTheHeader) {
    // Without a database there is nothing to resize, so the answer is true; a file too short for a
    // header gives false.
    EXPECT_TRUE(UserDatabaseSized());
    PutDatabase(UserDatabase{974, 1, 1}.Bytes());
    EXPECT_TRUE(UserDatabaseSized());
    Program().config.conference_count = 27;
    EXPECT_FALSE(UserDatabaseSized());
    PutDatabase("short");
    EXPECT_FALSE(UserDatabaseSized());
}

}  // namespace
}  // namespace ormb::config
