/*
 * Checks boxes, key bindings, DOS-style file services and record files by running them and
 * comparing the text screen, return codes or bytes on the host disk. Box tests feed a key script
 * to a body run as a program, and an idle hook copies the screen while the box waits. File tests
 * prepare files through host paths, call the service with DOS names, and read the result back from
 * the host side. In those tests the drive's root is the fixture's host directory and the current
 * directory is ORMB beneath it.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/boxes.h"
#include "config/file_services.h"
#include "config/program.h"
#include "config/records/mdm_file.h"
#include "config/records/record_file.h"
#include "config/screen.h"
#include "kit/command.h"
#include "platform/clock/clock.h"
#include "platform/dos/dos.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/exit_chain.h"
#include "platform/video/cp437.h"
#include "platform/video/video.h"
#include "tests/config/makeormb_run.h"
#include "tests/config/program_fixture.h"

namespace ormb::config {
namespace {

using expected::ReadHostFile;
using expected::WriteHostFile;
namespace fs = std::filesystem;

// The helpers are used together: ScreenWhileWaiting flattens the screen into one string, row after
// row, and Row cuts a row out by its DOS number. Columns in such a row count from 0, so screen
// column 20 is index 19.
class Services : public expected::ProgramFixture {
protected:
    // Runs `body` with `keys`; the screen as it stood at the script's first <Idle>.
    static std::string ScreenWhileWaiting(const std::string& keys, const std::function<void()>& body) {
        video::Image seen{};
        // The hook holds a reference to the local image, so it has to be cleared before this
        // function returns; a later idle call would otherwise write into a dead object.
        kbd::SetIdleHook([&seen] { seen = video::SaveScreen(); });
        kbd::UseKeyScript(keys);
        EXPECT_EQ(Run(body), 0) << "the keys ran out";
        kbd::SetIdleHook({});
        std::string text;
        // Just the characters are kept. Colours are dropped, so these tests do not depend on the
        // palette.
        for (const video::Cell& c : seen) text += static_cast<char>(c.ch);
        return text;
    }
    // The body as a program, so that running out of keys ends it and not the test.
    static int Run(const std::function<void()>& body) { return rt::RunProgram({"TEST"}, body); }
    static std::string Row(const std::string& screen, int y) {
        // Rows count from 1: row 13 begins at offset 12 * 80 = 960.
        return screen.substr(static_cast<std::size_t>((y - 1) * video::kColumns), video::kColumns);
    }
};

TEST_F(Services, MessageBoxIsCentredOnRow13AndWaitsForEsc) {
    // 28 characters plus the 12 of ". Press ESC." make 40, and the two borders make 42. Centring
    // leaves (80 - 42) / 2 = 19 columns on the left, hence the border in column 20. The keys
    // before <Idle> must not close the box, or there would be no box in the captured screen.
    const std::string text(28, 'e');
    const std::string screen = ScreenWhileWaiting("ab<Enter><Idle><Esc>", [&] { MessageBoxEsc(text, " ERROR "); });
    const std::string line = text + ". Press ESC.";
    ASSERT_EQ(line.size(), 40u);
    EXPECT_EQ(Row(screen, 13).substr(19, 42), "\xB3" + line + "\xB3");  // columns 20-61
    EXPECT_NE(Row(screen, 12).find(" ERROR "), std::string::npos);
    EXPECT_EQ(Row(screen, 11), std::string(80, ' '));
    // This reads the live screen, not the copy: the cell that held the left border must be blank
    // once the box has closed.
    EXPECT_EQ(video::ReadText(20, 13, 1), " ");  // gone again
}

TEST_F(Services, MessageBoxClosesWithTheRightButton) {
    // The click is at the screen's corner, outside the box, so the button counts wherever the
    // pointer is.
    const std::string screen = ScreenWhileWaiting("<Idle><Mouse-Right 1,1>", [] { ShowError("Gone"); });
    EXPECT_NE(Row(screen, 13).find("Gone. Press ESC."), std::string::npos);
}

TEST_F(Services, AVeryLongTextStaysOnTheScreenWithItsEnd) {
    // The text is 15 + 90 + 5 = 110 characters, 122 with the prompt, while a row has room for 78
    // between its borders. The start gives way to "..." so that the end of the path and the prompt
    // stay readable.
    const std::string text = "Create path C:\\" + std::string(90, 'D') + "\\LAST";
    const std::string screen = ScreenWhileWaiting("<Idle><Esc>", [&] { ShowError(text); });
    const std::string row = Row(screen, 13);
    EXPECT_EQ(row.front(), '\xB3');
    EXPECT_EQ(row.back(), '\xB3');
    EXPECT_EQ(row.substr(1, 3), "...");
    // Index 79 is the right border, so the last 17 characters of text begin at 79 - 17 = 62.
    EXPECT_EQ(row.substr(79 - 17, 17), "\\LAST. Press ESC.");
}

TEST_F(Services, YesNoAnswers) {
    // `initial` is the choice marked when the box opens. Enter takes the marked choice, Tab and
    // the arrows switch it, and an unrelated key such as x leaves it alone.
    struct Case {
        std::string keys;
        bool initial;
        bool answer;
    };
    const std::vector<Case> cases = {
        {"y", false, true},        {"Y", false, true},          {"n", true, false},
        {"<Esc>", true, false},    {"<Enter>", true, true},     {"<Enter>", false, false},
        {"<Tab><Enter>", true, false}, {"<Tab><Tab><Enter>", true, true}, {"<Left><Enter>", false, true},
        {"<Right><Enter>", false, true}, {"x<Enter>", true, true}, {"<Mouse-Right 1,1>", true, false},
        // "Q? " from column 34: the choice from 37, YES at 39-41, NO at 45-46.
        {"<Mouse-Left 40,13>", false, true}, {"<Mouse-Left 45,13>", true, false},
    };
    for (const auto& c : cases) {
        kbd::UseKeyScript(c.keys);
        // Starting from the opposite value makes a case fail if the box never delivers an answer.
        bool answer = !c.answer;
        EXPECT_EQ(Run([&] { answer = AskYesNoBox(" T ", "Q", c.initial); }), 0) << c.keys;
        EXPECT_EQ(answer, c.answer) << c.keys;
    }
}

TEST_F(Services, YesNoBoxShowsTheQuestionAndTheChoice) {
    // In the expected row the literal is split after \xB3 because the A of "Are" is a hex digit
    // and would be read as part of the escape.
    const std::string screen =
        ScreenWhileWaiting("<Idle>n", [] { AskYesNoBox(" EXIT MAKEORMB ", "Are you sure", true); });
    // 14 characters of question: the box starts at column (80 - 25) div 2 = 27.
    EXPECT_EQ(Row(screen, 13).substr(26, 27), "\xB3" "Are you sure?  \x10YES\x11  NO \xB3");
    EXPECT_NE(Row(screen, 12).find(" EXIT MAKEORMB "), std::string::npos);
}

// Input that has come (a key typed on the terminal) ends the clock's wait at once, where a
// wait to the next tick would hold the key up to 55 ms before it is read; the time is written.
class InputWaiting : public clock::WaitSource {
public:
    InputWaiting() {
        // The byte is never read, so the pipe's read end stays readable and every poll of it
        // returns at once.
        if (::pipe(ends_) == 0) (void)!::write(ends_[1], "k", 1);
        clock::AddWaitSource(this);
    }
    ~InputWaiting() override {
        // Unregistering comes before the descriptors are closed, so the clock cannot poll a closed
        // one.
        clock::RemoveWaitSource(this);
        ::close(ends_[0]);
        ::close(ends_[1]);
    }
    // The clock is given this object's address and the destructor closes the pipe; a copy would
    // close the same descriptors twice.
    InputWaiting(const InputWaiting&) = delete;
    InputWaiting& operator=(const InputWaiting&) = delete;
    TimePoint PrepareWait(std::vector<pollfd>& fds) override {
        fds.push_back({ends_[0], POLLIN, 0});
        // The source sets no deadline of its own; it can end a wait through its descriptor alone.
        return TimePoint::max();
    }
    void AfterWait() override {}

private:
    int ends_[2] = {-1, -1};
};

TEST_F(Services, TheClocksWaitEndsAsInputComes) {
    const InputWaiting input;
    // A wait to the tick's end always sees the count change; one ended by the input nearly never.
    int within_the_tick = 0;
    // A tick may turn over between the two readings even when the wait was cut short, so a single
    // turn could fail by chance. One turn of the five that stays within its tick is enough.
    for (int turn = 0; turn < 5; ++turn) {
        const std::uint32_t tick = clock::BiosTicks();
        ShowClock();
        if (clock::BiosTicks() == tick) ++within_the_tick;
    }
    EXPECT_GT(within_the_tick, 0);
    // Columns 71 to 78 of row 2 must hold something other than blanks, even though the wait was
    // cut short.
    EXPECT_NE(video::RowText(2).substr(70, 8), std::string(8, ' '));
}

TEST_F(Services, KeyBindings) {
    struct Case {
        std::function<void(kit::CommandProcessor&)> bind;
        kbd::KeyCode key;
        int command;
    };
    // The function bindings take a switch as well, so lambdas fit them to the one-argument form.
    // The last two cases switch a binding on and then off, and expect no command to be left.
    const std::vector<Case> cases = {
        {BindPageKeys, kbd::keys::kPgDn, 42},
        {BindPageKeys, kbd::keys::kPgUp, 43},
        {BindExitKeys, kbd::keys::kEsc, 47},
        {BindExitKeys, kbd::keys::kMouseRight, 47},
        {BindExitKeys, 0x0000, kit::cmd::kNone},
        {BindExitKeys, 0x1C0A, kit::cmd::kNone},
        {[](kit::CommandProcessor& p) { BindInsDelKeys(p, true); }, kbd::keys::kIns, 200},
        {[](kit::CommandProcessor& p) { BindInsDelKeys(p, true); }, kbd::keys::kDel, 201},
        {[](kit::CommandProcessor& p) { BindF2Key(p, true); }, 0x3C00, 202},
        {[](kit::CommandProcessor& p) { BindF3Key(p, true); }, 0x3D00, 203},
        {[](kit::CommandProcessor& p) { BindF4Key(p, true); }, 0x3E00, 204},
        {[](kit::CommandProcessor& p) { BindF5Key(p, true); }, 0x3F00, 205},
        {[](kit::CommandProcessor& p) {
             BindInsDelKeys(p, true);
             BindInsDelKeys(p, false);
         },
         kbd::keys::kIns, kit::cmd::kNone},
        {[](kit::CommandProcessor& p) {
             BindF5Key(p, true);
             BindF5Key(p, false);
         },
         0x3F00, kit::cmd::kNone},
    };
    for (const auto& c : cases) {
        kit::CommandProcessor p;
        // With 99 there first, a result of kNone proves that the binding cleared the key, and did
        // not merely leave it unset or bring back the earlier command.
        p.Bind(kit::KitKeyOf(c.key), 99);  // whatever it was before
        c.bind(p);
        EXPECT_EQ(p.CommandOf(kit::KitKeyOf(c.key)), c.command) << std::hex << c.key;
    }
}

TEST_F(Services, PickListsGetTheProgramsExtraKeys) {
    // The pick list's command table is shared and not passed in, so the hook is installed before
    // the table is looked at.
    InstallClockHook();
    const std::vector<std::pair<kbd::KeyCode, int>> cases = {
        {kbd::keys::kPgUp, 43},     {kbd::keys::kPgDn, 42}, {kbd::keys::kCtrlPgUp, 18},
        {kbd::keys::kCtrlPgDn, 19}, {0x1F00, 209},          {0x2E00, 210},
    };
    for (const auto& [key, command] : cases) {
        EXPECT_EQ(kit::PickListCommands().CommandOf(kit::KitKeyOf(key)), command) << std::hex << key;
    }
}

TEST_F(Services, TemporaryNames) {
    // The last character of an extension becomes $, however short the extension is. A name with no
    // extension, or with a bare dot at its end, gets .$$$ instead. The dot in the directory A.B
    // must not be taken for the start of an extension.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"MAKEORMB.DAT", "MAKEORMB.DA$"},
        {"SECLEVEL.IX", "SECLEVEL.I$"},
        {"C:\\A.B\\NAME", "C:\\A.B\\NAME.$$$"},
        {"NAME.", "NAME.$$$"},
        {"X.Y", "X.$"},
    };
    for (const auto& [name, temporary] : cases) EXPECT_EQ(TemporaryName(name), temporary) << name;
}

TEST_F(Services, CreatePathLevelsMakesEveryMissingLevel) {
    EXPECT_TRUE(CreatePathLevels("C:\\A\\B\\C"));
    EXPECT_TRUE(fs::is_directory(Host("A/B/C")));
    EXPECT_TRUE(CreatePathLevels("C:\\A\\B\\D"));  // levels that exist are kept
    EXPECT_TRUE(fs::is_directory(Host("A/B/D")));
    EXPECT_TRUE(CreatePathLevels("REL\\SUB"));  // below the current directory
    EXPECT_TRUE(fs::is_directory(Host("ORMB/REL/SUB")));
    // A plain file stands where a directory is needed, so the level below it cannot be made.
    WriteHostFile(Host("FILE"), "x");
    EXPECT_FALSE(CreatePathLevels("C:\\FILE\\SUB"));
}

TEST_F(Services, CopyFileTo) {
    WriteHostFile(Host("ORMB/DOOR.DAT"), "door bytes");
    // The two names differ in case and in form but reach one file. Opening it as the target of a
    // copy could empty it before it had been read.
    EXPECT_TRUE(CopyFileTo("DOOR.DAT", "C:\\ormb\\door.dat"));  // the same file: left alone
    EXPECT_EQ(ReadHostFile(Host("ORMB/DOOR.DAT")), "door bytes");
    fs::create_directories(Host("NODE"));
    // The old target is longer than the source, so bytes left over from it would show in the
    // comparison.
    WriteHostFile(Host("NODE/DOOR.DAT"), "an older and longer file");
    EXPECT_TRUE(CopyFileTo("DOOR.DAT", "C:\\NODE\\DOOR.DAT"));
    EXPECT_EQ(ReadHostFile(Host("NODE/DOOR.DAT")), "door bytes");
    // A missing source must fail without leaving an empty target behind.
    EXPECT_FALSE(CopyFileTo("MISSING.DAT", "C:\\NODE\\MISSING.DAT"));
    EXPECT_FALSE(fs::exists(Host("NODE/MISSING.DAT")));
    EXPECT_FALSE(CopyFileTo("DOOR.DAT", "C:\\NONE\\DOOR.DAT"));
    const std::string big(25000, 'b');  // more than one pass of the buffer
    WriteHostFile(Host("ORMB/BIG.DAT"), big);
    EXPECT_TRUE(CopyFileTo("BIG.DAT", "C:\\NODE\\BIG.DAT"));
    EXPECT_EQ(ReadHostFile(Host("NODE/BIG.DAT")), big);
}

TEST_F(Services, RecordFilesCountWholeRecords) {
    // Seven bytes in records of 3 give two whole records and one byte over. Records are numbered
    // from 0, so record 1 is bytes 3 to 5, and record 2 finds the single odd byte and reports a
    // short read.
    WriteHostFile(Host("ORMB/R.DAT"), std::string(7, 'r'));
    RecordFile file(3);
    ASSERT_EQ(file.Open("R.DAT", dos::mode::kReadWrite), 0);
    std::uint32_t count = 0;
    ASSERT_EQ(file.Count(count), 0);
    EXPECT_EQ(count, 2u);
    char record[3];
    EXPECT_EQ(file.Read(1, record), 0);
    EXPECT_EQ(file.Read(2, record), kShortRead);
    EXPECT_EQ(file.Resize(4), 0);
    ASSERT_EQ(file.Count(count), 0);
    EXPECT_EQ(count, 4u);
    // The variable is 4 bytes and the file's records are 3, so the typed read is refused.
    std::uint32_t wrong_size = 0;
    EXPECT_EQ(file.ReadRecord(0, wrong_size), dos::kInvalidFunction);
    ASSERT_EQ(file.Close(), 0);
    // Growing to 4 records gives 12 bytes. The odd seventh byte is replaced by zeros along with
    // the rest of the new space, so no stray data turns up in record 2.
    EXPECT_EQ(ReadHostFile(Host("ORMB/R.DAT")), std::string(6, 'r') + std::string(6, '\0'));
}

TEST_F(Services, ModemFilesRoundTripByteForByte) {
    MdmRecord modem = DefaultMdmRecord();
    modem.port_flags = 0x07;  // bit 2 belongs to no screen and must come back
    ASSERT_EQ(SaveMdmFile("MODEM", modem), 0);
    const std::string saved = ReadHostFile(Host("ORMB/MODEM.MDM"));
    ASSERT_EQ(saved.size(), 321u);
    // The file is the record's memory image, so its layout in memory is also the file format; a
    // changed or padded field would alter saved files.
    EXPECT_EQ(saved, std::string(reinterpret_cast<const char*>(&modem), sizeof modem));
    MdmRecord loaded{};
    ASSERT_EQ(LoadMdmFile("MODEM.MDM", loaded), 0);
    EXPECT_EQ(std::memcmp(&loaded, &modem, sizeof modem), 0);
}

TEST_F(Services, AShortModemFileLeavesTheBlockAsItWas) {
    // One byte short of the 321 a record takes. The x bytes would show in the block if a partial
    // read reached it.
    WriteHostFile(Host("ORMB/SHORT.MDM"), std::string(320, 'x'));
    MdmRecord modem = DefaultMdmRecord();
    const MdmRecord before = modem;
    EXPECT_EQ(LoadMdmFile("SHORT.MDM", modem), kShortRead);
    EXPECT_EQ(std::memcmp(&modem, &before, sizeof modem), 0);
    EXPECT_EQ(LoadMdmFile("NONE.MDM", modem), dos::kFileNotFound);
    EXPECT_EQ(std::memcmp(&modem, &before, sizeof modem), 0);
}

// A save that cannot be written whole leaves the old file as it was, and no temporary beside it.
TEST_F(Services, AFailedModemSaveKeepsTheOldFile) {
    const std::string old(321, 'o');
    const fs::path temporary = Host("ORMB/MODEM.MD$");
    const auto save = [] { return SaveMdmFile("MODEM", DefaultMdmRecord()); };
    // The limit makes a write past `bytes` fail, as on a full disk. SIGXFSZ has to be ignored
    // meanwhile, because its default action ends the process. Lowering just the soft limit lets
    // the old value be put back, which must happen before the test writes its next file.
    const auto save_with_file_size_limit = [&](rlim_t bytes) {
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::uint16_t e = save();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);
        return e;
    };
    struct Case {
        const char* what;
        std::function<std::uint16_t()> failing_save;
    };
    for (const Case& c : {
             Case{"the disk fills while writing", [&] { return save_with_file_size_limit(100); }},
             Case{"the temporary name is a directory",
                  [&] {
                      // A directory under the temporary's name keeps the save from creating its
                      // file. It is removed before returning, so the later check for a leftover
                      // temporary sees what the save left and not this obstacle.
                      fs::create_directory(temporary);
                      const std::uint16_t e = save();
                      fs::remove(temporary);
                      return e;
                  }},
         }) {
        // Each case starts from a fresh old file, so damage done by one cannot carry over to the
        // next.
        WriteHostFile(Host("ORMB/MODEM.MDM"), old);
        EXPECT_NE(c.failing_save(), 0) << c.what;
        EXPECT_EQ(ReadHostFile(Host("ORMB/MODEM.MDM")), old) << c.what;
        EXPECT_FALSE(fs::exists(temporary)) << c.what;
    }
}

TEST_F(Services, ModemFileNamesGetTheirExtension) {
    // .MDM is added when the last part of the path has no extension; the dot in SET.UP belongs to
    // a directory and does not count. An extension already given is kept, and the save below must
    // follow the same rule.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"MODEM", "MODEM.MDM"},
        {"MODEM.TXT", "MODEM.TXT"},
        {"C:\\SET.UP\\MODEM", "C:\\SET.UP\\MODEM.MDM"},
        {"A:MODEM", "A:MODEM.MDM"},
    };
    for (const auto& [name, file] : cases) EXPECT_EQ(MdmFileName(name), file) << name;
    ASSERT_EQ(SaveMdmFile("MODEM.TXT", DefaultMdmRecord()), 0);
    EXPECT_TRUE(fs::exists(Host("ORMB/MODEM.TXT")));
}

}  // namespace
}  // namespace ormb::config
