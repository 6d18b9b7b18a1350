// A sample main procedure for VARNOK, built as the VARNOK.OVR the project ships. It serves the
// caller the board left on this node: the welcome display file, then a command prompt with a
// few choices, all through the door's resident services. The mail packets and the door's own
// menus are not here.
//
// Command line: VARNOK [/L]. The caller is the one named in this node's record of NODEINFO.DAT;
// the call runs on the configured modem port, or at the console with /L, without a port, or
// when the node's line speed is 0. The call ends on Q with the goodbye, or for any of the
// door's end reasons, which go to the node's activity log.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "door/overlay_interface.h"
#include "platform/clock/clock.h"
#include "platform/clock/dates.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/exit_chain.h"
#include "platform/video/video.h"

namespace ormb::door {
namespace {

constexpr std::int32_t kPageBufferSize = 40000;
constexpr std::uint16_t kPortBufferSize = 2048;
constexpr std::string_view kChoices = "DPTQ";
constexpr std::int64_t kCarrierWaitSeconds = 600;

std::unique_ptr<serial::ComPort> g_port;
std::unique_ptr<PortCallerLine> g_line;

// Why the call ended, as the activity log and the console show it.
std::string EndReasonText() {
    switch (EndReason) {
    case end_reason::kGoodbye: return "logged off";
    case end_reason::kCarrierLost: return "carrier lost";
    case end_reason::kTimeLimit: return "time limit reached";
    case end_reason::kSysopHangUp: return "hung up by the sysop";
    case end_reason::kInactivity: return "inactivity";
    default: return "ended (" + std::to_string(EndReason) + ")";
    }
}

// The caller of this node's record, read from the user database into CurrentUser; the door
// cannot go on without one.
void LoadCaller() {
    const std::string name = doorlib::OwnNodeRecord.node.caller_name.str();
    std::int32_t reference = 0;
    if (name.empty() || !doorlib::FindUserByName(*doorlib::DoorUserDatabase, false, name, reference)) {
        doorlib::FatalError("Caller " + name + " not found in the user database");
    }
    doorlib::DoorUserDatabase->GetRec(reference,
                                      std::as_writable_bytes(std::span(doorlib::CurrentUser)));
    doorlib::CurrentUserLoaded = true;
    doorlib::LoadSecLevel(CallerRecord().profile.str());
}

// The call starts now and may last the profile's minutes a day.
void StartCallTime() {
    auto& node = doorlib::OwnNodeRecord.node;
    node.call_start_day = clock::Today();
    node.call_start_time = clock::SecondsOfDay();
    const std::int32_t end = node.call_start_time + std::int32_t{doorlib::CurrentProfile.daily_time} * 60;
    node.call_end_day = static_cast<std::uint16_t>(node.call_start_day + end / clock::kSecondsPerDay);
    node.call_end_time = end % clock::kSecondsPerDay;
}

// A line on the console; without a terminal no one sees the screen, so it goes to standard
// error as well.
void ConsoleNote(const std::string& text) {
    video::TtyWrite(text + "\r\n");
    if (video::Headless()) std::fputs((text + "\n").c_str(), stderr);
}

std::string PortName() { return "COM" + std::to_string(doorlib::ConfigRecord->modem.port); }

// DSR is down when nothing is plugged into the port: no caller can come on it.
bool NothingPluggedIn() { return g_port && !g_port->CheckDsr(); }

// A door started before its caller is through (the demonstration's) waits for the carrier; a
// key at the console or kCarrierWaitSeconds without a caller end the call as a lost carrier.
// With nothing plugged into the port it does not wait: the call ends at once.
void AwaitCarrier() {
    if (CarrierPresent() || NothingPluggedIn()) return;
    ConsoleNote("Waiting for the caller on " + PortName() + (kbd::KeysMayCome() ? " (any key gives up)..." : "..."));
    doorlib::EventTimer timer;
    doorlib::NewTimerSecs(timer, kCarrierWaitSeconds);
    while (!CarrierPresent() && !doorlib::TimerExpired(timer) && !kbd::KeyPressed()) isam::GiveUpTimeSlice();
}

// The caller's line and port go, before the port registry's exit handler closes the ports
// under them.
void CloseCallerPort() {
    SetCallerLine(nullptr);
    CallerPort = nullptr;
    g_line.reset();
    g_port.reset();
}

// The caller's port, unless the call is at the console. A halt in the middle of the call (a
// fatal error) closes it through the exit chain.
void OpenCallerPort(bool console) {
    const auto& modem = doorlib::ConfigRecord->modem;
    const std::int32_t speed = doorlib::OwnNodeRecord.node.line_speed;
    LocalMode = console || modem.port == 0 || speed == 0;
    if (LocalMode) {
        doorlib::OwnNodeRecord.node.line_speed = 0;
        return;
    }
    g_port = serial::ComPort::InitComPort(static_cast<std::uint8_t>(modem.port - 1), speed, 0, 8, 1,
                                          kPortBufferSize, kPortBufferSize, 0);
    if (!g_port) doorlib::FatalError("Unable to open COM" + std::to_string(modem.port));
    rt::AddExitHandler(CloseCallerPort);
    g_port->SetModem(true, true);
    // A wait to send gives up once the caller has gone: what is left to say goes nowhere at once
    // instead of at the line's speed.
    SetAbortFunction(CarrierLost, *g_port);
    CallerPort = g_port.get();
    g_line = std::make_unique<PortCallerLine>(*g_port);
    SetCallerLine(g_line.get());
    AwaitCarrier();
}

void ShowCallerTime() {
    WriteLnOut();
    WriteLnOut(ExpandAtCodes("@0B@You have been on for @TIMEON@ minutes; @LEFT@ minutes are left.", true, false));
    WriteLnOut(ExpandAtCodes("@0B@It is @TIME@ on @DATE@.", true, false));
}

// The caller's output scrolls in the rows above the status line, on a screen cleared for the call.
void PrepareLocalScreen() {
    video::SetTextWindow(1, 1, video::kColumns, kOutputLastRow);
    ClearOutputWindow();
    ShowStatusLine();
}

void ServeCaller() {
    const std::string display = doorlib::CurrentConference.display_path.str();
    DisplayFile(display + "WELCOME", false);
    while (!CallEnded) {
        ShowCommandPrompt("Command", kChoices, true);
        switch (NextChoiceKey(kChoices, true)) {
        case 'D': DisplayFile(display + "NEWS", false); break;
        case 'P': SysopChat(); break;
        case 'T': ShowCallerTime(); break;
        case 'Q': LogoffCountdown(); break;
        default: break;
        }
    }
}

// The door's own block goes into the caller's record as it is now, read under the lock: what
// other nodes changed in it during the call (a mark of mail waiting, say) stays.
void WriteDoorBlock() {
    ComputeDoorBlockCheck();
    auto& users = *doorlib::DoorUserDatabase;
    users.LockFileBlock();
    std::int32_t reference = 0;
    if (doorlib::FindUserByName(users, false, CallerRecord().name.str(), reference)) {
        doorlib::UserRecordBytes stored{};
        users.GetRec(reference, std::as_writable_bytes(std::span(stored)));
        std::copy_n(doorlib::CurrentUser.begin() + kDoorBlockOffset, kDoorBlockLength,
                    stored.begin() + kDoorBlockOffset);
        doorlib::PutUserRecord(users, reference, std::as_bytes(std::span(stored)));
    }
    users.UnlockFileBlock();
}

// The end of the call: the reason logged, the caller's record and the drop file updated.
void EndCall() {
    const std::string reason = EndReasonText();
    const bool unplugged = NothingPluggedIn();
    doorlib::AppendActivity("VARNOK: call " + reason);
    WriteDoorBlock();
    UpdateUserInfo();
    CloseCallerPort();
    WriteLnOut();
    WriteLnOut("Call " + reason + ".");
    if (unplugged) ConsoleNote("Nothing is plugged into " + PortName() + " (DSR is down): no caller can come on it.");
}

}  // namespace
}  // namespace ormb::door

extern "C" int varnok_ovr_abi() { return ormb::door::kOverlayAbi; }

extern "C" void varnok_ovr_start() {}

extern "C" void varnok_ovr_main() {
    using namespace ormb;
    const bool console = rt::ParamCount() >= 1 && rt::ParamStr(1) == "/L";
    doorlib::InitOrmbrin(true, false);
    doorlib::InitOrmbrinEngine(door::kPageBufferSize);
    door::EnginePageBufferSize = door::kPageBufferSize;
    door::OpenMainDatabases(false);
    doorlib::LoadConfDesc(0);
    door::LoadCaller();
    door::StartCallTime();
    door::OpenCallerPort(console);
    door::AssignCaller();
    door::LoadPromptTable();
    door::PrepareLocalScreen();
    door::ServeCaller();
    door::EndCall();
}
