/*
 * Turns at-codes into values, ANSI sequences or screen actions and passes the remaining text to
 * the caller, the local screen and the capture file. A line can first go through ExpandAtCodes,
 * which puts in the values; the device's Write then carries out the codes still in it and hands
 * the other characters to Plain. Both ways build colour changes with ColourSequence, the device
 * against CurrentColour and ExpandAtCodes against a colour it tracks within one line. The
 * switches, the line pointer and the capture file are shared by the whole unit, and its device
 * receives text only after AssignCaller.
 */
#include "door/caller_output.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "door/call_state.h"
#include "door/call_time.h"
#include "door/caller_record.h"
#include "door/decimal.h"
#include "door/local_ansi.h"
#include "door/local_screen.h"
#include "doorlib/config_readers.h"
#include "doorlib/door_data.h"
#include "doorlib/node_info.h"
#include "doorlib/text_utils.h"
#include "doorlib/user_record.h"
#include "platform/clock/clock.h"
#include "platform/clock/dates.h"
#include "platform/dos/rtfile.h"
#include "platform/video/video.h"

namespace ormb::door {

bool CaptureOutput = true;
bool AnsiColours = true;
bool LocalBell = true;
bool RemoteOutput = true;
std::uint8_t CurrentColour = 0;
std::string SubstituteText;

// AtCodeValue picks values by name, so a new code needs a branch there as well as a higher
// kAtCodeCount. A count above the number of names would leave empty entries at the end; "@@" would
// then match one and vanish from expanded lines.
const std::array<std::string_view, kAtCodeCount> AtCodeNames = {
    "ACCBAL",   "ADDR1",    "ADDR2",   "ALIAS",  "BAUD",     "BBS",     "BDATE", "BELL",
    "CALLS",    "CLS",      "COMPANY", "CONF",   "CONFOP",   "CPU",     "DATA",  "DATE",
    "DAYBYTES", "DLKLIMIT", "DOWNK",   "DOWNS",  "EXDATE",   "EXPDAYS", "FIRST", "FROM",
    "KBLEFT",   "LASTCALL", "LASTNEW", "LASTON", "LEFT",     "MAXDK",   "MAXDL", "MAXRATIO",
    "MEMO",     "MEMO1",    "MEMO2",   "MLEVEL", "MSGSLEFT", "NETBAL",  "NODE",  "NOPAUSE",
    "NOSTOP",   "PAUSE",    "PHONE",   "PREVON", "PROTOCOL", "SEC",     "SINCE", "STOP",
    "SUB",      "SYSOP",    "TCALLS",  "TFILE",  "TIME",     "TIMEON",  "TMSG",  "TUSER",
    "UPK",      "UPS",      "USER",    "VER",    "ZIP",
};

namespace {

constexpr char kEscape = 0x1B;
constexpr char kBell = 0x07;
constexpr std::size_t kMostText = 255;
// After a change to attribute FF the tracked colour equals this mark, so the next change starts
// with a full reset too.
constexpr std::uint8_t kUnknownColour = 255;
constexpr std::uint8_t kIntensity = 0x08;
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// Borrowed, not owned: the line must outlive its use here or be detached with
// SetCallerLine(nullptr).
CallerLine* g_line = nullptr;
CallerOutputDevice g_device;
std::optional<dos::TextFile> g_capture;

std::string Escape(std::string_view body) {
    return std::string(1, kEscape) + "[" + std::string(body);
}

// The parameters that change the caller's colours from `from` to `to`, joined by ";".
std::string ColourParameters(std::uint8_t from, std::uint8_t to) {
    std::string params;
    auto add = [&](int p) {
        if (!params.empty()) params += ';';
        params += std::to_string(p);
    };
    // Parameter 0 resets the colours along with the intensity, so after it both must be sent even
    // where they did not change. From 1F to 17 only the intensity goes, yet without this flag the
    // blue background would be lost.
    bool full = false;
    if (from == kUnknownColour) {
        add(0);
        full = true;
        // The mark 255 has the intensity bit set; left in place, it would suppress parameter 1 for
        // a bright target. 07 stands for the state after the reset.
        from = 0x07;
    } else if (!(to & kIntensity) && (from & kIntensity)) {
        add(0);
        full = true;
    }
    // From 07 to 0F this is the sole parameter, giving ESC[1m.
    if ((to & kIntensity) && !(from & kIntensity)) add(1);
    const int background = (to >> 4) & 0x07;
    const int foreground = to & 0x07;
    // PC attributes number blue 1 and red 4, ANSI the other way round, hence the look-up.
    if (full || background != ((from >> 4) & 0x07)) add(40 + AnsiColourOrder[background]);
    if (full || foreground != (from & 0x07)) add(30 + AnsiColourOrder[foreground]);
    return params;
}

std::string ColourSequence(std::uint8_t from, std::uint8_t to) {
    const std::string params = ColourParameters(from, to);
    // ESC[m without parameters is itself a reset, so "no change" has to be an empty string.
    return params.empty() ? std::string() : Escape(params + "m");
}

// To the caller, unless no caller is on line.
void ToCaller(std::string_view text) {
    if (!LocalMode) SendStringToCaller(text);
}

void MoveLocalCursor(int dx) {
    // Stops at the row's edges without wrapping, as the ANSI cursor moves sent to the caller do.
    video::GotoXY(std::clamp(video::WhereX() + dx, 1, video::kColumns), video::WhereY());
}

// The longest text a line can hold, without the start of an escape sequence cut off.
void CutToLine(std::string& text) {
    if (text.size() <= kMostText) return;
    text.resize(kMostText);
    const std::size_t escape = text.rfind(kEscape);
    if (escape == std::string::npos) return;
    // Skips ESC and "[", since "[" itself lies between "@" and "~" and would pass for the final
    // character. A line cut after ESC[1;3 has no final character and loses that whole piece; one
    // cut after ESC[1m keeps it.
    const bool ended = std::any_of(text.begin() + static_cast<std::ptrdiff_t>(escape) + 2,
                                   text.end(), [](char c) { return c >= '@' && c <= '~'; });
    if (!ended) text.resize(escape);
}

// Each "@NODEn@" replaced by the status of node n.
std::string ReplaceNodeCodes(const std::string& text) {
    std::string result;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, NodeStatusPrefix.size(), NodeStatusPrefix) == 0) {
            std::size_t end = i + NodeStatusPrefix.size();
            while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
            std::int32_t node = 0;
            // "@NODE12@" gives two digits and node 12. Without digits or the closing "@" the text
            // is copied unchanged, one character at a time.
            const std::size_t digits = end - (i + NodeStatusPrefix.size());
            if (digits > 0 && end < text.size() && text[end] == '@') {
                if (!ReadDecimal(text.substr(i + NodeStatusPrefix.size(), digits), node)) {
                    node = 65535;
                }
                result += doorlib::NodeStatusText(
                    static_cast<std::uint16_t>(std::min<std::int32_t>(node, 65535)));
                i = end + 1;
                continue;
            }
        }
        result += text[i++];
    }
    return result;
}

