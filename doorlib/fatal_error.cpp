#include "doorlib/fatal_error.h"

#include <cstdio>
#include <map>

#include "doorlib/utilities.h"
#include "kit/window.h"
#include "platform/clock/clock.h"
#include "platform/clock/dates.h"
#include "platform/dos/rtfile.h"
#include "platform/runtime/exit_chain.h"
#include "platform/video/video.h"

namespace ormb::doorlib {

std::string ErrorLogName = "ERROR.LOG";
std::uint16_t IoErrCode = 0;
std::uint16_t DosCallError = 0;

namespace {

constexpr std::uint8_t kNormal = 0x07;
constexpr std::size_t kWrapMargin = 60;

const std::map<std::uint16_t, std::string_view>& ErrorTexts() {
    static const std::map<std::uint16_t, std::string_view> texts = {
        {2, "File not found"},
        {3, "Path not found"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {6, "Invalid file handle"},
        {8, "Not enough memory"},
        {10, "Invalid environment"},
        {11, "Invalid format"},
        {12, "Invalid file access code"},
        {15, "Invalid drive number"},
        {16, "Cannot remove current directory"},
        {17, "Cannot rename across drives"},
        {18, "File not found"},
        {100, "Disk read error"},
        {101, "Disk write error"},
        {102, "File not assigned"},
        {103, "File not open"},
        {104, "File not open for input"},
        {105, "File not open for output"},
        {106, "Invalid numeric format"},
        {150, "Disk is write-protected"},
        {151, "Unknown unit"},
        {152, "Drive not ready"},
        {153, "Unknown command"},
        {154, "CRC error in data"},
        {155, "Bad drive request structure length"},
        {156, "Disk seek error"},
        {157, "Unknown media type"},
        {158, "Sector not found"},
        {159, "Printer out of paper"},
        {160, "Device write fault"},
        {161, "Device read fault"},
        {162, "Hardware failure"},
        {163, "File lock error"},
    };
    return texts;
}

// Writes the text so that it starts at column 41 minus half its length.
void WriteCentred(int row, std::string_view text) {
    int column = 41 - static_cast<int>(text.size() / 2);
    video::WriteText(column < 1 ? 1 : column, row, text, kNormal);
}

// Splits the text at the last blank that leaves a first line of at most `margin` characters
// (at the margin when there is none); answers the first line and leaves the rest in `rest`.
std::string WordWrap(std::string_view text, std::size_t margin, std::string& rest) {
    std::size_t cut = text.size(), resume = text.size();
    if (text.size() > margin) {
        cut = text.rfind(' ', margin);
        if (cut == std::string_view::npos || cut == 0) cut = margin;
        resume = cut;
        while (resume < text.size() && text[resume] == ' ') ++resume;
        while (cut > 0 && text[cut - 1] == ' ') --cut;
    }
    rest = std::string(text.substr(resume));
    return std::string(text.substr(0, cut));
}

void ShowHaltBox(std::string_view message) {
    video::SetTextWindow(1, 1, video::kColumns, video::kRows);
    video::SetTextAttr(kNormal);
    video::ClearScreen(kNormal);
    kit::DrawFrame(kit::Rect{10, 10, 71, 17}, kit::FrameStyle::Single, kNormal, " PROGRAM HALTED ");
    std::string rest;
    std::string first = WordWrap(message, kWrapMargin, rest);
    WriteCentred(12, first);
    WriteCentred(13, rest);
    WriteCentred(15, "Please correct & restart");
}

// Appends the three lines of the entry; false, with a note on standard output, when the log
// can be neither opened nor created.
bool AppendLogEntry(std::string_view message) {
    dos::IOResult();  // an error left pending must not keep the entry out
    dos::TextFile log;
    log.Assign(ErrorLogName);
    log.Append();
    if (dos::IOResult() != 0) {
        log.Rewrite();
        if (dos::IOResult() != 0) {
            std::printf(">>> Unable to create %s <<<\n", ErrorLogName.c_str());
            std::fflush(stdout);
            return false;
        }
    }
    log.WriteLn(std::string(40, '-'));
    log.WriteLn("Date: " + clock::DateText(clock::Today(), "mm/dd/yy") +
                " Time: " + clock::TimeText(clock::SecondsOfDay(), "hh:mm:ss"));
    log.WriteLn(">>> " + std::string(message) + " <<<");
    log.Close();
    dos::IOResult();
    return true;
}

}  // namespace

bool IoErr() {
    std::uint16_t code = dos::IOResult();
    if (DosCallError != 0) {
        code = DosCallError;
        DosCallError = 0;
    }
    IoErrCode = code;
    return code != 0;
}

void WaitIoOk() {
    while (IoErr()) {
    }
}

std::string IoErrorText(std::uint16_t code) {
    if (code == 0) return "";
    auto found = ErrorTexts().find(code);
    if (found != ErrorTexts().end()) return std::string(found->second);
    return "Unknown error #" + std::to_string(code);
}

std::string LastIoErrorText() { return IoErrorText(IoErrCode); }

void FatalError(std::string_view message) {
    ShowHaltBox(message);
    ChangeDirectory(StartDirectory);
    if (AppendLogEntry(message)) video::GotoXY(1, 23);
    video::SetCursorShape(video::CursorShape::Underline);
    video::HoldScreen();  // the windows that close while the halt unwinds must not paint over it
    video::Flush();
    rt::Halt(1);
}

void IoFatal(std::string_view operation) {
    FatalError(LastIoErrorText() + ": Error " + std::string(operation));
}

}  // namespace ormb::doorlib
