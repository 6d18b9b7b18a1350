/*
 * Drives each definition screen with scripted keys and compares the whole configuration record
 * with the bytes it should then hold. The fixture gives every test a new program on a temporary
 * drive; Run plays the keys and returns the command that left the screen, while idle hooks copy
 * the display for Showed to search later. CheckEdits joins these for tables of edits, each
 * starting from the default record. Other tests cover the steps that follow changed counts, modem
 * profile files, levels picked from security profiles, read-only mode and the commands that end a
 * screen.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/general_screens.h"
#include "config/menu_screens.h"
#include "config/modem_screens.h"
#include "config/program.h"
#include "config/records/conf_desc_record.h"
#include "config/screen.h"
#include "kit/command.h"
#include "platform/dos/dos.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/exit_chain.h"
#include "platform/video/video.h"
#include "tests/config/makeormb_run.h"
#include "tests/platform/dos_fixture.h"

namespace ormb::config {
namespace {

namespace fs = std::filesystem;
using Screen = std::function<int()>;

// Bytes as the record stores them.
std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}
// Low byte first, as in the record: W(0x2F8) is F8 02.
std::string W(std::uint16_t v) { return B({v & 0xFF, v >> 8}); }
// Low word first: the forcing time 07:30 is 27000 seconds, 0x6978, and gives 78 69 00 00.
std::string L(std::uint32_t v) { return W(static_cast<std::uint16_t>(v)) + W(static_cast<std::uint16_t>(v >> 16)); }
// A length byte and the text, without padding. Characters left in a field behind a shorter text
// are therefore expected to stay as they were, and S("") stands for a changed length byte alone.
std::string S(const std::string& text) { return static_cast<char>(text.size()) + text; }
std::string Keys(const std::string& key, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += key;
    return s;
}

// Start of the modem record, the last part of the configuration record; offsets added to it below
// are those within the modem record.
constexpr std::size_t kModem = 5058;
// The flags of the default record: bits 2, 3, 9, 17 and 25. Edits below name stored bit numbers,
// not the element numbers of the unpacked array.
constexpr std::uint32_t kDefaultFlags = 0x0202020C;
// Each menu takes 1000 bytes from 1033 on. Within a menu the descriptions start at 0, the sequence
// numbers at 900, the letters at 925 and the two-byte levels at 950, so the level of the message
// menu's third item is at 1033 + 1000 + 950 + 4 = 2987.
std::size_t MenuAt(int menu, std::size_t offset) { return 1033 + 1000 * static_cast<std::size_t>(menu) + offset; }

// A field edit: keys on a screen from a record (the default, changed by `prepare`), and the
// bytes that must then differ; every other byte must be as it was.
struct Edit {
    std::string what;
    std::string keys;
    // Offset in the configuration record and the new bytes there. An empty list means that the
    // keys must leave the record unchanged.
    std::vector<std::pair<std::size_t, std::string>> bytes;
    // Runs on the default record before the expected bytes are taken, so what it sets counts as
    // the state before the edit.
    std::function<void(ConfigRecord&)> prepare = {};
};

// A headless screen, an empty keyboard, drive C on a temporary directory (current directory
// C:\ORMB) and the program state of a new installation.
class Screens : public dos::testing::DosDrive {
protected:
    void SetUp() override {
        DosDrive::SetUp();
        // A fatal failure in the base SetUp only returns from that function; without this check
        // the set-up would go on without a drive.
        ASSERT_FALSE(HasFatalFailure());
        EnterHost("ORMB");
        video::ResetForTests();
        kbd::ResetForTests();
        // The command processors are shared by the whole process, so they are reset before the
        // keys are bound. The bindings are needed because the screens run here without the main
        // program: ESC has to work in both the field and the editor processor, the page keys only
        // between fields.
        kit::ResetCommandProcessors();
        BindExitKeys(kit::EntryCommands());
        BindExitKeys(kit::EditorCommands());
        BindPageKeys(kit::EntryCommands());
        // A screen may be waiting in any of the three processors or at the keyboard itself, so
        // each gets the hook; a wait without it would leave no picture for Showed.
        for (kit::CommandProcessor* p : {&kit::EntryCommands(), &kit::PickListCommands(), &kit::EditorCommands()}) {
            p->SetIdleHook([this] { Seen(); });
        }
        kbd::SetIdleHook([this] { Seen(); });
        NewProgram().config = DefaultConfigRecord('C');
    }
    void TearDown() override {
        // Cleared first, because the functions a test installs refer to local variables of its
        // body, which are gone by now. The program is ended before the base class takes the drive
        // down, since its files are on that drive.
        ScreenOneFollowers() = {};
        EndProgram();
        kbd::ResetForTests();
        kit::ResetCommandProcessors();
        DosDrive::TearDown();
    }

    static std::string Bytes() {
        // The raw memory of the record, which is what the offsets in the tables refer to. It is a
        // copy, so it can serve as a snapshot while the record goes on changing.
        const ConfigRecord& r = Program().config;
        return {reinterpret_cast<const char*>(&r), sizeof r};
    }

    // Runs the screen as a program, so that running out of keys ends it and not the test;
    // answers the command that left it, or -1 when the keys ran out.
    int Run(const Screen& screen, const std::string& keys) {
        kbd::UseKeyScript(keys);
        int left = -1;
        rt::RunProgram({"MAKEORMB"}, [&] { left = screen(); });
        return left;
    }

    // Whether the screen showed `text` while it waited at an <Idle> of the keys, in any run.
    bool Showed(const std::string& text) const {
        // A picture is one string without line breaks, with the rows following each other.
        // Pictures are kept for the whole test, so a message raised by one edit can be checked
        // after the table has run, and a check that something was not shown covers every run
        // before it.
        for (const std::string& s : shown_) {
            if (s.find(text) != std::string::npos) return true;
        }
        return false;
    }

    void CheckEdits(const Screen& screen, const std::vector<Edit>& edits) {
        for (const Edit& e : edits) {
            ConfigRecord& r = Program().config;
            // Starting over from the defaults makes the edits independent of each other and of
            // their order. Only the configuration record is renewed; options, files and installed
            // functions stay as the test left them.
            r = DefaultConfigRecord('C');
            if (e.prepare) e.prepare(r);
            // Must be taken after prepare and before the run, since Bytes reads the live record.
            // The replacements have the length of what they replace, so the string keeps the size
            // of the record.
            std::string expected = Bytes();
            for (const auto& [offset, bytes] : e.bytes) expected.replace(offset, bytes.size(), bytes);
            // The keys of an edit have to end by leaving the screen with ESC. If a message or a
            // refused field swallows that key, the script runs out and -1 fails here.
            EXPECT_EQ(Run(screen, e.keys), command::kLeave) << e.what;
            ExpectBytes(expected, e.what);
        }
    }

    static void ExpectBytes(const std::string& expected, const std::string& what) {
        const std::string actual = Bytes();
        for (std::size_t i = 0; i < actual.size(); ++i) {
            if (actual[i] != expected[i]) {
                // Only the first difference is reported, as one misplaced field would otherwise
                // give a long list. The mask keeps bytes from 80h up from printing as negative
                // numbers where char is signed.
                ADD_FAILURE() << what << ": byte " << i << " is " << (static_cast<int>(actual[i]) & 0xFF)
                              << ", expected " << (static_cast<int>(expected[i]) & 0xFF);
                return;
            }
        }
    }

    fs::path Home(const std::string& name) const { return Host("ORMB/" + name); }

private:
    void Seen() {
        // Attributes are dropped, so colours play no part in what Showed finds.
        const video::Image screen = video::SaveScreen();
        std::string text;
        for (const video::Cell& c : screen) text += static_cast<char>(c.ch);
        shown_.push_back(text);
    }

    std::vector<std::string> shown_;
};

TEST_F(Screens, GeneralPart1Fields) {
    // Typed paths are stored in capitals and get a closing backslash, but a drive alone stays
    // "D:". A path of 67 characters fills the field and leaves no room for the backslash, so it is
    // refused; <Del> then cuts it to 66 and the typed backslash is the 67th. <Ctrl-PgDn> goes to
    // the last field, the network type, where a space selects Novell (1) and opens the node fields
    // above it. Autonode sets bit 22 and stores node 0.
    CheckEdits(GeneralDefinitionPart1, {
        {"first name", "<Ctrl-Y>Jane<Esc>", {{6, S("Jane")}}},
        {"last name", "<Down><Ctrl-Y>Roe<Esc>", {{22, S("Roe")}}},
        {"BBS name scrolls past 27", "<Down><Down><Ctrl-Y>" + std::string(30, 'b') + "<Esc>", {{64, S(std::string(30, 'b'))}}},
        {"first call", "<Down><Down><Down><Ctrl-Y>Spring 1991<Esc>", {{38, S("Spring 1991")}}},
        {"user path gets its backslash", Keys("<Down>", 8) + "<Ctrl-Y>c:\\qx30\\users<Esc>", {{163, S("C:\\QX30\\USERS\\")}}},
        {"file path", Keys("<Down>", 9) + "<Ctrl-Y>d:\\files\\<Esc>", {{95, S("D:\\FILES\\")}}},
        {"node path emptied", Keys("<Down>", 10) + "<Ctrl-Y><Esc>", {{231, S("")}}},
        {"drive alone", Keys("<Down>", 11) + "<Ctrl-Y>d:<Esc>", {{299, S("D:")}}},
        {"refused path", Keys("<Down>", 8) + "<Ctrl-Y>" + std::string(67, 'p') + "<Enter><Idle><Esc><End><Del>\\<Esc>",
         {{163, S(std::string(66, 'P') + "\\")}}},
        {"network type Novell", "<Ctrl-PgDn> <Esc>", {{380, B({1})}}},
        {"Novell with autonode", "<Ctrl-PgDn> <Up><Up>Y<Esc>", {{380, B({1})}, {794, B({0})}, {807, L(kDefaultFlags | 1u << 22)}}},
        {"Novell, node 7", "<Ctrl-PgDn> <Up><Ctrl-Y>7<Esc>", {{380, B({1})}, {794, B({7})}}},
        {"node 11 refused", "<Ctrl-PgDn> <Up><Ctrl-Y>11<Enter><Idle><Esc><Ctrl-Y>10<Esc>", {{380, B({1})}, {794, B({10})}}},
    });
    EXPECT_TRUE(Showed("Enter a number from 1 to 10"));
    EXPECT_TRUE(Showed("Path must end with a '\\'"));
}

TEST_F(Screens, NodeRules) {
    const auto novell = [](bool autonode, int node) {
        // Captures by value, because the returned function is run by CheckEdits after this call
        // has ended.
        return [=](ConfigRecord& r) {
            r.network_type = 1;
            r.node_id = static_cast<std::uint8_t>(node);
            if (autonode) r.option_flags = r.option_flags | 1u << 22;
        };
    };
    // The first three edits press nothing but ESC, so the changes come from opening and leaving
    // the screen. With Novell and autonode on, node 3 becomes 0; with autonode off, node 7 stays;
    // on a single line, node 4 becomes 1 and bit 22 is cleared.
    CheckEdits(GeneralDefinitionPart1, {
        {"autonode forces node 0 on opening", "<Esc>", {{794, B({0})}}, novell(true, 3)},
        {"autonode off keeps the node on opening", "<Esc>", {}, novell(false, 7)},
        {"single line forces autonode off and node 1", "<Esc>", {{380, B({0})}, {794, B({1})}, {807, L(kDefaultFlags)}},
         [](ConfigRecord& r) {
             r.node_id = 4;
             r.option_flags = r.option_flags | 1u << 22;
         }},
        // Novell to single line with autonode on, and back: autonode stays off, node 1, and the
        // node field is open again.
        {"back to Novell", "<Ctrl-PgDn>- <Up><Ctrl-Y>5<Esc>", {{794, B({5})}, {807, L(kDefaultFlags)}}, novell(true, 0)},
        // On a single line the node fields are protected: Up from the network type goes to
        // the attachment path.
        {"single line protects", "<Ctrl-PgDn><Up><Ctrl-Y>x:<Esc>", {{299, S("X:")}}},
    });
}

TEST_F(Screens, LeavingPart1AdjustsTheFilesToTheCounts) {
    // Each installed function that adjusts something adds a line here, so comparing the list
    // checks which were called, with what counts and in what order.
    std::vector<std::string> calls;
    std::uint16_t database = 26;  // the conferences the user records are sized for
    bool accept = true;
    const auto adjust = [&calls](std::string name) {
        // The name is copied, since the returned function outlives this call; the log is shared by
        // reference.
        return [&calls, name](std::uint16_t from, std::uint16_t to) {
            calls.push_back(name + " " + std::to_string(from) + "-" + std::to_string(to));
        };
    };
    const auto install = [&] {
        ScreenOneFollowers() = {
            .file_areas = adjust("areas"),
            .doors = adjust("doors"),
            .idle_programs = adjust("idle"),
            .conferences =
                [&](std::uint16_t from, std::uint16_t to) {
                    adjust("confs")(from, to);
                    // Besides being logged, the conference file is really resized, so that it
                    // follows the count through a case with several changes.
                    EXPECT_EQ(Program().conferences.Resize(to), 0);
                },
            .resize_user_database =
                [&](bool ask) {
                    // Taken from the record, not from an argument: the log then proves that the
                    // new count was already stored when the question was asked.
                    const std::uint16_t n = Program().config.conference_count;
                    calls.push_back(std::string(ask ? "ask " : "resize ") + std::to_string(n));
                    // A refusal leaves the database at its old size, and the false answer must
                    // make the screen put the old conference count back: "resize declined" ends
                    // with 26 and no "confs" call.
                    if (accept) database = n;
                    return accept;
                },
            .user_database_sized = [&] { return database == Program().config.conference_count; },
        };
    };
    // CONFDESC.DAT with the 26 records of the configuration.
    ASSERT_EQ(Program().conferences.Create("CONFDESC.DAT"), 0);
    for (std::uint16_t n = 0; n < 26; ++n) ASSERT_EQ(Program().conferences.WriteRecord(n, BlankConfDescRecord(n)), 0);

    struct Case {
        std::string what;
        std::string keys;
        // Whether the functions above are installed, and what the user database answers to a
        // resize.
        bool installed, accept;
        std::vector<std::string> calls;
        // The counts expected in the record after leaving the screen.
        std::uint16_t conferences, file_areas, doors, idle;
    };
    // Four steps down lead to the number of conferences; file areas, doors and idle programs
    // follow it.
    const std::string to_counts = Keys("<Down>", 4);
    // Doors are reported by entry, after the ten hooks, so going from 0 to 5 doors gives "doors
    // 10-15" while the record holds 5. Counts that did not change cause no call. With nothing
    // installed, the typed counts 30 and 5 are given up and the old ones return.
    const std::vector<Case> cases = {
        {"nothing changed", "<Esc>", true, true, {}, 26, 26, 0, 0},
        {"counts followed", Keys("<Down>", 5) + "<Ctrl-Y>30<Down><Ctrl-Y>5<Down><Ctrl-Y>2<Esc>", true, true,
         {"areas 26-30", "doors 10-15", "idle 0-2"}, 26, 30, 5, 2},
        {"conferences resized", to_counts + "<Ctrl-Y>0<Enter><Idle><Esc><Ctrl-Y>30<Esc>", true, true,
         {"ask 30", "confs 26-30"}, 30, 26, 0, 0},
        {"resize declined", to_counts + "<Ctrl-Y>30<Esc>", true, false, {"ask 30"}, 26, 26, 0, 0},
        // F2 resizes at once and CONFDESC.DAT follows then, so that a run ended before the
        // screen is left keeps the two in step; leaving with that count asks nothing more, going
        // back to 26 asks again.
        {"F2 then leave", to_counts + "<Ctrl-Y>30<Enter><Up><F2><Esc>", true, true, {"ask 30", "confs 26-30"}, 30,
         26, 0, 0},
        {"F2 then back", to_counts + "<Ctrl-Y>30<Enter><Up><F2><Ctrl-Y>26<Esc>", true, true,
         {"ask 30", "confs 26-30", "ask 26", "confs 30-26"}, 26, 26, 0, 0},
        {"F2 with the user records sized", "<F2><Idle><Esc><Esc>", true, true, {}, 26, 26, 0, 0},
        {"nothing installed", to_counts + "<Ctrl-Y>30<Down><Ctrl-Y>5<Esc>", false, true, {}, 26, 26, 0, 0},
    };
    for (const Case& c : cases) {
        Program().config = DefaultConfigRecord('C');
        // An earlier case may have left 30 records, and the next starts again from 26 in the
        // record, the file and the database alike.
        ASSERT_EQ(Program().conferences.Resize(26), 0);
        calls.clear();
        database = 26;
        accept = c.accept;
        if (c.installed) {
            install();
        } else {
            ScreenOneFollowers() = {};
        }
        EXPECT_EQ(Run(GeneralDefinitionPart1, c.keys), command::kLeave) << c.what;
        // The order counts too: the user database is asked before the conference file is touched.
        EXPECT_EQ(calls, c.calls) << c.what;
        const ConfigRecord& r = Program().config;
        EXPECT_EQ(int{r.conference_count}, c.conferences) << c.what;
        EXPECT_EQ(int{r.file_area_count}, c.file_areas) << c.what;
        EXPECT_EQ(int{r.door_count}, c.doors) << c.what;
        EXPECT_EQ(int{r.idle_program_count}, c.idle) << c.what;
    }
    EXPECT_TRUE(Showed("Enter a number from 1 to 1000"));
    EXPECT_TRUE(Showed("User database already sized properly"));

    // Read-only: even a user database out of step is left alone.
    Program().config = DefaultConfigRecord('C');
    Program().options.read_only = true;
    install();
    calls.clear();
    // 30 against a count of 26 would normally call for a resize. The query for the size is not
    // logged, so only an attempt to change something fails the test.
    database = 30;
    EXPECT_EQ(Run(GeneralDefinitionPart1, "<Esc>"), command::kLeave);
    EXPECT_TRUE(calls.empty());
}

TEST_F(Screens, GeneralPart2Fields) {
    // The swap field steps from disk to EMS (bit 11) to XMS (bit 23) and round to disk, which
    // clears both bits. If both are set on opening, EMS wins and bit 23 is dropped. Leaving the
    // screen repacks the flags, so 0xF0008020 becomes 0x20 even when no field was touched.
    CheckEdits(GeneralDefinitionPart2, {
        {"no ANSI", "N<Esc>", {{807, L(kDefaultFlags & ~(1u << 3))}}},
        {"safety", "<Down> <Esc>", {{381, B({1})}}},
        {"terminate on hooks", "<Down><Down>Y<Esc>", {{807, L(kDefaultFlags | 1u << 21)}}},
        {"swap to EMS", Keys("<Down>", 4) + " <Esc>", {{807, L(kDefaultFlags | 1u << 11)}}},
        {"swap to XMS", Keys("<Down>", 4) + "  <Esc>", {{807, L(kDefaultFlags | 1u << 23)}}},
        {"swap round to disk", Keys("<Down>", 4) + " <Esc>", {{807, L(kDefaultFlags)}},
         [](ConfigRecord& r) { r.option_flags = kDefaultFlags | 1u << 23; }},
        {"EMS and XMS read as EMS", "<Esc>", {{807, L(kDefaultFlags | 1u << 11)}},
         [](ConfigRecord& r) { r.option_flags = kDefaultFlags | 1u << 11 | 1u << 23; }},
        {"bits 15 and 28-31 dropped, bit 5 kept", "<Esc>", {{807, L(0x00000020)}},
         [](ConfigRecord& r) { r.option_flags = 0xF0008020; }},
        {"overlay", Keys("<Down>", 6) + "<Ctrl-Y>64<Esc>", {{793, B({64})}}},
        {"overlay 181 refused", Keys("<Down>", 6) + "<Ctrl-Y>181<Enter><Idle><Esc><Ctrl-Y>180<Esc>", {{793, B({180})}}},
        {"lines", Keys("<Down>", 7) + "<Ctrl-Y>25<Esc>", {{796, B({25})}}},
        {"printer", Keys("<Down>", 8) + "Y<Esc>", {{807, L(kDefaultFlags | 1u << 19)}}},
        {"keywords", Keys("<Down>", 9) + "Y<Esc>", {{807, L(kDefaultFlags | 1u << 16)}}},
        {"clear screen", Keys("<Down>", 10) + "Y<Esc>", {{807, L(kDefaultFlags | 1u << 7)}}},
        {"off hook", Keys("<Down>", 11) + "Y<Esc>", {{807, L(kDefaultFlags | 1u << 4)}}},
        {"extension", Keys("<Down>", 12) + "<Ctrl-Y>arj<Esc>", {{5033, S("ARJ")}}},
        {"inactivity", Keys("<Down>", 13) + "<Ctrl-Y>30<Esc>", {{1027, W(30)}}},
        {"forcing time", Keys("<Down>", 14) + "<Home>0730<Esc>", {{1029, L(7 * 3600 + 30 * 60)}}},
        {"no quote", Keys("<Down>", 15) + "N<Esc>", {{807, L(kDefaultFlags & ~(1u << 2))}}},
    });
    EXPECT_TRUE(Showed("Enter a number from 0 to 180"));
}

TEST_F(Screens, GeneralPart3Fields) {
    // Space takes the next choice and minus the one before, round the ends of the list. A time
    // format that is not in the list is replaced by "HH:mmt" just by passing through the screen;
    // only its length byte and six characters may change, not what lies behind them.
    CheckEdits(GeneralDefinitionPart3, {
        {"new user profile", "<Ctrl-Y>member<Esc>", {{367, S("MEMBER")}}},
        {"show profile", "<Down>Y<Esc>", {{807, L(kDefaultFlags | 1u << 18)}}},
        {"blanker", "<Down><Down> <Esc>", {{382, B({2})}}},
        {"video", Keys("<Down>", 3) + " <Esc>", {{378, B({0})}}},
        {"free phone", Keys("<Down>", 4) + "Y<Esc>", {{807, L(kDefaultFlags | 1u << 8)}}},
        {"bulletins", Keys("<Down>", 5) + "Y<Esc>", {{807, L(kDefaultFlags | 1u << 20)}}},
        {"date format", Keys("<Down>", 6) + " <Esc>", {{811, S("mm/dd/yyyy")}}},
        {"date format backwards", Keys("<Down>", 6) + "-<Esc>", {{811, S("yyyy/mm/dd")}}},
        {"time format", Keys("<Down>", 7) + " <Esc>", {{852, S("hh:mm")}}},
        {"unknown time format replaced", "<Esc>", {{852, S("HH:mmt")}},
         [](ConfigRecord& r) { r.time_format = "hh:mm:ss"; }},
        {"8N1", Keys("<Down>", 8) + "Y<Esc>", {{807, L(kDefaultFlags | 1u << 24)}}},
        {"over limit", Keys("<Down>", 9) + "N<Esc>", {{807, L(kDefaultFlags & ~(1u << 25))}}},
        {"indexes", Keys("<Down>", 10) + "Y<Esc>", {{807, L(kDefaultFlags | 1u << 26)}}},
        {"CDROM", Keys("<Down>", 11) + "Y<Esc>", {{807, L(kDefaultFlags | 1u << 27)}}},
    });
}

TEST_F(Screens, SecurityFields) {
    // The yes/no questions change single bits of the flags at 807, while the fields with a list of
    // choices have bytes of their own. A password is stored in capitals. 0 attempts is refused
    // because the range starts at 1.
    CheckEdits(SecurityDefinitionScreen, {
        {"closed comment", "  <Esc>", {{379, B({2})}}},
        {"drop to DOS", "<Down>Y<Esc>", {{807, L(kDefaultFlags | 1u << 1)}}},
        {"verify location", "<Down><Down>Y<Esc>", {{807, L(kDefaultFlags | 1u << 14)}}},
        {"attempts", Keys("<Down>", 3) + "<Ctrl-Y>3<Esc>", {{795, B({3})}}},
        {"attempts 0 refused", Keys("<Down>", 3) + "<Ctrl-Y>0<Enter><Idle><Esc><Ctrl-Y>9<Esc>", {{795, B({9})}}},
        {"log off", Keys("<Down>", 4) + "Y<Esc>", {{807, L(kDefaultFlags | 1u << 0)}}},
        {"protected files", Keys("<Down>", 5) + "Y<Esc>", {{807, L(kDefaultFlags | 1u << 6)}}},
        {"chat files", Keys("<Down>", 6) + "Y<Esc>", {{807, L(kDefaultFlags | 1u << 12)}}},
        {"lock out", Keys("<Down>", 7) + "Y<Esc>", {{807, L(kDefaultFlags | 1u << 13)}}},
        {"console", Keys("<Down>", 8) + "-<Esc>", {{5054, B({2})}}},
        {"password", Keys("<Down>", 9) + "<Ctrl-Y>secret<Esc>", {{5038, S("SECRET")}}},
        {"birthdate", Keys("<Down>", 10) + " <Esc>", {{5057, B({1})}}},
        {"phone", Keys("<Down>", 11) + " <Esc>", {{5055, B({1})}}},
        {"alias", Keys("<Down>", 12) + " <Esc>", {{5056, B({0})}}},
        {"private mail", Keys("<Down>", 13) + "N<Esc>", {{807, L(kDefaultFlags & ~(1u << 17))}}},
    });
    EXPECT_TRUE(Showed("Enter a number from 1 to 255"));
}

TEST_F(Screens, PasswordIsShownMasked) {
    // The picture is taken at <Idle>, while the password is still being edited.
    Run(SecurityDefinitionScreen, Keys("<Down>", 9) + "<Ctrl-Y>secret<Idle><Esc>");
    EXPECT_FALSE(Showed("SECRET"));
    // Without this the test would also pass if the keys had never reached the password field.
    EXPECT_EQ(Program().config.console_password.view(), "SECRET");
}

TEST_F(Screens, ExternalProtocolFields) {
    // The ten letters stand together from 383, then come ten 13-byte fields each for upload files
    // (393), download files (523) and names (653), and ten yes/no bytes from 783; protocol 10
    // therefore has its byte at 792. A repeated letter keeps the screen open with the cursor on
    // the first of the pair: after B and B, the D typed next gives "DB". Blanks are exempt from
    // the check.
    CheckEdits(ExternalProtocolScreen, {
        {"a whole protocol", "b<Tab><Ctrl-Y>Zmodem<Tab><Ctrl-Y>zup.bat<Tab><Ctrl-Y>zdn.bat<Tab>N<Esc>",
         {{383, "B"}, {653, S("Zmodem")}, {393, S("ZUP.BAT")}, {523, S("ZDN.BAT")}, {783, B({0})}}},
        {"letters outside the set beep", "aZk<Esc>", {}},
        {"punctuation and digits", "<Down>!<Down>7<Down>@<Esc>", {{384, "!7@"}}},
        {"protocol 10", "<Ctrl-PgDn>N<Esc>", {{792, B({0})}}},
        {"repeated letter kept open", "B<Down>B<Esc><Idle><Esc>D<Esc>", {{383, "DB"}}},
        {"repeated later pair", "<Down>Q<Down><Down>Q<Esc><Idle><Esc>R<Esc>", {{384, "R Q"}}},
        {"blanks may repeat", "<Down> <Esc>", {}},
    });
    EXPECT_TRUE(Showed("Duplicate protocol letter"));
}

TEST_F(Screens, ModemPart1Fields) {
    // Only ports 1 and 2 bring an IRQ and address with them; port 3 leaves both alone. The speed
    // is an index from 2 to 10 that wraps at both ends, and the FIFO trigger goes from 8 to 14 and
    // round to 1. Of the port flags, bit 0 is the DTE lock and bit 1 CTS/RTS; bit 2 has no field
    // in these edits but is kept, so FFh with CTS/RTS off becomes 05h.
    CheckEdits(ModemDefinitionPart1, {
        {"port 2 brings IRQ 3 and 2F8h", "<Ctrl-Y>2<Esc>", {{kModem + 1, B({2, 3})}, {kModem + 6, W(0x2F8)}}},
        {"port 1 brings IRQ 4 and 3F8h", "<Ctrl-Y>1<Esc>", {{kModem + 1, B({1, 4})}, {kModem + 6, W(0x3F8)}},
         [](ConfigRecord& r) {
             // Values that differ from those of port 1, so that the edit shows they are really
             // written.
             r.modem.irq = 7;
             r.modem.base_address = 0x100;
         }},
        {"port 3 changes neither", "<Ctrl-Y>3<Esc>", {{kModem + 1, B({3})}}},
        {"IRQ in hex", "<Down><Ctrl-Y>a<Esc>", {{kModem + 2, B({0x0A})}}},
        {"base in hex", "<Down><Down><Ctrl-Y>3e8<Esc>", {{kModem + 6, W(0x3E8)}}},
        {"ring result", Keys("<Down>", 3) + "  <Esc>", {{kModem + 18, B({2})}}},
        {"speed by DTE", Keys("<Down>", 4) + "--<Esc>", {{kModem + 19, B({2})}}},
        {"speed up", Keys("<Down>", 5) + " <Esc>", {{kModem, B({5})}}},
        {"speed wraps back", Keys("<Down>", 5) + "-<Esc>", {{kModem, B({10})}},
         [](ConfigRecord& r) { r.modem.init_speed = 2; }},
        {"speed wraps on", Keys("<Down>", 5) + " <Esc>", {{kModem, B({2})}},
         [](ConfigRecord& r) { r.modem.init_speed = 10; }},
        {"lock DTE", Keys("<Down>", 6) + "Y<Esc>", {{kModem + 4, B({0x01})}}},
        {"CTS/RTS keeps bit 2, drops the rest", Keys("<Down>", 7) + "N<Esc>", {{kModem + 4, B({0x05})}},
         [](ConfigRecord& r) { r.modem.port_flags = 0xFF; }},
        {"carrier", Keys("<Down>", 8) + "<Ctrl-Y>45<Esc>", {{kModem + 3, B({45})}}},
        {"carrier 256 refused", Keys("<Down>", 8) + "<Ctrl-Y>256<Enter><Idle><Esc><Ctrl-Y>255<Esc>", {{kModem + 3, B({255})}}},
        {"answer delay", Keys("<Down>", 9) + "<Ctrl-Y>1500<Esc>", {{kModem + 8, W(1500)}}},
        {"DTR drop", Keys("<Down>", 10) + "<Ctrl-Y>65535<Esc>", {{kModem + 10, W(65535)}}},
        {"prelog", Keys("<Down>", 11) + "<Ctrl-Y>0<Esc>", {{kModem + 12, W(0)}}},
        {"result wait", Keys("<Down>", 12) + "<Ctrl-Y>3000<Esc>", {{kModem + 14, W(3000)}}},
        {"between commands", Keys("<Down>", 13) + "<Ctrl-Y>500<Esc>", {{kModem + 16, W(500)}}},
        {"FIFO on", Keys("<Down>", 14) + " <Esc>", {{kModem + 5, B({8})}}},
        {"FIFO round", Keys("<Down>", 14) + "   <Esc>", {{kModem + 5, B({1})}}},
        {"FIFO back", Keys("<Down>", 14) + "-<Esc>", {{kModem + 5, B({14})}},
         [](ConfigRecord& r) { r.modem.fifo_trigger = 1; }},
    });
    EXPECT_TRUE(Showed("Enter a number from 0 to 255"));
}

TEST_F(Screens, ModemPart2Fields) {
    // The order on the screen is not that of the record. The result texts for the speeds are 16
    // bytes apart from 177 on: 38400 is the eighth at 289 and 57600 the ninth at 305. The 40
    // characters of the init command fill its field up to 177, where the text for 300 baud starts.
    CheckEdits(ModemDefinitionPart2, {
        {"RING", "<Ctrl-Y>RRING<Esc>", {{kModem + 20, S("RRING")}}},
        {"300", "<Down><Ctrl-Y>CONNECT 300<Esc>", {{kModem + 177, S("CONNECT 300")}}},
        {"38400", Keys("<Down>", 8) + "<Ctrl-Y>CONNECT 38400<Esc>", {{kModem + 177 + 7 * 16, S("CONNECT 38400")}}},
        {"57600", Keys("<Down>", 9) + "<Ctrl-Y>CONNECT 57600<Esc>", {{kModem + 305, S("CONNECT 57600")}}},
        {"error correction", Keys("<Down>", 10) + "<Ctrl-Y>ARQ|MNP|V42|LAPM<Esc>", {{kModem + 95, S("ARQ|MNP|V42|LAPM")}}},
        {"on hook", Keys("<Down>", 11) + "<Ctrl-Y>ATH0M0<Esc>", {{kModem + 53, S("ATH0M0")}}},
        {"off hook", Keys("<Down>", 12) + "<Ctrl-Y>ATM0H1<Esc>", {{kModem + 74, S("ATM0H1")}}},
        {"reset", Keys("<Down>", 13) + "<Ctrl-Y>ATZ1<Esc>", {{kModem + 42, S("ATZ1")}}},
        {"init, 40 characters", Keys("<Down>", 14) + "<Ctrl-Y>" + std::string(40, 'I') + "<Esc>",
         {{kModem + 136, S(std::string(40, 'I'))}}},
        {"answer", Keys("<Down>", 15) + "<Ctrl-Y>ATA1<Esc>", {{kModem + 31, S("ATA1")}}},
    });
}

TEST_F(Screens, ModemProfileSavedAndLoadedBack) {
    ConfigRecord& r = Program().config;
    r.modem.port_flags = 0x07;
    r.modem.port = 2;
    r.modem.init_command = "AT&F";
    // A copy of the record as it is now; the file must hold the same 321 bytes, without a header.
    const std::string saved(reinterpret_cast<const char*>(&r.modem), sizeof r.modem);
    EXPECT_EQ(Run(ModemDefinitionPart1, "<F5>modem<Enter><Idle><Esc><Esc>"), command::kLeave);
    EXPECT_TRUE(Showed("Profile saved. Press ESC."));
    EXPECT_EQ(expected::ReadHostFile(Home("MODEM.MDM")), saved);

    // Back to the defaults, so that only a real load can restore the saved values. It is done from
    // the other modem screen, which shares the record and the profile keys.
    r.modem = DefaultMdmRecord();
    EXPECT_EQ(Run(ModemDefinitionPart2, "<F3><Idle><Enter><Esc>"), command::kLeave);
    EXPECT_TRUE(Showed(" LOAD MODEM PROFILE "));
    EXPECT_TRUE(Showed(" MODEM "));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.modem), sizeof r.modem), saved);

    // Screen 5 takes its flag copy from the loaded byte: leaving it keeps 07h.
    r.modem = DefaultMdmRecord();
    EXPECT_EQ(Run(ModemDefinitionPart1, "<F3><Enter><Esc>"), command::kLeave);
    EXPECT_EQ(r.modem.port_flags, 0x07);

    // A name typed with an extension keeps it; .MDM is added only to a bare name such as "modem".
    EXPECT_EQ(Run(ModemDefinitionPart1, "<F5>other.txt<Enter><Esc><Esc>"), command::kLeave);
    EXPECT_TRUE(fs::exists(Home("OTHER.TXT")));
    EXPECT_FALSE(fs::exists(Home("OTHER.TXT.MDM")));
}

TEST_F(Screens, ModemProfileRefusals) {
    // One byte less than the 321 of a modem record, so the file appears in the list but cannot be
    // loaded, and no part of it may reach the record.
    expected::WriteHostFile(Home("SHORT.MDM"), std::string(320, 'x'));
    const std::string before = Bytes();
    EXPECT_EQ(Run(ModemDefinitionPart1, "<F3><Enter><Idle><Esc><Esc><Esc>"), command::kLeave);
    EXPECT_TRUE(Showed("Unable to load modem profile"));
    EXPECT_EQ(Bytes(), before);

    // With its only profile gone, the directory gives an empty list and F3 has nothing to offer.
    fs::remove(Home("SHORT.MDM"));
    EXPECT_EQ(Run(ModemDefinitionPart1, "<F3><Idle><Esc><Esc>"), command::kLeave);
    EXPECT_TRUE(Showed("No files found."));

    // A directory that does not exist.
    EXPECT_EQ(Run(ModemDefinitionPart2, "<F5>nodir\\x<Enter><Idle><Esc><Esc>"), command::kLeave);
    EXPECT_TRUE(Showed("Unable to save modem profile"));
    EXPECT_EQ(Bytes(), before);
}

TEST_F(Screens, ModemProfileFromASubDirectory) {
    ConfigRecord& r = Program().config;
    r.modem.port = 4;
    const std::string saved(reinterpret_cast<const char*>(&r.modem), sizeof r.modem);
    fs::create_directories(Home("PROFILES"));
    expected::WriteHostFile(Home("PROFILES/FAST.MDM"), saved);
    r.modem = DefaultMdmRecord();
    // The first <Enter> opens the directory, and the list is shown again with its contents; <End>
    // goes to the last entry, the profile.
    EXPECT_EQ(Run(ModemDefinitionPart1, "<F3><Idle><Enter><Idle><End><Enter><Esc>"), command::kLeave);
    EXPECT_TRUE(Showed(" PROFILES\\"));
    EXPECT_TRUE(Showed(" FAST "));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.modem), sizeof r.modem), saved);
}

TEST_F(Screens, MenuFields) {
    // Turns a menu number into a screen without arguments, as CheckEdits needs; the number is
    // captured by value because the function is used after this call returns.
    const auto menu = [](std::uint8_t m) { return [m] { return MenuDefinitionScreen(m); }; };
    // Each item has four fields in the order letter, description, sequence and level, so three
    // tabs lead from a letter to its level. A duplicate puts the cursor on the later of the pair,
    // unlike on the protocol screen: D on item 1 clashes with item 12, and the M typed next goes
    // there. In the same way, sequence 2 on item 1 clashes with item 2, which then gets 1.
    CheckEdits(menu(kMainMenu), {
        {"letter", "k<Esc>", {{MenuAt(0, 925), "K"}}},
        {"description", "<Tab><Ctrl-Y>[M]......Messages<Esc>", {{MenuAt(0, 0), S("[M]......Messages")}}},
        {"level", "<Tab><Tab><Tab><Ctrl-Y>20<Esc>", {{MenuAt(0, 950), W(20)}}},
        {"last item scrolls into view", "<Ctrl-PgDn><Ctrl-Y>9999<Esc>", {{MenuAt(0, 950 + 2 * 21), W(9999)}}},
        {"duplicate letter, cursor on the later", "D<Esc><Idle><Esc>M<Esc>", {{MenuAt(0, 925), "D"}, {MenuAt(0, 936), "M"}}},
        {"duplicate sequence, cursor on the later", "<Tab><Tab><Ctrl-Y>2<Esc><Idle><Esc><Ctrl-Y>1<Esc>",
         {{MenuAt(0, 900), B({2, 1})}}},
        {"sequence 0 refused", "<Tab><Tab><Ctrl-Y>0<Enter><Idle><Esc><Ctrl-Y>1<Esc>", {}},
        {"sequence 23 refused", "<Tab><Tab><Ctrl-Y>23<Enter><Idle><Esc><Ctrl-Y>1<Esc>", {}},
    });
    EXPECT_TRUE(Showed("Duplicate call letter"));
    EXPECT_TRUE(Showed("Duplicate sequence"));
    EXPECT_TRUE(Showed("Enter a number from 1 to 22"));

    // Message menu: 15 items; item 16 keeps its level 1000.
    CheckEdits(menu(kMessageMenu), {
        {"last item", "<Ctrl-PgDn><Ctrl-Y>5<Esc>", {{MenuAt(1, 950 + 2 * 14), W(5)}}},
        {"blank letters repeat", "<Down> <Esc><Idle><Esc>W<Esc>", {{MenuAt(1, 925), " W"}},
         [](ConfigRecord& r) { r.menus[kMessageMenu].letter[0] = ' '; }},
    });
    // The item lies past the 15 that the screen shows, so <Ctrl-PgDn> must stop before it.
    EXPECT_EQ(int{Program().config.menus[kMessageMenu].level[15]}, 1000);
    // From the level of the last item three steps back lead to its letter, the 17th of the sysop
    // menu.
    CheckEdits(menu(kSysopMenu), {{"sysop letter", "<Ctrl-PgDn><Shift-Tab><Shift-Tab><Shift-Tab>{<Esc>", {{MenuAt(3, 925 + 16), "{"}}}});
}

TEST_F(Screens, MenuLevelsFromTheProfiles) {
    const auto message_menu = [] { return MenuDefinitionScreen(kMessageMenu); };
    // Four tabs for each of the two items before it, then three from the letter to the level: 11
    // in all.
    const std::string item3_level = Keys("<Tab>", 2 * 4 + 3);
    // No profile exists yet, so F2 has no levels to offer and must say so.
    EXPECT_EQ(Run(message_menu, item3_level + "<F2><Idle><Esc><Esc>"), command::kLeave);
    EXPECT_TRUE(Showed("Must have at least one security profile"));

    ConfigProgram& p = Program();
    ASSERT_EQ(p.profiles.Create("SECLEVEL.TMP"), 0);
    SecLevelRecord sysop = NewSecLevelRecord("SYSOP");
    sysop.menu_level = 1000;
    ASSERT_EQ(p.profiles.WriteRecord(0, NewSecLevelRecord("NEWUSER")), 0);
    ASSERT_EQ(p.profiles.WriteRecord(1, sysop), 0);
    SecLevelRecord longest = NewSecLevelRecord("SUPERVISOR");  // a name of the full 10 characters
    longest.menu_level = 500;
    ASSERT_EQ(p.profiles.WriteRecord(2, longest), 0);
    // Places of the records in the profile file, which have to be listed here as well as written
    // there.
    p.profile_list = {0, 1, 2};

    const std::string before = Bytes();
    EXPECT_EQ(Run(message_menu, item3_level + "<F2><Idle><Esc><Esc>"), command::kLeave);
    EXPECT_TRUE(Showed(" MENU LEVELS "));
    // The levels are right-aligned, so the names line up whatever the number of digits.
    EXPECT_TRUE(Showed("   10 - NEWUSER"));
    EXPECT_TRUE(Showed(" 1000 - SYSOP"));
    EXPECT_TRUE(Showed("  500 - SUPERVISOR"));
    EXPECT_EQ(Bytes(), before);

    EXPECT_EQ(Run(message_menu, "<F2><Tab><F2><Esc>"), command::kLeave);  // not on a level: nothing
    EXPECT_EQ(Bytes(), before);

    // <Down> goes from NEWUSER to SYSOP, whose menu level is 1000.
    EXPECT_EQ(Run(message_menu, item3_level + "<F2><Down><Enter><Esc>"), command::kLeave);
    std::string expected = before;
    // Only the two bytes at 2987 may change, to E8 03.
    expected.replace(MenuAt(1, 950 + 2 * 2), 2, W(1000));
    ExpectBytes(expected, "level from SYSOP");
}

TEST_F(Screens, ReadOnlyProtectsEveryField) {
    // Set after SetUp, which creates the program with its options, and before any screen is
    // opened, so that every field is protected from the start.
    Program().options.read_only = true;
    const std::vector<std::pair<std::string, Screen>> screens = {
        {"general 1", GeneralDefinitionPart1},
        {"general 2", GeneralDefinitionPart2},
        {"general 3", GeneralDefinitionPart3},
        {"security", SecurityDefinitionScreen},
        {"modem 1", ModemDefinitionPart1},
        {"modem 2", ModemDefinitionPart2},
        {"protocols", ExternalProtocolScreen},
        {"main menu", [] { return MenuDefinitionScreen(kMainMenu); }},
        {"message menu", [] { return MenuDefinitionScreen(kMessageMenu); }},
        {"file menu", [] { return MenuDefinitionScreen(kFileMenu); }},
        {"sysop menu", [] { return MenuDefinitionScreen(kSysopMenu); }},
    };
    // Every key that edits or moves, on every row.
    std::string keys;
    // 25 rounds are more than the 22 items of the longest menu, so every row is reached. ESC is
    // left out because it would leave the screen early.
    for (int row = 0; row < 25; ++row) keys += "Y 9-B<Ctrl-Y>x<BS><Del><Enter><Tab><Down>";
    const std::string before = Bytes();
    for (const auto& [name, screen] : screens) {
        // Moving between screens must still work in read-only mode, so <PgDn> has to give its
        // usual command.
        EXPECT_EQ(Run(screen, keys + "<PgDn>"), command::kNextScreen) << name;
        EXPECT_EQ(Bytes(), before) << name;
    }
    for (const char* command_keys : {"<F3><Idle><Esc><PgUp>", "<F5><Idle><Esc><PgUp>"}) {
        EXPECT_EQ(Run(ModemDefinitionPart1, command_keys), command::kPreviousScreen) << command_keys;
        EXPECT_TRUE(Showed("This is not allowed in READ ONLY MODE")) << command_keys;
    }
    EXPECT_EQ(Run(GeneralDefinitionPart1, "<F2><Idle><Esc><PgUp>"), command::kPreviousScreen);
    EXPECT_TRUE(Showed("This is not allowed in READ ONLY MODE"));
    // Three tabs lead to the level field, the one where F2 would otherwise offer the profiles.
    EXPECT_EQ(Run([] { return MenuDefinitionScreen(kMainMenu); }, "<Tab><Tab><Tab><F2><Idle><Esc><PgUp>"),
              command::kPreviousScreen);
    EXPECT_TRUE(Showed("This is not allowed in READ ONLY MODE"));
    EXPECT_EQ(Bytes(), before);
}

TEST_F(Screens, EndingCommands) {
    struct Case {
        std::string what;
        Screen screen;
        std::string keys;
        int left;
    };
    // The protocol case shows that the duplicate check guards <PgUp> as well as ESC: the first
    // <PgUp> only raises the message, and the second leaves once D has replaced the first B. The
    // right mouse button leaves like ESC.
    const std::vector<Case> cases = {
        {"general 1 PgDn", GeneralDefinitionPart1, "<PgDn>", command::kNextScreen},
        {"general 2 PgUp", GeneralDefinitionPart2, "<PgUp>", command::kPreviousScreen},
        {"general 3 right button", GeneralDefinitionPart3, "<Mouse-Right 1,1>", command::kLeave},
        {"modem 2 PgDn", ModemDefinitionPart2, "<PgDn>", command::kNextScreen},
        {"protocols PgUp after a check", ExternalProtocolScreen, "B<Down>B<PgUp><Esc>D<PgUp>", command::kPreviousScreen},
        {"file menu PgDn", [] { return MenuDefinitionScreen(kFileMenu); }, "<PgDn>", command::kNextScreen},
    };
    // The fixture does not turn the mouse on, and the case with the right button needs it.
    kbd::EnableMouse(true);
    for (const Case& c : cases) EXPECT_EQ(Run(c.screen, c.keys), c.left) << c.what;
}

TEST_F(Screens, TitlesAndPrompts) {
    // <Idle> takes the picture before ESC; the result of the run does not matter here.
    Run(GeneralDefinitionPart1, "<Idle><Esc>");
    EXPECT_TRUE(Showed("General Definition - Part 1"));
    EXPECT_TRUE(Showed("       1. What is the sysop's first name"));
    // The spaces are part of the check: they fix the column of the number and that of the value.
    EXPECT_TRUE(Showed(std::string(6, ' ') + "15. Network type" + std::string(27, ' ') + ": Single line"));
    EXPECT_TRUE(Showed("[F1] Help - [ESC] Exit"));
    Run(ModemDefinitionPart2, "<Idle><Esc>");
    EXPECT_TRUE(Showed("[F1] Help - [F3] Load .MDM File - [F5] Save .MDM File - [ESC] Exit"));
    // The speed is padded to five characters, the width of 38400.
    EXPECT_TRUE(Showed("2. Verbal code for   300 baud"));
    Run(GeneralDefinitionPart3, "<Idle><Esc>");
    // The format fields show a sample date and time written in the chosen format.
    EXPECT_TRUE(Showed("11/17/67 (MM/DD/YY)"));
    EXPECT_TRUE(Showed("03:30pm"));
    Run([] { return MenuDefinitionScreen(kFileMenu); }, "<Idle><Esc>");
    EXPECT_TRUE(Showed("File Menu Definition"));
    EXPECT_TRUE(Showed("       Activity         Ltr             Description              Seq Lev"));
    EXPECT_TRUE(Showed("Call main menu"));
}

}  // namespace
}  // namespace ormb::config