std::string Number(std::int64_t value) { return std::to_string(value); }

std::string Date(std::uint16_t day) {
    return clock::DateText(day, doorlib::ConfigRecord->date_format.view());
}

std::string TimeOfDay(std::int32_t seconds) {
    return clock::TimeText(seconds, doorlib::ConfigRecord->time_format.view());
}

}  // namespace

void SetCallerLine(CallerLine* line) { g_line = line; }

// LocalMode is not tested here; ToCaller and Plain do that before they call.
void SendCharToCaller(char ch) {
    if (RemoteOutput && g_line) g_line->SendChar(ch);
}

void SendStringToCaller(std::string_view text) {
    if (RemoteOutput && g_line) g_line->SendString(text);
}

void InitCallerOutputUnit() {
    CaptureOutput = true;
    AnsiColours = true;
    LocalBell = true;
    RemoteOutput = true;
}

void CallerOutputDevice::Write(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '@') {
            const std::size_t close = text.find('@', i + 1);
            // When the text between two signs is no code, just the first "@" goes out and the
            // second may still open a code: in "a@b@07@" the part "b" fails, then "07" sets the
            // colour.
            if (close != std::string_view::npos && close > i + 1 &&
                Code(text.substr(i + 1, close - i - 1))) {
                i = close;
                continue;
            }
        }
        Plain(text[i]);
    }
}

bool CallerOutputDevice::Code(std::string_view code) {
    std::uint8_t attr = 0;
    std::uint8_t row = 0;
    std::uint8_t column = 0;
    if (code == "CLS") {
        ToCaller(Escape("H") + Escape("2J") + "\x0C");
        ClearOutputWindow();
    } else if (code == "CLREOL") {
        ToCaller(Escape("K"));
        ClearToLineEnd();
    } else if (code == "LEFT") {
        // ExpandAtCodes replaces this same code by the minutes left, so it moves the cursor only
        // in text that did not pass through there.
        ToCaller(Escape("D"));
        MoveLocalCursor(-1);
    } else if (code == "RIGHT") {
        ToCaller(Escape("C"));
        MoveLocalCursor(1);
    } else if (HexColour(code, attr)) {
        if (AnsiColours) {
            if (attr != CurrentColour) ToCaller(ColourSequence(CurrentColour, attr));
            video::SetTextAttr(attr);
        }
        // Kept even while AnsiColours is off, when neither side's colour changes.
        CurrentColour = attr;
    } else if (ParsePosition(code, row, column)) {
        ToCaller(Escape(std::to_string(row) + ";" + std::to_string(column) + "H"));
        // The code and the ANSI sequence put the row first, GotoXY the column.
        video::GotoXY(column, row);
    } else if (code == "SUB" && !in_substitute_) {
        // The text goes through the standard output once more; a SUB inside it is plain text.
        in_substitute_ = true;
        // Without the flag a SubstituteText that contains "@SUB@" would write itself without end.
        WriteOut(SubstituteText);
        in_substitute_ = false;
    } else {
        return false;
    }
    return true;
}

