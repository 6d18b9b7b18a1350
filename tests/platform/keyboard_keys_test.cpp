/*
 * Checks the ways a key reaches a program: by name, from a key script, from the stuffed-key
 * buffer, and as bytes from a terminal. They all end in BIOS key codes, with the scan code in the
 * high byte and the character in the low one. The script and name parsers are tested directly, the
 * keyboard calls through a script that replaces the terminal, and the decoder by feeding it bytes.
 * Script, buffer, mouse and hook are shared state, so the fixture resets them around its tests.
 * Where a wait can end the program, the calls run inside RunProgram and the exit code is checked.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/keyboard/decoder.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/exit_chain.h"
#include "platform/video/video.h"

namespace ormb::kbd {
namespace {

// In 0x1E61 the scan code is 1Eh and the character 61h, "a"; with Ctrl the same key gives 0x1E01.
// Keys without a character, such as F1, have a zero low byte.
TEST(KeyNames, NamesGiveBiosCodes) {
    struct Case {
        const char* name;
        KeyCode key;
    };
    const Case cases[] = {
        {"Esc", 0x011B},      {"Enter", 0x1C0D},     {"Ctrl-Enter", 0x1C0A}, {"Tab", 0x0F09},
        {"Shift-Tab", 0x0F00}, {"BS", 0x0E08},       {"Space", 0x3920},      {"F1", 0x3B00},
        {"F10", 0x4400},      {"F11", 0x8500},       {"F12", 0x8600},        {"Shift-F1", 0x5400},
        {"Ctrl-F5", 0x6200},  {"Alt-F10", 0x7100},   {"Alt-F12", 0x8C00},    {"Up", 0x4800},
        {"PgDn", 0x5100},     {"PgUp", 0x4900},      {"Ctrl-PgUp", 0x8400},  {"Ctrl-PgDn", 0x7600},
        {"Ctrl-Home", 0x7700}, {"Ctrl-Left", 0x7300}, {"Alt-Up", 0x9800},     {"Ins", 0x5200},
        {"Del", 0x5300},      {"Alt-X", 0x2D00},     {"Alt-S", 0x1F00},      {"Alt-C", 0x2E00},
        {"Alt-1", 0x7800},    {"Alt-0", 0x8100},     {"Alt-=", 0x8300},      {"Ctrl-C", 0x2E03},
        {"Ctrl-A", 0x1E01},   {"Ctrl-Z", 0x2C1A},    {"Ctrl-Break", 0x0000}, {"Lt", 0x333C},
        {"a", 0x1E61},        {"A", 0x1E41},         {"1", 0x0231},          {">", 0x343E},
    };
    for (const Case& c : cases) {
        const auto key = KeyByName(c.name);
        ASSERT_TRUE(key.has_value()) << c.name;
        EXPECT_EQ(*key, c.key) << c.name;
    }
    // The F numbers end at 12, and the long one shows that a number too large for an integer is
    // refused too. The others are unknown names, keys that have no code with that modifier, a
    // modifier with no key, and nothing at all.
    for (const char* bad : {"Foo", "F13", "F0", "F99999999999", "Alt-!", "Ctrl-1", "Shift-", ""}) {
        EXPECT_FALSE(KeyByName(bad).has_value()) << bad;
    }
}

TEST(KeyScript, TextNamesMouseAndIdle) {
    std::string error;
    // Line breaks in a script are layout and give no event, so Enter has to be written by name,
    // and a literal "<" as <Lt>. The last two characters are UTF-8 in the script and become code
    // page 437 bytes with scan code zero.
    const auto events = ParseKeyScript("aB<Enter>\n<F1><Mouse-Left 12,13><Idle><Lt>\r\né░", error);
    EXPECT_EQ(error, "");
    using K = ScriptEvent::Kind;
    const std::vector<ScriptEvent> expected = {
        {K::Key, 0x1E61}, {K::Key, 0x3042}, {K::Key, 0x1C0D}, {K::Key, 0x3B00},
        {K::Mouse, keys::kMouseLeft, 12, 13}, {K::Idle}, {K::Key, 0x333C}, {K::Key, 0x0082}, {K::Key, 0x00B0}};
    EXPECT_EQ(events, expected);
}

// Parsing stops at the first error, so the "c" after <Foo> gives no event. Offsets count bytes
// from zero and point at the start of the piece that failed.
TEST(KeyScript, ErrorsKeepTheEventsBeforeThem) {
    struct Case {
        const char* text;
        std::size_t events;
        const char* error;
    };
    const Case cases[] = {{"ab<Foo>c", 2, "unknown key <Foo> at offset 2"},
                          {"x<Esc", 1, "unclosed <Esc at offset 1"},
                          {"<Mouse-Left 1>", 0, "unknown key <Mouse-Left 1> at offset 0"},
                          {"a\xe2\x82\xac", 1, "not a character of the screen at offset 1"},
                          {"a\xc3", 1, "not a character of the screen at offset 1"}};
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(ParseKeyScript(c.text, error).size(), c.events) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// The keyboard's and the screen's state outlive a test, as does the environment, so a dump file
// named by one test would otherwise be written by the next.
class Keyboard : public ::testing::Test {
protected:
    void SetUp() override {
        video::ResetForTests();
        ResetForTests();
    }
    void TearDown() override {
        ResetForTests();
        unsetenv("ORMB_SCREEN_DUMP");
    }
};

// A program started with no terminal and no key script says why it ends at its first wait.
TEST_F(Keyboard, AWaitWithNoKeyboardAtAllSaysWhyTheProgramEnds) {
    ::testing::internal::CaptureStderr();
    const int code = rt::RunProgram({"PROG"}, [] { ReadKey(); });
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 255);
    EXPECT_NE(said.find("No terminal and no ORMB_KEYS keys to read"), std::string::npos) << said;
}

// A key script that cannot be used is said at exit, after the screen's restore, which a
// full-screen program installed at first use; the keyboard goes on without it.
TEST_F(Keyboard, AKeyScriptThatCannotBeReadIsSaidOnceTheTerminalHasItsScreenBack) {
    // In this style the child runs the test binary from the start instead of going on from a fork,
    // so it begins with no keyboard state and passes the setenv below itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("ORMB_KEYS", "/nonexistent/keys.txt", 1);
    // std::exit is needed because the message is written during exit handling, which a plain
    // return from RunProgram would not reach.
    EXPECT_EXIT(std::exit(rt::RunProgram({"PROG"},
                                         [] {
                                             // Stands in for the screen's restore. The expected
                                             // text puts this line first, so the script's message
                                             // has to wait until this handler has run.
                                             std::atexit([] { std::fputs("[screen back]\n", stderr); });
                                             EXPECT_FALSE(KeyPressed());
                                         })),
                ::testing::ExitedWithCode(0),
                "^\\[screen back\\]\nORMB_KEYS: cannot read /nonexistent/keys.txt\n$");
    unsetenv("ORMB_KEYS");
}

// Headless, the script is all a program can get: once it has run out a poll finds nothing, no
// key may come any more, and a wait ends the program.
TEST_F(Keyboard, ExhaustedScriptBreaksAWaitAndAPollFindsNothing) {
    UseKeyScript("x<Idle>");
    std::vector<KeyCode> read;
    // Starts as true so that the check at the end fails if the poll is never reached.
    bool poll_after_end = true;
    const int code = rt::RunProgram({"PROG"}, [&] {
        EXPECT_TRUE(KeysMayCome());
        EXPECT_TRUE(KeyPressed());
        read.push_back(ReadKey());
        EXPECT_TRUE(KeysMayCome()) << "the idle poll is still to come";
        // This poll uses up the idle event, the last in the script, and from then on no key can
        // come.
        EXPECT_FALSE(KeyPressed());
        EXPECT_FALSE(KeysMayCome());
        poll_after_end = KeyPressed();
        read.push_back(ReadKey());  // never returns
        // Would show up in the list if ReadKey came back, so the single 0x2D78, "x", proves that
        // it did not.
        read.push_back(0xFFFF);
    });
    EXPECT_EQ(code, 255);
    EXPECT_EQ(read, (std::vector<KeyCode>{0x2D78}));
    EXPECT_FALSE(poll_after_end);
}

TEST_F(Keyboard, CtrlBreakHaltsWhileCheckingIsOnAndReadsAsKeyOtherwise) {
    UseKeyScript("<Ctrl-Break>");
    // With checking on, Ctrl-Break ends the program from inside ReadKey, as 255 shows.
    EXPECT_EQ(rt::RunProgram({"PROG"}, [] { ReadKey(); }), 255);
    SetBreakChecking(false);
    UseKeyScript("<Ctrl-Break>a");
    // Ctrl-Break's code is 0x0000, so a start value of zero would pass even if nothing had been
    // read.
    KeyCode first = 1;
    EXPECT_EQ(rt::RunProgram({"PROG"}, [&] { first = ReadKey(); }), 0);
    EXPECT_EQ(first, keys::kCtrlBreak);
}

TEST_F(Keyboard, StuffedKeysQueueBehindTheBufferAndItHoldsFifteen) {
    UseKeyScript("s");
    // The BIOS buffer is a ring of sixteen places with one kept free, hence fifteen keys; the
    // sixteenth is refused and not put in place of an older one.
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(StuffKey(0x2E03)) << i;
    EXPECT_FALSE(StuffKey(0x2E03));
    KeyCode peeked = 0;
    // A peek leaves the key where it is: fifteen reads still follow.
    EXPECT_TRUE(PeekKey(peeked));
    EXPECT_EQ(peeked, 0x2E03);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(ReadKey(), 0x2E03);
    EXPECT_EQ(ReadKey(), 0x1F73);  // the script's key comes after what was stuffed
    StuffKey(keys::kEnter);
    DiscardKeys();
    EXPECT_FALSE(PeekKey(peeked));
}

// A wait passes over an idle event and runs the hook, then takes the "a" behind it. A poll uses up
// the second idle event as "no key now" without running the hook, so the count stays at 1 and the
// next poll sees "b".
TEST_F(Keyboard, IdleRunsTheHookOnceAndAPollSeesNoKey) {
    int idles = 0;
    SetIdleHook([&] { ++idles; });
    UseKeyScript("<Idle>a<Idle>b");
    EXPECT_EQ(ReadKey(), 0x1E61);
    EXPECT_EQ(idles, 1);
    EXPECT_FALSE(KeyPressed());
    EXPECT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), 0x3062);
    EXPECT_EQ(idles, 1);
}

TEST_F(Keyboard, MouseButtonsArriveOnlyWhileEnabled) {
    UseKeyScript("<Mouse-Right 3,4>a<Mouse-Left 12,13>");
    EXPECT_TRUE(MousePresent());
    // The right button comes first in the script but is dropped while the mouse is off. The left
    // one has not been reached yet, so enabling here is early enough.
    EXPECT_EQ(ReadKey(), 0x1E61);
    EnableMouse(true);
    EXPECT_EQ(ReadKey(), keys::kMouseLeft);
    EXPECT_EQ(MouseX(), 12);
    EXPECT_EQ(MouseY(), 13);
}

// Ins is a toggle and not a held key: the state stays on while "a" is read and goes off only at
// the second Ins.
TEST_F(Keyboard, InsToggleAndModifiersShowInTheShiftState) {
    UseKeyScript("<Ins>a<Ins>");
    ReadKey();
    EXPECT_EQ(ShiftState() & kInsertOn, kInsertOn);
    ReadKey();
    EXPECT_EQ(ShiftState() & kInsertOn, kInsertOn);
    ReadKey();
    EXPECT_EQ(ShiftState() & kInsertOn, 0);
}

TEST_F(Keyboard, EveryWaitWritesTheScreenDump) {
    // The process number in the name keeps test runs at the same time from writing into one file.
    const auto path = std::filesystem::temp_directory_path() / ("keyboard_dump_test_" + std::to_string(::getpid()) + ".txt");
    setenv("ORMB_SCREEN_DUMP", path.c_str(), 1);
    UseKeyScript("ab");
    video::WriteText(1, 1, "first", 0x07);
    ReadKey();
    video::WriteText(1, 1, "second", 0x07);
    ReadKey();
    std::ifstream in(path);
    std::string line;
    std::vector<std::string> rows;
    while (std::getline(in, line)) {
        // A line starting with "#screen" heads each dump, and the line after it is the screen's
        // top row. Both dumps are found in one file, so the second wait adds to it.
        if (line.rfind("#screen", 0) == 0) {
            std::getline(in, line);
            // Six characters are enough to tell the texts apart; "first" is followed by a blank
            // because rows are padded.
            rows.push_back(line.substr(0, 6));
        }
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"first ", "second"}));
    std::filesystem::remove(path);
}

TEST(KeyDecoder, TerminalSequencesBecomeBiosKeys) {
    struct Case {
        const char* bytes;
        std::vector<KeyCode> keys;
    };
    // In the xterm forms the number after the semicolon is the modifier: 2 Shift, 3 Alt, 5 Ctrl,
    // so ESC[5;5~ is Ctrl-PgUp. Unknown sequences and button releases are swallowed whole and do
    // not turn into typed characters. Some literals are split so that a following digit or letter
    // a to f does not join the hex escape.
    const Case cases[] = {
        {"\x1b[A", {keys::kUp}},          {"\x1bOB", {keys::kDown}},         {"\x1b[H", {keys::kHome}},
        {"\x1b[F", {keys::kEnd}},         {"\x1b[1~", {keys::kHome}},        {"\x1b[4~", {keys::kEnd}},
        {"\x1b[2~", {keys::kIns}},        {"\x1b[3~", {keys::kDel}},         {"\x1b[5~", {keys::kPgUp}},
        {"\x1b[6~", {keys::kPgDn}},       {"\x1b[5;5~", {0x8400}},           {"\x1b[6;5~", {0x7600}},
        {"\x1b[1;5C", {0x7400}},          {"\x1b[1;3A", {0x9800}},           {"\x1b[1;5H", {0x7700}},
        {"\x1bOP", {0x3B00}},             {"\x1b[11~", {0x3B00}},            {"\x1b[[A", {0x3B00}},
        {"\x1b[[E", {0x3F00}},            {"\x1b[15;2~", {0x5800}},          {"\x1b[21~", {0x4400}},
        {"\x1b[24~", {0x8600}},           {"\x1b[1;2P", {0x5400}},           {"\x1b[1;5P", {0x5E00}},
        {"\x1b[1;3S", {0x6B00}},          {"\x1b[Z", {keys::kShiftTab}},     {"\x1bx", {0x2D00}},
        {"\x1bS", {0x1F00}},              {"\x1b" "1", {0x7800}},            {"\r", {keys::kEnter}},
        {"\t", {keys::kTab}},             {"\x7f", {keys::kBackspace}},      {"\x08", {keys::kBackspace}},
        {"\x03", {0x2E03}},               {"\x01", {0x1E01}},                {"\x1c", {keys::kCtrlBreak}},
        {"\n", {0x240A}},                 {"a?", {0x1E61, 0x353F}},          {"\xc3\xa9", {0x0082}},
        {"\xe2\x96\x91", {0x00B0}},       {"\x1b[<0;1;1m", {}},              {"\x1b[99~", {}},
        {"\x1b[<2;5;6M", {keys::kMouseRight}},
        // the keypad in application mode types its digits and signs
        {"\x1bOp" "\x1bOy", {0x0B30, 0x0A39}}, {"\x1bOk" "\x1bOn", {0x0D2B, 0x342E}},
        // Alt with Enter, Tab and Backspace, the escape first
        {"\x1b\r", {0x1C00}},           {"\x1b\t", {0xA500}},            {"\x1b\x7f", {0x0E00}},
        // rxvt's Ctrl and Shift forms
        {"\x1bOa" "\x1bOd", {0x8D00, 0x7300}}, {"\x1b[5^" "\x1b[6^", {0x8400, 0x7600}},
        {"\x1b[7^", {0x7700}},              {"\x1b[23$", {0x8700}},
        // the older mouse report: a press is a button, a release and a wheel turn are nothing
        {"\x1b[M\"!!", {keys::kMouseRight}}, {"\x1b[M#!!" "a", {0x1E61}}, {"\x1b[M`!!", {}},
        // a byte that no UTF-8 character continues keeps the keys after it
        {"X\xe9" "abc", {0x2D58, 0x1E61, 0x3062, 0x2E63}}, {"\xc3" "a", {0x1E61}},
        {"\xe2\x96" "a", {0x1E61}},     {"\x80" "a", {0x1E61}},
    };
    for (const Case& c : cases) {
        // A new decoder for each case, so bytes held back by one cannot change the next.
        KeyDecoder decoder;
        decoder.Feed(c.bytes);
        std::vector<KeyCode> got;
        for (KeyEvent e; decoder.Next(e);) got.push_back(e.key);
        EXPECT_EQ(got, c.keys) << testing::PrintToString(std::string(c.bytes));
        // Nothing may be left half read, or the keyboard would go on waiting for the rest of a
        // sequence.
        EXPECT_FALSE(decoder.Waiting()) << testing::PrintToString(std::string(c.bytes));
    }
}

// An escape byte may be the Esc key or the start of a sequence, and only time can tell. The
// decoder holds it until more bytes come or Timeout says that none will.
TEST(KeyDecoder, LoneEscapeWaitsAndSplitSequencesJoin) {
    KeyDecoder decoder;
    KeyEvent e;
    decoder.Feed("\x1b");
    EXPECT_TRUE(decoder.Waiting());
    EXPECT_FALSE(decoder.Next(e));
    decoder.Timeout();
    ASSERT_TRUE(decoder.Next(e));
    EXPECT_EQ(e.key, keys::kEsc);

    decoder.Feed("\x1b[1;");
    EXPECT_FALSE(decoder.Next(e));
    decoder.Feed("5D");
    ASSERT_TRUE(decoder.Next(e));
    EXPECT_EQ(e.key, keys::kCtrlLeft);
    // The modifier is also given apart from the key code, taken from the 5 in the sequence.
    EXPECT_EQ(e.shift, kCtrl);

    decoder.Feed("\x1b[");  // cut short: Esc, then the bracket as typed
    decoder.Timeout();
    std::vector<KeyCode> got;
    while (decoder.Next(e)) got.push_back(e.key);
    EXPECT_EQ(got, (std::vector<KeyCode>{keys::kEsc, 0x1A5B}));

    decoder.Feed("\x1b[<0;12;13M");
    ASSERT_TRUE(decoder.Next(e));
    EXPECT_EQ(e, (KeyEvent{keys::kMouseLeft, 0, 12, 13}));
    // This report sends numbers as characters, each 32 above its value: the blank is button 0, the
    // comma (44) column 12 and the minus (45) row 13. The result equals that of the newer report
    // above.
    decoder.Feed("\x1b[M ,");  // the older report, its row still to come
    EXPECT_FALSE(decoder.Next(e));
    decoder.Feed("-");
    ASSERT_TRUE(decoder.Next(e));
    EXPECT_EQ(e, (KeyEvent{keys::kMouseLeft, 0, 12, 13}));

    // a sequence that never ends does not hold the keys back
    decoder.Feed("\x1b[" + std::string(40, '1'));
    EXPECT_FALSE(decoder.Waiting());
    got.clear();
    while (decoder.Next(e)) got.push_back(e.key);
    ASSERT_EQ(got.size(), 42u);
    EXPECT_EQ(got[0], keys::kEsc);
    EXPECT_EQ(got[41], 0x0231);
}

}  // namespace
}  // namespace ormb::kbd
