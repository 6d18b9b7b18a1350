/*
 * Checks the port object's reads, writes, flow control and modem queries on a virtual machine,
 * with COM1 wired either to a loop plug or to a virtual modem. Most tests walk a table of cases: a
 * case opens a fresh port, fills the input ring, makes the call and compares the result with the
 * expected text, status and leftovers. Under the loop plug input is made by transmitting, so what
 * a test sends is what it later reads. SerialStatus is shared by the port calls, so tests compare
 * it before they drain the ring or call the port again. The modem tests keep one port open for a
 * whole conversation, and the order of their commands matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorlib/tick_timer.h"
#include "platform/pc/modem_line.h"
#include "tests/serial/serial_fixture.h"

namespace ormb::serial {
namespace {

using pc::UartType;

// The cast to an unsigned byte keeps characters such as 80h from becoming a negative index where
// char is signed.
DelimiterSet Set(std::string_view chars) {
    DelimiterSet set;
    for (char c : chars) set[static_cast<std::uint8_t>(c)] = true;
    return set;
}

// Options: lines raised, and reads that take what is there or wait for a whole string.
constexpr std::uint16_t kPartial = OptionRaiseLines | OptionReadPartial;
// Without OptionReadPartial a read that cannot be completed takes nothing: "ABC" waiting for a CR
// gives status 12922 and "ABC" stays in the ring.
constexpr std::uint16_t kWhole = OptionRaiseLines;

class PortObject : public SerialTest {
protected:
    // Boots a new machine each time, so no case inherits registers or ring contents from the one
    // before. The port runs at 9600 8N1 with a 512-byte output ring. A refused open is recorded as
    // a failure, and the empty pointer is still returned.
    std::unique_ptr<ComPort> Open(std::uint16_t options, const std::string& line = "loop",
                                  std::uint16_t input_size = 512) {
        BootOne(UartType::k16550A, line);
        auto com = ComPort::InitComPort(0, 9600, 0, 8, 1, input_size, 512, options);
        EXPECT_TRUE(com) << SerialStatus;
        return com;
    }
    // Puts `text` into the input ring through the plug.
    static void Arrive(ComPort& com, const std::string& text) {
        // Waiting for TransmitReady before each character lets a text longer than the output ring
        // through, such as the 1000 characters of the kilobyte test.
        for (char c : text) {
            ASSERT_TRUE(pc::IdleUntil([&] { return com.TransmitReady(); }));
            com.PutChar(static_cast<std::uint8_t>(c));
        }
        // An empty output ring does not mean that the last character has arrived, because it may
        // still be on the line. A ten-bit character takes about 1 ms at 9600, so 5 ms lets the
        // tail come in.
        ASSERT_TRUE(pc::IdleUntil([&] { return com.OutputCount() == 0; }));
        IdleFor(5);
    }
    // Empties the input ring as it reads, so a test has to check SerialStatus and InputCount
    // before calling it.
    static std::string Rest(ComPort& com) {
        std::string rest;
        while (com.CharReady()) {
            std::uint8_t c;
            com.GetChar(c);
            rest.push_back(static_cast<char>(c));
        }
        return rest;
    }
};

TEST_F(PortObject, StringReads) {
    struct Case {
        const char* name;
        std::uint16_t options;
        std::string waiting;
        std::uint8_t maximum;
        std::string delimiters;
        std::string text;
        std::uint16_t status;
        std::string left;
    };
    // A maximum of 0 means no length limit, so with no delimiters either nothing could end the
    // read and it is refused with 18904. A delimiter is taken from the ring but left out of the
    // text unless OptionKeepDelimiter is set: "ABC\rD" gives "ABC" and leaves "D". A partial read
    // that runs dry, 3 of 10 here, still delivers what it took, with 12924.
    const Case cases[] = {
        {"nothing to stop at", kPartial, "ABC", 0, "", "", 18904, "ABC"},
        {"incomplete", kWhole, "ABC", 0, "\r", "", 12922, "ABC"},
        {"complete", kWhole, "ABC\rD", 0, "\r", "ABC", 0, "D"},
        {"delimiter kept", kWhole | OptionKeepDelimiter, "ABC\rD", 0, "\r", "ABC\r", 0, "D"},
        {"partial ran dry", kPartial, "ABC", 10, "", "ABC", 12924, ""},
        {"maximum", kPartial, "ABCDE", 3, "", "ABC", 0, "DE"},
        {"other case", kPartial | OptionIgnoreCase, "abGcd", 0, "g", "ab", 0, "cd"},
        {"case kept", kPartial, "abGcdg", 0, "g", "abGcd", 0, ""},
        {"no case widening without the option", kWhole, "abG", 0, "g", "", 12922, "abG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto com = Open(c.options);
        Arrive(*com, c.waiting);
        // The old contents show that the read replaces the text even when it fails, since the
        // refused cases expect an empty string.
        std::string text = "old";
        com->ReadString(text, c.maximum, Set(c.delimiters));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(SerialStatus, c.status);
        EXPECT_EQ(Rest(*com), c.left);
    }
}

// With no maximum and no CR among the 256 waiting characters, the read stops at 255 with status
// 12925 and leaves the last one in the ring.
TEST_F(PortObject, StringReadStopsAt255) {
    auto com = Open(kPartial);
    Arrive(*com, std::string(256, 'x'));
    std::string text;
    com->ReadString(text, 0, Set("\r"));
    EXPECT_EQ(SerialStatus, 12925);
    EXPECT_EQ(text, std::string(255, 'x'));
    EXPECT_EQ(com->InputCount(), 1);
}

// The two block reads differ in small ways, and the table pins them side by side so that a change
// to one is not carried over to the other by mistake.
TEST_F(PortObject, BlockReads) {
    enum Kind { kByCharacter, kDirect };
    struct Case {
        const char* name;
        Kind kind;
        std::uint16_t options;
        std::string waiting;
        std::uint16_t maximum;
        std::string delimiters;
        std::uint16_t count;  // 999: left unchanged
        std::string taken;
        std::uint16_t status;
        std::string left;
    };
    const std::uint16_t partial = kPartial, whole = kWhole;
    // On "ABC\rXY" both reads count 3, but the read by character has also stored the CR in the
    // buffer. With the delimiter kept both count it, yet "AB\r" against a maximum of 5 ends with
    // 12920 when direct and 0 when by character. With nothing to stop at, the direct read sets the
    // count to 0 and the other leaves it alone.
    const Case cases[] = {
        {"direct to a delimiter", kDirect, partial, "ABC\rXY", 5, "\r", 3, "ABC", 0, "XY"},
        {"direct to the maximum", kDirect, partial, "ABC\rXY", 5, "", 5, "ABC\rX", 0, "Y"},
        {"direct, delimiter past the maximum", kDirect, partial, "ABXY", 2, "X", 2, "AB", 0, "XY"},
        {"direct, short", kDirect, partial, "AB", 5, "", 2, "AB", 12920, ""},
        {"direct, last waiting is no delimiter", kDirect, partial, "ABC", 5, "\r", 3, "ABC", 12920, ""},
        {"direct, empty", kDirect, partial, "", 5, "", 0, "", 12922, ""},
        {"direct, nothing to stop at", kDirect, partial, "AB", 0, "", 0, "", 18904, "AB"},
        {"direct, incomplete", kDirect, whole, "AB", 5, "", 999, "", 12922, "AB"},
        {"by character to a delimiter", kByCharacter, partial, "ABC\rXY", 5, "\r", 3, "ABC\r", 0, "XY"},
        {"by character, delimiter kept", kByCharacter, partial | OptionKeepDelimiter, "AB\rX", 5, "\r", 3, "AB\r", 0, "X"},
        {"direct, delimiter kept", kDirect, partial | OptionKeepDelimiter, "AB\rX", 5, "\r", 3, "AB\r", 12920, "X"},
        {"by character, short", kByCharacter, partial, "AB", 5, "", 2, "AB", 12920, ""},
        {"by character, empty", kByCharacter, partial, "", 5, "", 0, "", 12922, ""},
        {"by character, incomplete", kByCharacter, whole, "AB", 5, "", 999, "", 12922, "AB"},
        {"by character, nothing to stop at", kByCharacter, partial, "AB", 0, "", 999, "", 18904, "AB"},
        // The whole of a 16-bit maximum counts, not its low byte.
        {"260 with 4 waiting", kByCharacter, whole, "ABCD", 260, "", 999, "", 12922, "ABCD"},
        {"260 with 260 waiting", kByCharacter, whole, std::string(260, 'z'), 260, "", 260, std::string(260, 'z'), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto com = Open(c.options);
        if (!c.waiting.empty()) Arrive(*com, c.waiting);
        // 300 bytes exceed the largest maximum in the table, 260, so the end of the buffer never
        // ends a read here.
        std::vector<std::uint8_t> buffer(300, '.');
        std::uint16_t count = 999;
        if (c.kind == kDirect) {
            com->ReadBlockDirect(buffer, c.maximum, count, Set(c.delimiters));
        } else {
            com->ReadBlock(buffer, c.maximum, count, Set(c.delimiters));
        }
        EXPECT_EQ(SerialStatus, c.status);
        EXPECT_EQ(count, c.count);
        // Compares just the bytes the case names. In the direct case that stops at the CR, this
        // says nothing about the byte after "ABC".
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + c.taken.size()), c.taken);
        EXPECT_EQ(Rest(*com), c.left);
    }
}

// With a maximum of 0 the buffer's size becomes the limit: 5 of the 8 characters are taken and
// "FGH" stays for the next read.
TEST_F(PortObject, ABlockReadWithoutAMaximumStopsAtTheBufferEnd) {
    auto com = Open(kPartial);
    Arrive(*com, "ABCDEFGH");
    std::vector<std::uint8_t> buffer(5);
    std::uint16_t count = 0;
    com->ReadBlock(buffer, 0, count, Set("\r"));
    EXPECT_EQ(count, 5);
    EXPECT_EQ(Rest(*com), "FGH");
}

// The input ring is 2048 bytes because the default 512 could not hold the block. The first read
// finds 1000 of 1024 and takes nothing, so the 24 that follow complete the same block.
TEST_F(PortObject, AReadOfAKilobyteWaitsForTheKilobyte) {
    auto com = Open(kWhole, "loop", 2048);
    std::vector<std::uint8_t> buffer(1024);
    std::uint16_t count = 0;
    Arrive(*com, std::string(1000, 'k'));
    com->ReadBlock(buffer, 1024, count, {});
    EXPECT_EQ(SerialStatus, 12922);
    Arrive(*com, std::string(24, 'k'));
    com->ReadBlock(buffer, 1024, count, {});
    EXPECT_EQ(SerialStatus, 0);
    EXPECT_EQ(count, 1024);
}

TEST_F(PortObject, WritesCheckTheRoom) {
    struct Case {
        std::uint16_t options;
        std::size_t length;
        bool direct;
        std::uint16_t status;
        std::uint16_t queued;
    };
    // The output ring holds 10 bytes and the '*' takes one, so 9 fit and 10 do not. Without the
    // room check the write by character queues 9 and reports 12921, while the direct write queues
    // the same 9 and reports success. An empty block is refused with 18904.
    const Case cases[] = {{kPartial, 10, false, 12921, 0},
                          {kPartial, 9, false, 0, 9},
                          {kPartial | OptionNoRoomCheck, 10, false, 12921, 9},  // queued until full
                          {kPartial, 10, true, 12921, 0},
                          {kPartial | OptionNoRoomCheck, 10, true, 0, 9},  // cut to the room
                          {kPartial, 0, true, 18904, 0},
                          {kPartial, 0, false, 18904, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.options << " " << c.length << " " << c.direct);
        BootOne();
        auto com = ComPort::InitComPort(0, 9600, 0, 8, 1, 64, 10, c.options);
        ASSERT_TRUE(com);
        com->EnableHardwareFlow(10, 10, 0x08);  // CTS low: nothing leaves the ring
        // The plug feeds RTS back to CTS, so lowering our own RTS stops our own output. This has
        // to come before the '*' is queued, or it would leave the ring and free its byte.
        com->SetRts(false);
        com->PutChar('*');
        std::vector<std::uint8_t> data(c.length, 'w');
        // The odd starting value shows that refused writes set the count to 0 and do not leave it
        // untouched.
        std::uint16_t count = 77;
        if (c.direct) {
            com->WriteBlockDirect(data, count);
        } else {
            com->WriteBlock(data, count);
        }
        EXPECT_EQ(SerialStatus, c.status);
        EXPECT_EQ(count, c.queued);
        EXPECT_EQ(com->OutputCount(), 1 + c.queued);
    }
    // The loop's last port is closed by now, so COM1 can be opened again. A string write that does
    // not fit is refused whole, so the '*' alone remains queued. An empty string, unlike an empty
    // block, is no error.
    auto com = ComPort::InitComPort(0, 9600, 0, 8, 1, 64, 10, kPartial);
    ASSERT_TRUE(com);
    com->EnableHardwareFlow(10, 10, 0x08);
    com->SetRts(false);
    com->PutChar('*');
    com->WriteString("0123456789");
    EXPECT_EQ(SerialStatus, 12921);
    EXPECT_EQ(com->OutputCount(), 1);
    com->WriteString("");
    EXPECT_EQ(SerialStatus, 0);
}

TEST_F(PortObject, FlowSetUpRefusals) {
    auto com = Open(kPartial, "loop", 2048);
    struct Case {
        std::uint16_t full, resume, options;
        std::uint16_t status;
    };
    // With no option bits there is no line to use, hence 18904. A level is refused with 18901 when
    // it is below 10, when the full level is above the ring size (2049 against 2048) or when the
    // resume level is above the full level (1801 against 1800).
    const Case cases[] = {{1800, 240, 0, 18904},   {1800, 240, 0x0A, 0},  {2049, 240, 0x0A, 18901},
                          {1800, 1801, 0x0A, 18901}, {1800, 9, 0x0A, 18901}, {9, 9, 0x0A, 18901}};
    for (const Case& c : cases) {
        com->EnableHardwareFlow(c.full, c.resume, c.options);
        EXPECT_EQ(SerialStatus, c.status) << c.full << " " << c.resume << " " << c.options;
    }
#if !ORMB_SERIAL_DOOR
    // XON/XOFF levels follow the same limits, and equal levels are allowed. State 1 means switched
    // on with nothing held, 0 switched off.
    com->EnableXonXoff(9, 5);
    EXPECT_EQ(SerialStatus, 18901);
    com->EnableXonXoff(2049, 100);
    EXPECT_EQ(SerialStatus, 18901);
    com->EnableXonXoff(100, 100);
    EXPECT_EQ(SerialStatus, 0);
    EXPECT_EQ(com->XonXoffState(), 1);
    com->DisableXonXoff();
    EXPECT_EQ(com->XonXoffState(), 0);
#endif
}

TEST_F(PortObject, FlowOptionBitsBuildMasksAndGoLevels) {
    auto com = Open(kPartial);
    struct Case {
        std::uint16_t options;
        std::uint8_t control_mask, control_go, status_mask, status_go;
    };
    // Bits 01h and 02h choose DTR and RTS for input flow, 04h and 08h choose DSR and CTS for
    // output flow, and the upper four bits turn the matching go level to low. For 9Fh, 10h turns
    // DTR and 80h turns CTS, so the control mask 03h goes with level 02h and the status mask 30h
    // with level 20h.
    const Case cases[] = {{0x01, 0x01, 0x01, 0, 0},          {0x02, 0x02, 0x02, 0, 0},
                          {0x04, 0, 0, 0x20, 0x20},          {0x08, 0, 0, 0x10, 0x10},
                          {0x0F | 0x10 | 0x80, 0x03, 0x02, 0x30, 0x20}, {0xFF, 0x03, 0, 0x30, 0}};
    for (const Case& c : cases) {
        com->EnableHardwareFlow(100, 50, c.options);
        const PortRecord& r = *com->Record();
        EXPECT_EQ(r.control_flow_mask, c.control_mask) << c.options;
        EXPECT_EQ(r.control_go_levels, c.control_go) << c.options;
        EXPECT_EQ(r.status_watch_mask, c.status_mask) << c.options;
        EXPECT_EQ(r.status_go_levels, c.status_go) << c.options;
    }
    com->DisableHardwareFlow();
    EXPECT_EQ(com->HardwareFlowState(), 0);
}

TEST_F(PortObject, FlushInputReleasesInputFlow) {
    auto com = Open(kPartial, "loop", 64);
    // DTR drops once 20 characters wait. The plug's output does not depend on DTR here, so the
    // rest of the 30 still arrive. Flushing takes the count below the resume level of 10, which
    // must raise DTR again.
    com->EnableHardwareFlow(20, 10, 0x01);
    Arrive(*com, std::string(30, 'f'));
    ASSERT_TRUE(com->Record()->lines_lowered);
    EXPECT_EQ(pc::inb(0x3FC) & 0x01, 0);
    com->FlushInput();
    EXPECT_EQ(com->InputCount(), 0);
    EXPECT_FALSE(com->Record()->lines_lowered);
    EXPECT_EQ(pc::inb(0x3FC) & 0x01, 0x01);
#if !ORMB_SERIAL_DOOR
    com->DisableHardwareFlow();
    com->EnableXonXoff(20, 10);
    Arrive(*com, std::string(21, 'f'));  // the 21st finds 20 waiting
    EXPECT_EQ(com->XonXoffState(), 4) << "our XOFF came back through the plug";
    com->FlushInput();
    EXPECT_EQ(com->XonXoffState(), 2) << "no longer sent; the XON waits behind our own XOFF";
    EXPECT_EQ(com->OutputCount(), 1);
    // The queued XON cannot pass the hold set by our own returned XOFF, so the hold is lifted by
    // hand. Without this the ring would not empty.
    com->ResumeOutput();
    ASSERT_TRUE(pc::IdleUntil([&] { return com->OutputCount() == 0; }));
    IdleFor(5);
    EXPECT_EQ(com->XonXoffState(), 1) << "the XON came back and released the hold";
#endif
}

TEST_F(PortObject, WidenedDelimiterSets) {
    struct Case {
        std::string in, out;
    };
    // Widening is not limited to letters: partners lie 20h apart, so '[' (5Bh) brings in '{' (7Bh)
    // and '@' (40h) brings in '`' (60h), and also 80h. CR and '1' gain nothing.
    const Case cases[] = {{"g", "Gg"}, {"G", "Gg"}, {"@", std::string("@`\x80")}, {"[", "[{"}, {"\r1", "\r1"}};
    for (const Case& c : cases) {
        DelimiterSet set = Set(c.in);
        AddOtherCaseDelimiters(set);
        EXPECT_EQ(set, Set(c.out)) << c.in;
    }
}

TEST_F(PortObject, TimedCharacterReadsOnTheVirtualClock) {
    auto com = Open(kPartial);
    std::uint8_t c = 0;
    doorlib::EventTimer timer;
    // Used just to measure how long the reads take; the time-out itself is the 20 passed to
    // GetCharTimeout.
    doorlib::NewTimer(timer, 0);
    com->GetCharTimeout(c, 20);
    EXPECT_EQ(c, 0xFF);
    EXPECT_EQ(SerialStatus, 12923);
    EXPECT_GE(doorlib::ElapsedTicks(timer), 20);
    EXPECT_LE(doorlib::ElapsedTicks(timer), 22);
    com->PutChar('q');
    com->GetCharTimeout(c, 20);
    EXPECT_EQ(c, 'q');
    EXPECT_EQ(SerialStatus, 0);
    // The timer has not been restarted, so the 22 ticks cover both reads and leave the second one
    // hardly any time to wait.
    EXPECT_LE(doorlib::ElapsedTicks(timer), 22) << "a character ends the wait at once";
}

// The callback takes no arguments, so the test steers it through this flag. It is cleared again
// after the table.
bool g_abort = false;
bool AbortWhenAsked() { return g_abort; }

TEST_F(PortObject, TimedStringReads) {
    struct Case {
        const char* name;
        std::uint16_t options;
        std::string arrives;
        std::uint8_t maximum;
        std::string delimiters;
        bool abort;
        std::string text;
        std::uint16_t status;
    };
    const std::uint16_t partial = kPartial, whole = kWhole;
    // At the time-out a partial read hands over the "OK" it has, while a whole read returns an
    // empty text. A delimiter or the maximum ends the wait early: "CONNECT 2400" with a maximum of
    // 7 gives "CONNECT".
    const Case cases[] = {
        {"nothing, partial", partial, "", 20, "", false, "", 12923},
        {"nothing, whole", whole, "", 20, "", false, "", 12923},
        {"some, partial", partial, "OK", 20, "", false, "OK", 12923},
        {"some, whole", whole, "OK", 20, "", false, "", 12923},
        {"a whole line", whole, "OK\r\nmore", 0, "\n", false, "OK\r", 0},
        {"the maximum", whole, "CONNECT 2400", 7, "", false, "CONNECT", 0},
        {"abandoned", partial, "", 20, "", true, "", 12926},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto com = Open(c.options);
        g_abort = c.abort;
        // The callback belongs to the port's record, and each case opens a new port, so it is
        // installed again every time.
        com->Record()->abort_func = AbortWhenAsked;
        // Sent without waiting, unlike Arrive, so that the characters come in while the timed read
        // is already running.
        if (!c.arrives.empty()) com->WriteString(c.arrives);
        std::string text = "old";
        doorlib::EventTimer timer;
        doorlib::NewTimer(timer, 0);
        com->GetStringDelim(text, c.maximum, Set(c.delimiters), 20);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(SerialStatus, c.status);
        // A time-out may be reported only after the full 20 ticks. Completed and abandoned reads
        // must return sooner.
        if (c.status == 12923) {
            EXPECT_GE(doorlib::ElapsedTicks(timer), 20);
        } else {
            EXPECT_LT(doorlib::ElapsedTicks(timer), 20);
        }
    }
    g_abort = false;
}

TEST_F(PortObject, DrainOutputWaitsForTheRingToEmpty) {
    auto com = Open(kPartial);
    // 100 characters of ten bits take about 104 ms at 9600, so this drain ends because the ring is
    // empty. In the second half CTS is low, nothing can leave, and the time-out ends it with all 5
    // characters still queued.
    com->WriteString(std::string(100, 'd'));
    com->DrainOutput(36);
    EXPECT_EQ(SerialStatus, 0);
    EXPECT_EQ(com->OutputCount(), 0);
    com->EnableHardwareFlow(100, 50, 0x08);
    com->SetRts(false);
    com->WriteString("stuck");
    com->DrainOutput(5);
    EXPECT_EQ(SerialStatus, 12923);
    EXPECT_EQ(com->OutputCount(), 5);
}

TEST_F(PortObject, ModemStatusQueriesReadAndClear) {
    auto com = Open(kPartial);
    // Both lines go low and the deltas are cleared first, so that what is seen later comes from
    // raising DTR alone. The plug carries DTR to DSR and DCD, and RTS to CTS.
    com->SetModem(false, false);
    com->ClearModemDeltas();
    com->SetDtr(true);
    EXPECT_TRUE(com->CheckDsr());
    EXPECT_TRUE(com->CheckDcd());
    EXPECT_FALSE(com->CheckCts());
    // ModemStatus leaves the deltas in place, as the following ClearModemDeltas still returns 0Ah.
    // That call is what removes them.
    EXPECT_EQ(com->ModemStatus(0xFF) & 0x0F, 0x0A) << "DSR and DCD deltas";
    EXPECT_EQ(com->ClearModemDeltas() & 0x0F, 0x0A);
    EXPECT_EQ(com->ModemStatus(0xFF) & 0x0F, 0x00);
    // 09h is DTR (01h) with OUT2 (08h); raising RTS adds 02h.
    EXPECT_EQ(com->ModemControl(), 0x09);
    com->SetRts(true);
    EXPECT_TRUE(com->CheckCts());
    EXPECT_EQ(com->ModemControl(), 0x0B);
}

// The modem program's conversation with a modem: commands, results, ring, answer, hang-up.
class ModemConversation : public PortObject {
protected:
    void SetUp() override {
        PortObject::SetUp();
        com_ = Open(kPartial, "modem");
        ASSERT_TRUE(com_);
        com_->EnableHardwareFlow(400, 100, 0x0A);
    }
    // The port is closed before the base class tears down, the reverse of the order in SetUp.
    void TearDown() override {
        com_.reset();
        PortObject::TearDown();
    }
    // The cast to a reference throws std::bad_cast if COM1 is not wired to a modem, so a test
    // cannot go on with the wrong line.
    pc::ModemLine& Modem() { return dynamic_cast<pc::ModemLine&>(pc::CurrentMachine().UartAt(0x3F8)->Line()); }
    // What the modem answers to `command` within `ticks`.
    std::string Command(const std::string& command, std::uint16_t ticks = 18) {
        com_->WriteString(command + "\r");
        return Collect(ticks);
    }
    // What arrives until `ticks` pass without anything.
    std::string Collect(std::uint16_t ticks) {
        // Relies on the port being open for partial reads: text cut off by the time-out is still
        // returned and the loop goes on. An empty part means that a whole interval passed in
        // silence.
        std::string all, part;
        do {
            com_->GetStringDelim(part, 255, {}, ticks);
            all += part;
        } while (!part.empty());
        return all;
    }
    std::unique_ptr<ComPort> com_;
};

TEST_F(ModemConversation, CommandsAndResultCodes) {
    struct Case {
        std::string command, answer;
    };
    // The cases run in order on one modem and build on each other. At first the answer starts with
    // the echoed command, until ATE0 stops the echo. ATV0 turns results into digits, and ATV1Q1
    // silences them until Q0. ATS7=50&W stores 50, so after S7=9 the ATZ brings 50 back.
    const Case cases[] = {
        {"AT", "AT\r\r\nOK\r\n"},
        {"ATE0", "ATE0\r\r\nOK\r\n"},
        {"AT", "\r\nOK\r\n"},
        {"AT S7=30", "\r\nOK\r\n"},
        {"ATS7?", "\r\n030\r\n\r\nOK\r\n"},
        {"ATV0", "0\r"},
        {"ATX", "4\r"},
        {"ATV1Q1", ""},
        {"ATQ0I", "\r\nORMB VIRTUAL MODEM\r\n\r\nOK\r\n"},
        {"ATS7=50&W", "\r\nOK\r\n"},
        {"ATS7=9", "\r\nOK\r\n"},
        {"ATZ", "\r\nOK\r\n"},
        {"ATS7?", "\r\n050\r\n\r\nOK\r\n"},
        {"ATO", "\r\nNO CARRIER\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Command(c.command), c.answer) << c.command;
    std::string listing = Command("AT&V");
    EXPECT_NE(listing.find("ACTIVE PROFILE:"), std::string::npos);
    EXPECT_NE(listing.find("S07:050"), std::string::npos);
}

TEST_F(ModemConversation, RingAnswerAndHangUp) {
    Command("ATE0");
    Modem().Ring();
    std::string ring;
    // The result is framed as CR LF, text, CR LF, and the LF is dropped as delimiter. The first
    // read therefore gives a bare CR and the second "RING\r". The same pair of reads fetches NO
    // CARRIER below.
    com_->GetStringDelim(ring, 255, Set("\n"), 10);
    com_->GetStringDelim(ring, 255, Set("\n"), 10);
    EXPECT_EQ(ring, "RING\r");
    int edges = 0;
    for (int i = 0; i < 900; ++i) {  // nine seconds: two rings' trailing edges
        IdleFor(10);
        edges += com_->CheckRingEdge();
    }
    EXPECT_EQ(edges, 2) << "one trailing edge per ring";
    EXPECT_FALSE(com_->CheckDcd());
    // Discards the RING texts that came in while the edges were counted, or they would precede the
    // CONNECT answer.
    com_->FlushInput();
    EXPECT_EQ(Command("ATA", 60), "\r\nCONNECT 9600\r\n");
    EXPECT_TRUE(com_->CheckDcd());
    Modem().RemoteSend("hello");
    std::string text;
    com_->GetStringDelim(text, 5, {}, 18);
    EXPECT_EQ(text, "hello");
    com_->WriteString("data");
    // Drains the ring, then waits 10 ms more for characters still on the line before looking at
    // the far end.
    com_->DrainOutput(18);
    IdleFor(10);
    EXPECT_EQ(Modem().TakeRemoteReceived(), "data");
    com_->SetDtr(false);
    doorlib::WaitTicks(3);  // the clock leaps; the result still comes in character by character
    com_->GetStringDelim(text, 255, Set("\n"), 18);
    com_->GetStringDelim(text, 255, Set("\n"), 18);
    EXPECT_EQ(text, "NO CARRIER\r");
    EXPECT_FALSE(com_->CheckDcd());
}

TEST_F(ModemConversation, AnsweringSilencesTheBell) {
    struct Case {
        const char* when;
        std::uint64_t after_ms;  // from the first ring
    };
    for (const Case& c : {Case{"during a ring", 1000}, Case{"just before the next ring", 5000}}) {
        SCOPED_TRACE(c.when);
        Command("ATE0");
        Modem().Ring();
        IdleFor(c.after_ms);
        // Drops any RING text already received, so that one found after ATA was really sent during
        // the answer.
        com_->FlushInput();
        // Written directly, because Command would wait for the whole answer and the bell has to be
        // checked 50 ms after ATA.
        com_->WriteString("ATA\r");
        IdleFor(50);
        EXPECT_FALSE(Modem().Inputs().ri) << "the bell stops once the modem is off hook";
        EXPECT_EQ(Collect(60), "\r\nCONNECT 9600\r\n") << "no RING while the modem answers";
        // Hangs up and reads away what the modem says about it, so the next case can ring a modem
        // that is on hook.
        Modem().RemoteHangUp();
        Collect(5);
    }
}

TEST_F(ModemConversation, EscapeToCommandModeAndBack) {
    // S0=1 makes the modem answer by itself at the first ring, so no ATA is sent.
    Command("ATE0S0=1");
    Modem().Ring();
    std::string text;
    // RING and blank lines come before CONNECT, so lines are gathered until it shows up. Ten reads
    // bound the loop if it never does.
    for (int i = 0; i < 10 && text.find("CONNECT") == std::string::npos; ++i) {
        std::string part;
        com_->GetStringDelim(part, 255, Set("\n"), 91);
        text += part;
    }
    EXPECT_NE(text.find("CONNECT 9600"), std::string::npos) << text;
    // The escape counts only with silence around it: 20 ticks pass before the plus signs, and no
    // CR follows them. The carrier survives the escape, so ATO reconnects, where the command
    // table's ATO without a call gives NO CARRIER.
    doorlib::WaitTicks(20);
    com_->WriteString("+++");
    EXPECT_EQ(Collect(40), "\r\nOK\r\n");
    EXPECT_TRUE(Modem().Carrier());
    EXPECT_FALSE(Modem().Online());
    EXPECT_EQ(Command("ATO"), "\r\nCONNECT 9600\r\n");
    EXPECT_TRUE(Modem().Online());
}

}  // namespace
}  // namespace ormb::serial