void CallerOutputDevice::Plain(char ch) {
    if (!LocalMode) SendCharToCaller(ch);
    // AnsiFeed comes first so that the interpreter sees every character, even a muted bell; what
    // it takes is not drawn.
    if (!AnsiFeed(ch) && (ch != kBell || LocalBell)) video::TtyWrite(std::string_view(&ch, 1));
    // Codes carried out by Code never get here, so the capture lacks them, but ANSI sequences
    // already in the text are copied.
    if (CaptureOutput && g_capture) g_capture->Write(std::string_view(&ch, 1));
}

void AssignCaller() {
    SetStandardOutput(&g_device);
    CurrentColour = 0;
}

bool OpenCapture(std::string_view name) {
    g_capture.emplace();
    g_capture->Assign(name);
    g_capture->Rewrite();
    if (dos::IOResult() == 0) return true;
    // Plain takes a filled g_capture for an open file, so a failed one must not stay.
    g_capture.reset();
    return false;
}

bool CloseCapture() {
    // False therefore means either that nothing was open or that closing failed.
    if (!g_capture) return false;
    g_capture->Close();
    g_capture.reset();
    return dos::IOResult() == 0;
}

std::string ExpandAtCodes(std::string_view line, bool keep_colour_codes, bool drop_colours) {
    std::string result;
    // The colour before the line is not known, so its first converted colour code starts with a
    // reset.
    std::uint8_t last = kUnknownColour;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] != '@') {
            result += line[i++];
            continue;
        }
        // Looks at most eight characters ahead, the length of the longest names, such as
        // "DAYBYTES".
        std::size_t close = i + 1;
        while (close < line.size() && close - (i + 1) < 8 && line[close] != '@') ++close;
        if (close >= line.size() || line[close] != '@') {
            result += line[i++];
            continue;
        }
        const std::string_view code = line.substr(i + 1, close - i - 1);
        std::int32_t colour = 0;
        const auto* name = std::find(AtCodeNames.begin(), AtCodeNames.end(), code);
        // With keep_colour_codes "1F" matches no name either and is put back below as "@1F@" for
        // the device.
        if (!keep_colour_codes && code.size() == 2 && doorlib::HexToLong(code, colour)) {
            if (!drop_colours) result += ColourToAnsi(static_cast<std::uint8_t>(colour), last);
        } else if (name != AtCodeNames.end()) {
            result += AtCodeValue(static_cast<std::size_t>(name - AtCodeNames.begin()) + 1,
                                  keep_colour_codes);
        } else {
            // Restores the signs, which ReplaceNodeCodes needs to find "@NODE12@" afterwards.
            result += "@" + std::string(code) + "@";
        }
        i = close + 1;
    }
    CutToLine(result);
    result = ReplaceNodeCodes(result);
    // Status texts can be longer than their codes, so the line may have outgrown the limit again.
    CutToLine(result);
    return result;
}

