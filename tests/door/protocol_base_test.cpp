/*
 * Exercises the shared half of the file transfer protocols against an emulated PC: a DOS drive
 * under a host directory, a serial port and a virtual clock. The fixture opens a port, hooks its
 * error and abort procedures, and builds a scripted protocol whose protected fields the tests set
 * directly before calling one operation. Results come back by three routes: the return value, the
 * global SerialStatus, and the codes collected in g_reported. These globals and TimeZoneHours
 * outlive a single test, so set-up or the test itself puts them into a known state first. Within a
 * test, several tables run in sequence on one protocol object, where a case can start from the
 * position or file its predecessor left.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "door/protocol_base.h"
#include "doorlib/crc32.h"
#include "doorlib/utilities.h"
#include "platform/clock/clock.h"
#include "platform/clock/dates.h"
#include "platform/dos/dos.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/heap.h"
#include "tests/door/port_reports.h"
#include "tests/platform/dos_fixture.h"
#include "tests/serial/serial_fixture.h"

namespace ormb::door {
namespace {

using serial::ComPort;
using serial::SerialStatus;

using testing::AbortWhenAsked;
using testing::g_abort;
using testing::g_reported;
using testing::KeepReport;

// A protocol whose steps follow a script; it opens its fields to the tests.
class TestProtocol : public TransferProtocol {
public:
    using TransferProtocol::TransferProtocol;
    using TransferProtocol::BlockOverhead;
    using TransferProtocol::BlockSize;
    using TransferProtocol::BytesTransferred;
    using TransferProtocol::CharsPerSecond;
    using TransferProtocol::ExistingFileMode;
    using TransferProtocol::FileOpen;
    using TransferProtocol::FilePosition;
    using TransferProtocol::FileSize;
    using TransferProtocol::FileTime;
    using TransferProtocol::FindFirstPending;
    using TransferProtocol::LogNesting;
    using TransferProtocol::PathName;
    using TransferProtocol::ProtocolOptions;
    using TransferProtocol::ReplyTicks;
    using TransferProtocol::TotalBytes;
    using TransferProtocol::TransmitMark;
    using TransferProtocol::TuningFlag;
    using TransferProtocol::TuningShortTicks;
    using TransferProtocol::TuningTicks;
    using TransferProtocol::TuningTries;
    using TransferProtocol::TurnaroundMs;

    // Both directions draw on the same script, so a test can run Transmit or Receive over one list
    // of steps and compare how they treat it.
    std::uint8_t TransmitStep() override { return Next(); }
    std::uint8_t ReceiveStep() override { return Next(); }
    // FileCheckValue gets its sum through this slot, which is why the CRC test hands it the
    // protocol. The running value is kept in the inherited CheckValue.
    void UpdateCheckValue(std::uint8_t byte) override { doorlib::UpdateCrc32Byte(byte, CheckValue); }
    void SendCancel() override { ++cancels; }

    // Answers handed out in order, one for each step call. Set them before Transmit or Receive.
    std::vector<std::uint8_t> steps;
    // Counts scripted answers used, not calls: it stops growing once the script is exhausted.
    std::size_t taken = 0;
    int cancels = 0;

private:
    // An exhausted script answers done, so a short or empty script still ends the step loop
    // instead of running on forever.
    std::uint8_t Next() { return taken < steps.size() ? steps[taken++] : kStepDone; }
};

// The base itself, as a protocol that fills no slot would be.
class BareProtocol : public TransferProtocol {
public:
    using TransferProtocol::TransferProtocol;
};

// Gives each test a fresh drive, one port at 2400 bps with 512-byte buffers, and a protocol using
// it. The protocol is built on a bare pointer to the port, so the port must be created first and
// destroyed last. The helpers hide the two opposite return conventions: ReadAt's flag means last
// block, WriteAt's result means failure.
class ProtocolBase : public dos::testing::DosDriveOn<serial::SerialTest> {
protected:
    void SetUp() override {
        DosDriveOn::SetUp();
        InitProtocolUnit();
        TimeZoneHours = 0;
        // The list is a process-wide global, so codes from an earlier test would otherwise break
        // the exact comparisons below.
        g_reported.clear();
        g_abort = false;
        BootOne();
        port_ = ComPort::InitComPort(0, 2400, 0, 8, 1, 512, 512, serial::OptionRaiseLines);
        ASSERT_TRUE(port_);
        // The hooks are installed before the protocol exists, so whatever the tests provoke
        // through it is recorded.
        port_->Record()->error_proc = KeepReport;
        port_->Record()->abort_func = AbortWhenAsked;
        protocol_ = std::make_unique<TestProtocol>(port_.get(), 0x0040);
    }
    void TearDown() override {
        // The protocol goes first because it still points at the port.
        protocol_.reset();
        port_.reset();
        DosDriveOn::TearDown();
    }
    bool Exists(const std::string& relative) { return std::filesystem::exists(root_ / relative); }
    // Bytes 0, 1, 2 ... 250, 0, 1 ...: every offset tells where it came from.
    static std::string Pattern(std::size_t size) {
        std::string text(size, '\0');
        // 251 is below 256 and shares no factor with the block sizes, so data shifted by a whole
        // block looks different: offset 1024 holds 1024 % 251 = 20, not 0. With a period of 256 it
        // would hold 0 again and a misplaced block would pass unnoticed.
        for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i % 251);
        return text;
    }
    // Reads the block at `position` of `len` bytes; what came and whether it was the last.
    std::pair<std::string, bool> ReadAt(std::int32_t position, std::uint16_t len) {
        // The 0xEE filling makes bytes that the read counted but did not write stand out.
        std::vector<std::uint8_t> block(len, 0xEE);
        protocol_->FilePosition = position;
        // The length is passed by reference and may shrink, so the call must finish before the
        // text is cut to it. Asking for 128 bytes at 19900 of a 20000-byte file gives 100 bytes.
        const bool last = protocol_->ReadSendBlock(block.data(), len);
        return {std::string(block.begin(), block.begin() + len), last};
    }
    // Opens C:\\OUT\\BIG.DAT holding `content` to be sent.
    bool OpenToSend(const std::string& content) {
        MakeFile("OUT/BIG.DAT", content);
        protocol_->PathName = "C:\\OUT\\BIG.DAT";
        // Failure shows only in FileOpen and SerialStatus, so the helper answers with FileOpen.
        protocol_->OpenSendFile();
        return protocol_->FileOpen;
    }
    // True means the write failed, as WriteReceiveBlock reports it; callers therefore expect
    // false. The length is narrowed to 16 bits, so `data` must stay below 65536 bytes.
    bool WriteAt(std::int32_t position, std::string_view data) {
        protocol_->FilePosition = position;
        return protocol_->WriteReceiveBlock(reinterpret_cast<const std::uint8_t*>(data.data()),
                                            static_cast<std::uint16_t>(data.size()));
    }

    std::unique_ptr<ComPort> port_;
    std::unique_ptr<TestProtocol> protocol_;
};

// The speed estimate counts ten bits to a character: 2400 bps gives 240 characters a second and
// 19200 gives 1920. Setting options masks out bit 0x1000, turning 0xFFFF into 0xEFFF, while
// SetProtocolDefaults replaces the whole word.
TEST_F(ProtocolBase, StartsWithTheDefaults) {
    TestProtocol& p = *protocol_;
    EXPECT_EQ(p.GetBlockSize(), 128);
    EXPECT_EQ(p.ProtocolOptions, 0x0040) << "the options given";
    EXPECT_EQ(p.ReplyTicks, 1092);
    EXPECT_EQ(p.TuningTicks, 182);
    EXPECT_EQ(p.TuningTries, 10);
    EXPECT_EQ(p.TuningShortTicks, 91);
    EXPECT_EQ(p.TuningFlag, 1);
    EXPECT_EQ(p.CharsPerSecond, 240);
    EXPECT_EQ(p.ExistingFileMode, 0);
    EXPECT_FALSE(p.FileOpen);
    EXPECT_EQ(p.GetFileSize(), 0);
    EXPECT_EQ(p.GetStartPosition(), 0);
    p.SetProtocolOptions(0xFFFF);
    EXPECT_EQ(p.ProtocolOptions, 0xEFFF) << "the driver's bit stays out";
    p.SetLineSpeed(19200);
    EXPECT_EQ(p.CharsPerSecond, 1920);
    p.SetProtocolDefaults();
    EXPECT_EQ(p.ProtocolOptions, 0x0077);
}

// The user procedure must run once for each waiting answer and not for a go-on answer, so the
// five-step script with three waits expects 3. SerialStatus and reduce_codes start at wrong values
// to prove that preparation resets them.
TEST_F(ProtocolBase, TransmitAndReceiveRunTheStepsToTheEnd) {
    struct Case {
        const char* name;
        bool receive;
        std::vector<std::uint8_t> steps;
        int waits;
    };
    const Case cases[] = {
        {"send at once", false, {}, 0},
        {"send with waits", false, {kStepGoOn, kStepWaiting, kStepGoOn, kStepWaiting, kStepWaiting}, 3},
        {"receive with waits", true, {kStepWaiting, kStepGoOn, kStepWaiting}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestProtocol p(port_.get(), 0);
        p.steps = c.steps;
        p.steps.push_back(kStepDone);
        // A loop that ran past the done answer would take this step as well and raise `taken` by
        // one.
        p.steps.push_back(kStepGoOn);  // never reached
        int waits = 0;
        p.SetUserProc([&](TransferProtocol&) { ++waits; });
        port_->Record()->reduce_codes = false;
        SerialStatus = 123;
        if (c.receive) {
            p.Receive();
            // Asking uses the answer up: the first call after Receive says true, the next one
            // false.
            EXPECT_TRUE(p.FirstReceiveCall());
            EXPECT_FALSE(p.FirstReceiveCall());
        } else {
            p.Transmit();
            EXPECT_EQ(p.TransmitMark, 1);
            EXPECT_TRUE(p.FindFirstPending);
        }
        EXPECT_EQ(waits, c.waits);
        EXPECT_EQ(p.taken, c.steps.size() + 1) << "every step up to the one that answered done";
        EXPECT_EQ(SerialStatus, 0);
        EXPECT_TRUE(port_->Record()->reduce_codes);
    }
}

// Transmit prepares first and then looks at SerialStatus before its first step. The script holds
// one go-on answer, so a loop that stepped before checking would leave `taken` at 1.
TEST_F(ProtocolBase, AStatusSetWhilePreparingRunsNoStep) {
    struct Preset : TestProtocol {
        using TestProtocol::TestProtocol;
        void PrepareTransmit() override {
            TestProtocol::PrepareTransmit();
            SerialStatus = 2923;
        }
    } p(port_.get(), 0);
    p.steps = {kStepGoOn};
    p.Transmit();
    EXPECT_EQ(p.taken, 0u);
}

// The check value and cancel slots have no usable default and end the program with exit code 211;
// RunProgram catches that end and returns the code. The step slots answer done instead, so running
// such a protocol simply finishes.
TEST_F(ProtocolBase, SlotsNoProtocolFilledEndTheProgram) {
    BareProtocol bare(port_.get(), 0);
    EXPECT_EQ(rt::RunProgram({"VARNOK"}, [&] { bare.UpdateCheckValue(0); }), 211);
    EXPECT_EQ(rt::RunProgram({"VARNOK"}, [&] { bare.Cancel(); }), 211);
    EXPECT_EQ(bare.TransmitStep(), kStepDone);
    EXPECT_EQ(bare.ReceiveStep(), kStepDone);
}

// The expected values follow from whole-number divisions: an efficiency in percent, a reduced
// speed, then the seconds. For 240 cps, block 128 and overhead 8: 12800 / 136 = 94 percent, 240 x
// 94 / 100 = 225, and 100000 / 225 = 444. A turnaround of 100 ms at 240 cps adds 24 characters to
// the block: 102400 / 1056 = 96 percent, 230 cps, 434 seconds. A zero speed or block size gives 0
// rather than a division by zero.
TEST_F(ProtocolBase, TimeEstimates) {
    struct Case {
        std::uint16_t cps, block, overhead, turnaround;
        std::int32_t bytes, seconds;
    };
    // In the last case the wrapped product 21248 / 1000 adds 21 characters: 12800 / 149 = 85
    // percent, 816 cps, 96000 / 816 = 117. Computing the product in 32 bits would add 480
    // characters and change the result.
    const Case cases[] = {
        {240, 128, 0, 0, 1000, 4},       {240, 128, 0, 0, 0, 0},         {240, 128, 8, 0, 100000, 444},
        {240, 1024, 8, 100, 100000, 434}, {0, 128, 0, 0, 1000, 0},        {240, 0, 0, 0, 1000, 0},
        {960, 128, 0, 500, 96000, 117},  // 960 x 500 keeps its low 16 bits: 21248
    };
    for (const Case& c : cases) {
        TestProtocol& p = *protocol_;
        p.CharsPerSecond = c.cps;
        p.BlockSize = c.block;
        p.BlockOverhead = c.overhead;
        p.TurnaroundMs = c.turnaround;
        EXPECT_EQ(p.EstimateTime(c.bytes), c.seconds) << c.cps << " " << c.block << " " << c.overhead << " "
                                                      << c.turnaround << " " << c.bytes;
    }
}

// Waiting bytes are subtracted once they amount to a block, here the default 128, so 100 waiting
// change nothing. Overhead inside the queue is not file data: 300 waiting hold two whole blocks,
// with overhead 5 that is 10 bytes, so 290 come off 5000 and 4710 remain. The result stops at 0
// when more waits than was transferred.
TEST_F(ProtocolBase, BytesSentLeaveOutWhatWaitsInThePort) {
    struct Case {
        std::uint16_t waiting, overhead;
        std::int32_t transferred, sent;
    };
    const Case cases[] = {{100, 0, 5000, 5000}, {300, 0, 5000, 4700}, {300, 5, 5000, 4710}, {300, 0, 200, 0}};
    for (const Case& c : cases) {
        port_->EnableHardwareFlow(10, 10, 0x08);
        port_->SetRts(false);  // CTS low: the queue stays
        // Drops what the previous case left queued; the count asserted below must come from this
        // case alone.
        port_->FlushOutput();
        for (std::uint16_t i = 0; i < c.waiting; ++i) port_->PutChar('x');
        ASSERT_EQ(port_->OutputCount(), c.waiting);
        protocol_->BlockOverhead = c.overhead;
        protocol_->BytesTransferred = c.transferred;
        EXPECT_EQ(protocol_->GetBytesSent(), c.sent) << c.waiting << " " << c.overhead << " " << c.transferred;
    }
}

// Whatever drive or directory the sender puts before the name is cut off, with backslash, slash
// and colon all ending the prefix. Only the last part is joined to the destination, and the
// joining backslash is added only if the directory lacks one. An empty destination leaves the bare
// name.
TEST_F(ProtocolBase, ReceivedNamesStayInTheDestination) {
    struct Case {
        std::string directory, name, path, file;
    };
    const Case cases[] = {
        {"C:\\IN", "NEWS.TXT", "C:\\IN\\NEWS.TXT", "NEWS.TXT"},
        {"C:\\IN\\", "NEWS.TXT", "C:\\IN\\NEWS.TXT", "NEWS.TXT"},
        {"C:\\IN", "..\\..\\AUTOEXEC.BAT", "C:\\IN\\AUTOEXEC.BAT", "AUTOEXEC.BAT"},
        {"C:\\IN", "D:CONFIG.SYS", "C:\\IN\\CONFIG.SYS", "CONFIG.SYS"},
        {"C:\\IN", "/etc/passwd", "C:\\IN\\passwd", "passwd"},
        {"", "REPLY.REP", "REPLY.REP", "REPLY.REP"},
    };
    for (const Case& c : cases) {
        // The directory must be set first, because SetPathName builds the full path from it at
        // once.
        protocol_->SetDestDirectory(c.directory);
        protocol_->SetPathName(c.name);
        EXPECT_EQ(protocol_->PathName, c.path) << c.name;
        EXPECT_EQ(protocol_->GetFileName(), c.file) << c.name;
    }
}

// Writing gives twelve digits and treats the number as unsigned 32 bits, so -1 becomes
// 037777777777. Reading strips blanks, trailing NULs and leading zeros before judging the length,
// so nineteen characters ending in 17 still give 15. A digit above 7, an inner blank or a value
// past 0x7FFFFFFF gives 0; 20000000000 octal is 2^31, the first value too large.
TEST_F(ProtocolBase, OctalNumbers) {
    EXPECT_EQ(LongToOctal(8), "000000000010");
    EXPECT_EQ(LongToOctal(0), "000000000000");
    EXPECT_EQ(LongToOctal(0x7FFFFFFF), "017777777777");
    EXPECT_EQ(LongToOctal(-1), "037777777777");
    struct Case {
        std::string text;
        std::int32_t value;
    };
    const Case cases[] = {
        {"000000000010", 8},
        {"  0017 ", 15},
        {std::string("120\0\0", 5), 80},
        {"14525563700", 1700194240},  // a time of 2023: eleven digits
        {"17777777777", 0x7FFFFFFF},
        {"20000000000", 0},
        {"123456789012", 0},
        {"0000000000000000017", 15},
        {"178", 0},
        {"1 7", 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(OctalToLong(c.text), c.value) << c.text;
    EXPECT_EQ(TrimNumberText("  00120 \r\n"), "120");
    // A lone zero is trimmed away as a leading zero, so zero and empty text look the same
    // afterwards.
    EXPECT_EQ(TrimNumberText("0"), "");
}

// 25567 days lie between 1900-01-01 and 1970-01-01. The zone is subtracted going to seconds and
// added coming back: 10:00 in zone 2 gives 7200 seconds less than in zone 0. DOS times count in
// steps of two seconds, so the round trips use even seconds; the last case, 03:14:06, is the
// highest even value a signed 32-bit count can hold.
TEST_F(ProtocolBase, FileTimesInSecondsSince1970) {
    EXPECT_EQ(Day1970, 25567);
    struct Case {
        clock::CivilDate date;
        std::int32_t seconds_of_day;
        std::uint8_t zone;
        std::int32_t seconds;
    };
    const Case cases[] = {
        {{1980, 1, 1}, 0, 0, 315532800},
        {{2026, 3, 2}, 36000, 0, 1772445600},
        {{2026, 3, 2}, 36000, 2, 1772445600 - 7200},
        {{2038, 1, 19}, 3 * 3600 + 14 * 60 + 6, 0, 2147483646},
    };
    for (const Case& c : cases) {
        // The zone is a global read by both conversions, so it must be set before either runs.
        TimeZoneHours = c.zone;
        const auto packed =
            static_cast<std::int32_t>(clock::PackDosDateTime(clock::DayFromDate(c.date), c.seconds_of_day));
        EXPECT_EQ(DosTimeToSeconds(packed), c.seconds) << c.date.year;
        EXPECT_EQ(DosTimeFromSeconds(c.seconds), packed) << c.date.year;
    }
    TimeZoneHours = 0;
    EXPECT_EQ(SecondsNow(), 1772445600) << "the virtual clock stands at 2026-03-02 10:00:00";
}

// Files come back sorted by name with their directory in front, although B.QWK is created first
// here. The directory D.QWK matches the mask but is left out. Running off the end of a list that
// had matches is silent, while a mask with no match at all is reported.
TEST_F(ProtocolBase, FilesByMask) {
    MakeFile("OUT/B.QWK", "b");
    MakeFile("OUT/A.QWK", "a");
    MakeFile("OUT/C.TXT", "c");
    std::filesystem::create_directories(root_ / "OUT" / "D.QWK");
    protocol_->SetFileMask("C:\\OUT\\*.QWK");
    protocol_->PrepareTransmit();
    // Must come after PrepareTransmit, which turns the reduction on. The loop below prepares again
    // for each mask and so gets four-digit codes back: 19916 is reported in full but stays in
    // SerialStatus as 9916.
    port_->Record()->reduce_codes = false;
    std::vector<std::string> names;
    std::string name;
    while (protocol_->NextFile(name)) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"C:\\OUT\\A.QWK", "C:\\OUT\\B.QWK"}));
    EXPECT_EQ(name, "");
    EXPECT_EQ(SerialStatus, 0) << "the end of the list is no error";
    EXPECT_TRUE(g_reported.empty());

    struct Case {
        std::string mask;
        std::uint16_t reported;
        std::string name;
    };
    // An empty mask fails before the name is touched, so "old" survives; the other two failures
    // clear it.
    const Case cases[] = {{"", 19916, "old"}, {"C:\\OUT\\*.ZIP", 19906, ""}, {"C:\\NONE\\*.*", 19905, ""}};
    for (const Case& c : cases) {
        g_reported.clear();
        protocol_->SetFileMask(c.mask);
        protocol_->PrepareTransmit();
        name = "old";
        EXPECT_FALSE(protocol_->NextFile(name)) << c.mask;
        EXPECT_EQ(name, c.name) << c.mask;
        EXPECT_EQ(g_reported, std::vector<std::uint16_t>{c.reported}) << c.mask;
        EXPECT_EQ(SerialStatus, c.reported % 10000) << "the prepared port keeps four digits";
    }
    int asked = 0;
    // With a procedure installed the names come from it and the mask is no longer consulted: the
    // mask still set names a missing directory, yet the call succeeds.
    protocol_->SetNextFileProc([&](TransferProtocol&, std::string& n) {
        n = "X";
        return ++asked == 1;
    });
    EXPECT_TRUE(protocol_->NextFile(name));
    EXPECT_EQ(name, "X");
}

// The length comes back as the 100 real bytes, while the rest of the 128-byte block is filled with
// 0x1A, so a protocol sending fixed blocks can send the whole buffer. Opening calls the status
// procedure once, with both flags false.
TEST_F(ProtocolBase, AShortFileIsOneBlockWithPadding) {
    MakeFile("OUT/NOTE.TXT", std::string(100, 'n'));
    std::vector<std::pair<bool, bool>> logged;
    protocol_->SetStatusProc([&](TransferProtocol&, bool s, bool e) { logged.emplace_back(s, e); });
    protocol_->PathName = "C:\\OUT\\NOTE.TXT";
    protocol_->OpenSendFile();
    ASSERT_EQ(SerialStatus, 0);
    EXPECT_TRUE(protocol_->FileOpen);
    EXPECT_EQ(protocol_->GetFileSize(), 100);
    EXPECT_EQ(protocol_->TotalBytes, 100);
    EXPECT_EQ(protocol_->FileTime, doorlib::FileTimeOf("C:\\OUT\\NOTE.TXT"));
    EXPECT_EQ(logged, (std::vector<std::pair<bool, bool>>{{false, false}}));
    std::vector<std::uint8_t> block(128, 0);
    std::uint16_t len = 128;
    protocol_->FilePosition = 0;
    EXPECT_TRUE(protocol_->ReadSendBlock(block.data(), len));
    EXPECT_EQ(len, 100);
    EXPECT_EQ(std::string(block.begin(), block.begin() + 100), std::string(100, 'n'));
    EXPECT_EQ(std::string(block.begin() + 100, block.end()), std::string(28, '\x1A'));
    protocol_->CloseSendFile();
    EXPECT_FALSE(protocol_->FileOpen);
}

// A 20000-byte file takes twenty blocks of 1024, the last starting at 19456 with 544 bytes. The
// table then depends on its order, since a jump beyond the buffer is not obeyed: the block is
// taken at the previous position plus the length now asked, and FilePosition is corrected to
// match.
TEST_F(ProtocolBase, SendBlocksFollowThePositionsAsked) {
    const std::string file = Pattern(20000);
    ASSERT_TRUE(OpenToSend(file));
    std::string sent;
    for (std::int32_t at = 0;; at += 1024) {
        auto [data, last] = ReadAt(at, 1024);
        sent += data;
        if (last) break;
        // Ends the test if the last block is never announced, since the loop has no other bound.
        ASSERT_LT(at, 20000);
    }
    EXPECT_EQ(sent, file);

    struct Case {
        const char* name;
        std::int32_t position;
        std::uint16_t len;
        std::int32_t read_from;  // where the block really comes from
        std::uint16_t got;
        bool last;
    };
    // Traced in order: 26000 after 19900 becomes 19900 + 128 = 20028, past the end, so no bytes
    // come and the block is the last. Going back to 4096 is obeyed. 19900 after 5000 becomes 5000
    // + 128 = 5128.
    const Case cases[] = {
        {"the last bytes again", 19900, 128, 19900, 100, true},
        {"beyond the buffer, past the end of the data", 26000, 128, 20028, 0, true},
        {"back to an earlier block", 4096, 1024, 4096, 1024, false},
        {"within the buffer", 5000, 128, 5000, 128, false},
        {"beyond the buffer the block follows the last one", 19900, 128, 5128, 128, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [data, last] = ReadAt(c.position, c.len);
        EXPECT_EQ(protocol_->FilePosition, c.read_from);
        // Position 20028 lies past the end of the text, where substr would throw, so it is held to
        // the size and yields an empty piece.
        EXPECT_EQ(data, file.substr(std::min<std::size_t>(c.read_from, file.size()), c.got));
        EXPECT_EQ(last, c.last);
    }
    protocol_->CloseSendFile();
}

// The first read of a file may start anywhere, as a resumed transfer does. A later jump ahead uses
// the length of the new request, not the previous one: after 9500 with 128 bytes, asking 8000
// bytes at 28000 reads from 9500 + 8000 = 17500.
TEST_F(ProtocolBase, SendBlocksStartingInTheMiddleOrJumpingAhead) {
    const std::string file = Pattern(30000);
    ASSERT_TRUE(OpenToSend(file));
    auto [first, last] = ReadAt(9000, 1024);
    EXPECT_EQ(first, file.substr(9000, 1024)) << "a start in the middle";
    EXPECT_FALSE(last);
    EXPECT_EQ(ReadAt(9500, 128).first, file.substr(9500, 128));
    // Beyond the buffer the block follows the last one handled; here it also reaches past all
    // the buffer holds.
    auto [ahead, ahead_last] = ReadAt(28000, 8000);
    EXPECT_EQ(protocol_->FilePosition, 9500 + 8000);
    EXPECT_EQ(ahead, file.substr(17500, 8000));
    EXPECT_FALSE(ahead_last);
    protocol_->CloseSendFile();
}

// A refused open must leave nothing behind: one report, FileOpen false and the free heap as
// before. The memory case names an existing file, so it is the buffer that fails and not the file
// lookup.
TEST_F(ProtocolBase, SendFileRefusals) {
    struct Case {
        const char* name;
        std::string path;
        std::int32_t heap;
        std::uint16_t reported;
    };
    const Case cases[] = {
        {"no name", "", 0, 10002},
        {"no such file", "C:\\OUT\\NONE.DAT", 0, 10002},
        {"no memory", "C:\\OUT\\A.DAT", 4000, 10008},
    };
    MakeFile("OUT/A.DAT", "a");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_reported.clear();
        rt::SetHeapBudget(c.heap);
        const std::int32_t free_before = rt::MemAvail();
        protocol_->PathName = c.path;
        protocol_->OpenSendFile();
        EXPECT_EQ(g_reported, std::vector<std::uint16_t>{c.reported});
        EXPECT_FALSE(protocol_->FileOpen);
        EXPECT_EQ(rt::MemAvail(), free_before) << "no buffer kept";
    }
}

// Mode 0 refuses, mode 1 puts a dollar sign in place of the first letter, and mode 2 overwrites
// without a report. Code 19910 is only a notice and the transfer goes on. If the new name is taken
// as well, the file is refused with 19911, and PathName already holds the changed name.
TEST_F(ProtocolBase, AnExistingFileOnReceive) {
    struct Case {
        const char* name;
        std::uint8_t mode;
        bool dollar_exists;
        std::vector<std::uint16_t> reported;
        bool open;
        std::string path;
        std::string news, dollar;  // NEWS.TXT and $EWS.TXT afterwards; "-" when absent
    };
    const Case cases[] = {
        {"refused", 0, false, {19911}, false, "C:\\IN\\NEWS.TXT", "old", "-"},
        {"renamed", 1, false, {19910}, true, "C:\\IN\\$EWS.TXT", "old", "new"},
        {"renamed name taken too", 1, true, {19911}, false, "C:\\IN\\$EWS.TXT", "old", "dollar"},
        {"overwritten", 2, false, {}, true, "C:\\IN\\NEWS.TXT", "new", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(root_ / "IN");
        MakeFile("IN/NEWS.TXT", "old");
        if (c.dollar_exists) MakeFile("IN/$EWS.TXT", "dollar");
        g_reported.clear();
        protocol_->SetDestDirectory("C:\\IN");
        protocol_->SetPathName("NEWS.TXT");
        protocol_->SetExistingFileMode(c.mode);
        protocol_->OpenReceiveFile();
        EXPECT_EQ(g_reported, c.reported);
        EXPECT_EQ(protocol_->FileOpen, c.open);
        EXPECT_EQ(protocol_->PathName, c.path);
        if (c.open) {
            EXPECT_EQ(SerialStatus, 0) << "a notice is no failure";
            EXPECT_FALSE(WriteAt(0, "new"));
            // The received bytes may still be in the buffer, so the host files are compared only
            // after the close has written them.
            protocol_->CloseReceiveFile();
        }
        EXPECT_EQ(Exists("IN/NEWS.TXT") ? HostContent("IN/NEWS.TXT") : "-", c.news);
        EXPECT_EQ(Exists("IN/$EWS.TXT") ? HostContent("IN/$EWS.TXT") : "-", c.dollar);
    }
}

// A sender may go back and repeat part of the file, so blocks can land inside the buffered range
// or before it. Either way the closed file must equal the same writes applied to a plain string,
// with its size and time taken from the finished file.
TEST_F(ProtocolBase, ReceivedBlocksLandWhereTheSenderPutsThem) {
    struct Write {
        std::int32_t position;
        std::size_t length;
    };
    struct Case {
        const char* name;
        std::vector<Write> writes;
    };
    // Splits a range into blocks with a shorter last one: 0 to 20000 in steps of 1024 ends with
    // 544 bytes at 19456.
    auto run = [](std::int32_t from, std::int32_t to, std::size_t block) {
        std::vector<Write> writes;
        for (std::int32_t at = from; at < to; at += static_cast<std::int32_t>(block)) {
            writes.push_back({at, std::min<std::size_t>(block, static_cast<std::size_t>(to - at))});
        }
        return writes;
    };
    auto join = [](std::vector<Write> a, const std::vector<Write>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"in order", run(0, 20000, 1024)},
        {"back inside the buffer, then on past its end", join(run(0, 12288, 1024), run(10240, 20000, 1024))},
        {"back before the buffer", join(run(0, 12288, 1024), run(4096, 20000, 1024))},
        {"small blocks", run(0, 9000, 128)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(root_ / "IN");
        std::filesystem::create_directories(root_ / "IN");
        // Every write carries the bytes of its place, except a first pass that is later redone.
        std::string expected;
        protocol_->SetDestDirectory("C:\\IN");
        protocol_->SetPathName("RECV.DAT");
        protocol_->OpenReceiveFile();
        ASSERT_TRUE(protocol_->FileOpen);
        const std::string file = Pattern(20000);
        for (const Write& w : c.writes) {
            ASSERT_FALSE(WriteAt(w.position, std::string_view(file).substr(w.position, w.length)));
            // Grows only when a write passes the end so far; a repeated block must not cut off
            // what lies behind it.
            expected.resize(std::max(expected.size(), w.position + w.length));
            expected.replace(w.position, w.length, file.substr(w.position, w.length));
        }
        protocol_->CloseReceiveFile();
        EXPECT_FALSE(protocol_->FileOpen);
        EXPECT_EQ(protocol_->GetFileSize(), static_cast<std::int32_t>(expected.size()));
        EXPECT_EQ(protocol_->FileTime, doorlib::FileTimeOf("C:\\IN\\RECV.DAT"));
        EXPECT_TRUE(HostContent("IN/RECV.DAT") == expected);
    }
}

// The two pieces stay where the sender put them: 100 bytes at 0 and 100 at 50000 make a file of
// 50100, with the 49900 bytes between them reading as zero.
TEST_F(ProtocolBase, AWriteFarAheadKeepsOnlyTheBytesReceived) {
    protocol_->SetDestDirectory("C:\\");
    protocol_->SetPathName("GAP.DAT");
    protocol_->OpenReceiveFile();
    ASSERT_TRUE(protocol_->FileOpen);
    ASSERT_FALSE(WriteAt(0, std::string(100, 'a')));
    ASSERT_FALSE(WriteAt(50000, std::string(100, 'b')));
    protocol_->CloseReceiveFile();
    const std::string content = HostContent("GAP.DAT");
    EXPECT_EQ(content.size(), 50100u);
    EXPECT_EQ(content.substr(0, 100), std::string(100, 'a'));
    EXPECT_EQ(content.substr(100, 49900), std::string(49900, '\0'));
    EXPECT_EQ(content.substr(50000), std::string(100, 'b'));
}

// A failed read comes back as an empty last block, and a failed write as true. Closing afterwards
// adds no second report.
TEST_F(ProtocolBase, DiskFailuresAreReported) {
    struct Case {
        const char* name;
        bool receive;
        std::uint16_t error;
        std::uint16_t reported;
    };
    // The second DOS call of the refill or the flush (after its seek) fails.
    const Case cases[] = {{"read", false, dos::kReadFault, 10161}, {"write", true, dos::kWriteFault, 10160}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_reported.clear();
        bool failed = false;
        if (c.receive) {
            protocol_->SetDestDirectory("C:\\");
            protocol_->SetPathName("FAIL.DAT");
            protocol_->SetExistingFileMode(2);
            protocol_->OpenReceiveFile();
            // These 8000 bytes stay in the buffer and the next 1024 no longer fit, so the flush
            // happens in the write after the failure is armed. Arming it before the open would
            // make the count hit the wrong DOS call.
            ASSERT_FALSE(WriteAt(0, std::string(8000, 'f')));
            dos::InjectFailure(2, c.error);
            failed = WriteAt(8000, std::string(1024, 'f'));
            protocol_->CloseReceiveFile();
        } else {
            ASSERT_TRUE(OpenToSend(Pattern(20000)));
            dos::InjectFailure(2, c.error);
            auto [data, last] = ReadAt(0, 1024);
            failed = last && data.empty();
            protocol_->CloseSendFile();
        }
        // Disarms the injection so that it cannot reach the DOS calls of the next case.
        dos::InjectFailure(0, 0);
        EXPECT_TRUE(failed);
        EXPECT_EQ(g_reported, std::vector<std::uint16_t>{c.reported});
    }
}

// No file is opened here, so the write is refused with 10103 and the byte goes nowhere.
TEST_F(ProtocolBase, AWriteWithoutAFileFails) {
    EXPECT_TRUE(WriteAt(0, "x"));
    EXPECT_EQ(g_reported, std::vector<std::uint16_t>{10103});
}

// With the option set, RTS goes to its stop level before the flush and back afterwards. That level
// is low, unless the port's flow control uses RTS inverted; then the pair is 1, 0 instead of 0, 1.
// Without the option the flush leaves the modem control register alone.
TEST_F(ProtocolBase, RtsStopsTheSenderWhileTheDiskIsWritten) {
    struct Case {
        const char* name;
        std::uint16_t options;
        std::uint16_t flow;  // input flow-control options of the port; 0 none
        std::vector<std::uint8_t> rts;  // RTS in the MCR writes around the flush
    };
    const Case cases[] = {
        {"no hold", 0, 0, {}},
        {"hold, RTS low to stop", serial::OptionNoRoomCheck, 0, {0, 1}},
        {"hold, flow with RTS", serial::OptionNoRoomCheck, 0x02, {0, 1}},
        {"hold, flow with RTS inverted", serial::OptionNoRoomCheck, 0x02 | 0x20, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port_->DisableHardwareFlow();
        if (c.flow) port_->EnableHardwareFlow(400, 100, c.flow);
        protocol_->ProtocolOptions = c.options;
        protocol_->SetDestDirectory("C:\\");
        protocol_->SetPathName("HOLD.DAT");
        // HOLD.DAT remains from the previous case, and the default mode would refuse to open it
        // again.
        protocol_->SetExistingFileMode(2);
        protocol_->OpenReceiveFile();
        ASSERT_TRUE(protocol_->FileOpen);
        ASSERT_FALSE(WriteAt(0, std::string(8000, 'h')));
        // Recording starts only once the buffer is nearly full, so the bus accesses kept are those
        // of the one write that flushes.
        pc::CurrentMachine().StartRecording();
        ASSERT_FALSE(WriteAt(8000, std::string(1024, 'h')));
        std::vector<std::uint8_t> rts;
        for (const pc::BusAccess& a : pc::CurrentMachine().TakeRecording()) {
            // 0x3FC is the modem control register of the first port, and bit 1 of it drives RTS.
            if (a.write && a.port == 0x3FC) rts.push_back((a.value >> 1) & 1);
        }
        EXPECT_EQ(rts, c.rts);
        protocol_->CloseReceiveFile();
    }
}

// Cancel reports 19902 each time, but SerialStatus takes that code only if it was 0. An earlier
// abort or time-out therefore stays visible as the real reason.
TEST_F(ProtocolBase, CancelKeepsTheCauseKnownBefore) {
    struct Case {
        const char* name;
        std::uint16_t before, after;
    };
    const Case cases[] = {{"no cause", 0, 19902}, {"user abort", 2926, 2926}, {"time-out", 2923, 2923}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_reported.clear();
        protocol_->cancels = 0;
        SerialStatus = c.before;
        protocol_->Cancel();
        EXPECT_EQ(protocol_->cancels, 1);
        EXPECT_EQ(g_reported, std::vector<std::uint16_t>{19902});
        EXPECT_EQ(SerialStatus, c.after);
    }
    g_reported.clear();
    protocol_->cancels = 0;
    EXPECT_FALSE(protocol_->CheckAbort());
    EXPECT_EQ(protocol_->cancels, 0);
    g_abort = true;
    // A granted abort replaces the 2923 left by the last case with 2926 and runs the cancel slot
    // once; a refused one sends nothing.
    EXPECT_TRUE(protocol_->CheckAbort());
    EXPECT_EQ(protocol_->cancels, 1);
    EXPECT_EQ(SerialStatus, 2926);
}

// Each call closes one level. With nesting 2, the first passes the end flag as false and shows the
// procedure a status of 0, then puts 9938 back. The second reaches the outermost level, passes
// true and shows the real status 2923. At nesting 0 a further call does nothing.
TEST_F(ProtocolBase, TheFileLogUnwindsItsNesting) {
    std::vector<std::pair<bool, bool>> logged;
    std::vector<std::uint16_t> seen;
    protocol_->SetStatusProc([&](TransferProtocol&, bool s, bool e) {
        logged.emplace_back(s, e);
        seen.push_back(SerialStatus);
    });
    protocol_->LogNesting = 2;
    SerialStatus = 9938;
    protocol_->EndFileLog();
    EXPECT_EQ(SerialStatus, 9938) << "restored after the call";
    SerialStatus = 2923;
    protocol_->EndFileLog();
    protocol_->EndFileLog();
    EXPECT_EQ(logged, (std::vector<std::pair<bool, bool>>{{false, false}, {false, true}}));
    EXPECT_EQ(seen, (std::vector<std::uint16_t>{0, 2923}));
    EXPECT_EQ(protocol_->LogNesting, 0);
}

// An empty 512-byte queue has room for 100 at once. With CTS holding back 500 characters only 12
// places are free and none open up, so the wait runs out and leaves the time-out status 2923.
TEST_F(ProtocolBase, OutputRoomWaits) {
    EXPECT_TRUE(protocol_->AwaitOutputRoom(100, 9));
    port_->EnableHardwareFlow(10, 10, 0x08);
    port_->SetRts(false);
    for (int i = 0; i < 500; ++i) port_->PutChar('x');
    EXPECT_FALSE(protocol_->AwaitOutputRoom(100, 9));
    EXPECT_EQ(SerialStatus, 2923);
}

// A length of 0 means the whole file; otherwise only that many leading bytes count, and 9000 shows
// a limit that is no multiple of 1024. On failure the result is -1 and the reason is in the
// reported code.
TEST_F(ProtocolBase, FileCheckValues) {
    const std::string file = Pattern(20000);
    MakeFile("OUT/SUM.DAT", file);
    auto crc = [](std::string_view data) {
        // Starts from all ones and is not inverted at the end, matching the raw running value that
        // FileCheckValue returns.
        std::uint32_t value = 0xFFFFFFFF;
        doorlib::UpdateCrc32(data.data(), data.size(), value);
        return static_cast<std::int32_t>(value);
    };
    EXPECT_EQ(FileCheckValue("C:\\OUT\\SUM.DAT", 0, *protocol_), crc(file));
    EXPECT_EQ(FileCheckValue("C:\\OUT\\SUM.DAT", 100, *protocol_), crc(file.substr(0, 100)));
    EXPECT_EQ(FileCheckValue("C:\\OUT\\SUM.DAT", 9000, *protocol_), crc(file.substr(0, 9000)));
    EXPECT_TRUE(g_reported.empty());
    EXPECT_EQ(FileCheckValue("C:\\OUT\\NONE.DAT", 0, *protocol_), -1);
    EXPECT_EQ(g_reported, std::vector<std::uint16_t>{10002});
    g_reported.clear();
    rt::SetHeapBudget(4000);
    EXPECT_EQ(FileCheckValue("C:\\OUT\\SUM.DAT", 0, *protocol_), -1);
    EXPECT_EQ(g_reported, std::vector<std::uint16_t>{10008});
}

// AdoptPort moves ownership of the port into the protocol, which then closes it on destruction.
// The inner block ends the protocol's life so that the cleared table entry can be checked.
TEST_F(ProtocolBase, AnAdoptedPortGoesWithTheObject) {
    // The fixture's port occupies entry 0, the one under test, and must be closed first.
    port_.reset();
    BootOne();
    auto owned = ComPort::InitComPort(0, 9600, 0, 8, 1, 64, 64, 0);
    ASSERT_TRUE(owned);
    {
        TestProtocol p(owned.get(), 0);
        p.AdoptPort(std::move(owned));
        EXPECT_NE(serial::PortTable[0], nullptr);
    }
    EXPECT_EQ(serial::PortTable[0], nullptr) << "the port was closed with the object";
}

}  // namespace
}  // namespace ormb::door