std::string AtCodeValue(std::size_t index, bool keep_colour_codes) {
    const doorlib::UserRecord user = CallerRecord();
    const auto& profile = doorlib::CurrentProfile;
    const auto& node = doorlib::OwnNodeRecord.node;
    const auto& system = doorlib::NodeRecord0.system;
    // The configuration must be loaded before any code is expanded, even one that does not use it.
    const auto& config = *doorlib::ConfigRecord;
    // An index out of range gives an empty name, which matches no branch and ends in an empty
    // value.
    const std::string_view name =
        index >= 1 && index <= kAtCodeCount ? AtCodeNames[index - 1] : std::string_view();
    Stamp now;
    ReadNow(now);
    if (name == "ACCBAL") return Number(user.account_balance);
    if (name == "ADDR1") return user.address1.str();
    if (name == "ADDR2") return user.address2.str();
    if (name == "ALIAS") return user.alias.str();
    if (name == "BAUD") return Number(node.line_speed);
    if (name == "BBS") return config.bbs_name.str();
    if (name == "BDATE") return Date(user.birth_day);
    if (name == "BELL") return std::string(1, kBell);
    if (name == "CALLS") return Number(user.calls);
    if (name == "CLS") return keep_colour_codes ? "@CLS@" : "";
    if (name == "COMPANY") return user.company.str();
    if (name == "CONF") return doorlib::CurrentConference.name.str();
    if (name == "CONFOP") return doorlib::CurrentConference.sysop.str();
    if (name == "CPU") return user.computer.str();
    if (name == "DATA") return user.data_phone.str();
    if (name == "DATE") return Date(now.day);
    if (name == "DAYBYTES") return Number(user.bytes_today);
    if (name == "DLKLIMIT" || name == "MAXDK") return Number(profile.max_daily_download_k);
    if (name == "DOWNK") return Number(user.downloaded);
    if (name == "DOWNS") return Number(user.downloads);
    if (name == "EXDATE") return Date(user.expiration_day);
    // Negative once the date has passed: day 100 seen on day 103 gives -3.
    if (name == "EXPDAYS") return Number(std::int32_t{user.expiration_day} - now.day);
    if (name == "FIRST") return doorlib::ProperName(doorlib::WordOf(user.name.view(), 1));
    if (name == "FROM") return user.city.str();
    // The profile's limit is in kilobytes, the bytes of today in bytes.
    if (name == "KBLEFT") return Number(profile.max_daily_download_k - user.bytes_today / 1024);
    if (name == "LASTCALL") return Date(CallStart().day) + " " + TimeOfDay(CallStart().time);
    if (name == "LASTNEW") return Date(user.last_new_scan_day);
    if (name == "LASTON") return Date(user.last_call_day) + " " + TimeOfDay(user.last_call_time);
    if (name == "LEFT") return Number(MinutesLeft());
    if (name == "MAXDL") return Number(profile.max_daily_downloads);
    if (name == "MAXRATIO") return Number(profile.max_ratio);
    if (name == "MEMO") return Date(user.memo_day);
    if (name == "MEMO1") return user.memo1.str();
    if (name == "MEMO2") return user.memo2.str();
    if (name == "MLEVEL") return Number(profile.menu_level);
    if (name == "MSGSLEFT") return Number(user.messages_left);
    if (name == "NETBAL") return Number(user.net_balance);
    if (name == "NODE") return Number(config.node_id);
    if (name == "PHONE") return user.phone.str();
    if (name == "PREVON") return node.caller_name.str();
    if (name == "PROTOCOL") {
        const std::size_t protocol = user.settings[3];
        // A stored number beyond the table gives an empty text.
        return protocol < doorlib::ProtocolNames.size() ? doorlib::ProtocolNames[protocol] : "";
    }
    if (name == "SEC") return user.profile.str();
    if (name == "SINCE") return Date(user.first_call_day);
    if (name == "SYSOP") {
        return doorlib::Trim(config.sysop_first_name.str() + " " + config.sysop_last_name.str());
    }
    if (name == "TCALLS") return Number(system.total_calls);
    if (name == "TUSER") return Number(system.total_users);
    if (name == "TFILE") return Number(system.total_files);
    if (name == "TMSG") return Number(system.total_messages);
    if (name == "TIME") return TimeOfDay(now.time);
    if (name == "TIMEON") return Number(MinutesSince(CallStart()));
    if (name == "UPK") return Number(user.uploaded);
    if (name == "UPS") return Number(user.uploads);
    if (name == "USER") return user.name.str();
    if (name == "VER") return doorlib::NodeEditionSuffix();
    if (name == "ZIP") return user.postal_code.str();
    return "";  // NOPAUSE, NOSTOP, PAUSE, STOP and SUB act elsewhere
}

std::string ColourToAnsi(std::uint8_t attr, std::uint8_t& last) {
    // Must be built before `last` is overwritten, as it depends on the old colour.
    const std::string sequence = ColourSequence(last, attr);
    last = attr;
    return sequence;
}

bool HexColour(std::string_view code, std::uint8_t& attr) {
    if (code.size() != 2) return false;
    const std::size_t high = kHexDigits.find(code[0]);
    const std::size_t low = kHexDigits.find(code[1]);
    if (high == std::string_view::npos || low == std::string_view::npos) return false;
    // A digit's place in kHexDigits is its value: "1F" gives 1 * 16 + 15 = 31, bright white on
    // blue.
    attr = static_cast<std::uint8_t>(high * 16 + low);
    return true;
}

bool ParsePosition(std::string_view code, std::uint8_t& row, std::uint8_t& column) {
    const std::size_t comma = code.find(',');
    // Both sides of the comma must be filled: "5,10" is row 5, column 10, while ",10" and "5,"
    // stay plain text.
    if (comma == std::string_view::npos || comma < 1 || comma + 1 >= code.size()) return false;
    std::int32_t r = 0;
    std::int32_t c = 0;
    if (!ReadDecimal(code.substr(0, comma), r) || !ReadDecimal(code.substr(comma + 1, 2), c)) {
        return false;
    }
    row = static_cast<std::uint8_t>(r);
    column = static_cast<std::uint8_t>(c);
    return true;
}

}  // namespace ormb::door
