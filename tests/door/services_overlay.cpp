// An overlay that links nothing of the project and calls each group of the services VARNOK gives
// its main procedure, saying on standard output what each answered. Run in the demonstration
// installation at the console, with COM1 on the loop-back plug and a key script of "ab c",
// Enter and "x". The services it does not call are in its table of addresses, which the loader must
// resolve as well.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <tuple>

#include "door/overlay_interface.h"
#include "platform/clock/clock.h"
#include "platform/clock/dates.h"

namespace ormb::door {
namespace {

void Say(const std::string& group, const std::string& answer) {
    const std::string line = group + ": " + answer + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// Resolved at load time, not called here: a chat, the goodbye and the logoff end the call, the
// others need a caller on line.
[[gnu::used]] const auto kNotCalled =
    std::make_tuple(&SysopChat, &Goodbye, &LogoffCountdown, &GoodbyeDelay, &ToggleDosNext, &ExecuteChecked,
                    &GetPrompt, &RemoveSavedPacket, &AskCallerYesNo, &ReadCallerChar, &AdjustTime, &CallerPort);

void StartUp() {
    doorlib::InitOrmbrin(false, false);
    doorlib::InitOrmbrinEngine(40000);
    EnginePageBufferSize = 40000;
    Say("start-up", "node " + std::to_string(doorlib::ConfigRecord->node_id) + " home " +
                        doorlib::HomeDirectory);
    doorlib::NodeInfoRecord node{};
    doorlib::ReadNodeInfo(1, node);
    Say("node information", node.node.caller_name.str());
    doorlib::LoadConfDesc(0);
    Say("configuration readers", doorlib::CurrentConference.name.str());
}

void DoorData() {
    OpenMainDatabases(false);
    std::int32_t reference = 0;
    const bool found = doorlib::FindUserByName(*doorlib::DoorUserDatabase, false, "JANE CALLER", reference);
    doorlib::DoorUserDatabase->GetRec(reference, std::as_writable_bytes(std::span(doorlib::CurrentUser)));
    doorlib::LoadSecLevel(CallerRecord().profile.str());
    Say("databases", std::string(found ? "found " : "missing ") + CallerRecord().name.str() + " of " +
                         doorlib::CurrentProfile.name.str());
    ComputeDoorBlockCheck();
    Say("door data files", SavedPacketName() + (PacketSaved() ? " saved" : " not saved") + " check " +
                               std::to_string(doorlib::CurrentUser[kDoorBlockOffset]));
    UpdateUserInfo();
}

void Output() {
    LocalMode = true;
    AssignCaller();
    LoadPromptTable();
    std::string prompt;
    GetPromptSub(prompt, 13, "7");
    Say("prompts", prompt);
    Say("caller output", ExpandAtCodes("@USER@ on node @NODE@", false, true));
    ShowStatusLine();
}

// After the keys are read: a display file stops at a blank typed on either side.
void DisplayFiles() {
    DisplayFile(doorlib::CurrentConference.display_path.str() + "NEWS", true);
    const bool copied = CopyDisplayFile(doorlib::CurrentConference.display_path.str() + "WELCOME",
                                        doorlib::WorkDirectory + "WELCOME.TXT");
    Say("display files", std::string(copied ? "copied" : "not copied") +
                             (IfLineHidden("@IFSEC=SYSOP@") ? ", control line hidden" : ""));
}

void Input() {
    auto& node = doorlib::OwnNodeRecord.node;
    node.call_start_day = clock::Today();
    node.call_start_time = clock::SecondsOfDay();
    node.call_end_day = static_cast<std::uint16_t>(node.call_start_day + 1);
    node.call_end_time = node.call_start_time;
    const char first = GetKey();
    ShowCommandPrompt("Command", "BC", false);
    const char second = NextChoiceKey("BC", false);
    const char third = NextChoiceKey("BC", false);
    ReadTypeAhead("", true);
    const char asked = AskCallerChoice("Again", "XY", 'Y');
    HangUp();
    Say("caller input", std::string{first, second, third, ' ', asked} +
                            (CarrierLost() || CarrierPresent() ? " carrier" : " local"));
}

void Programs() {
    const int status = RunProgram("exit 0");
    DoorWorkDirectory = "DOORWORK";
    std::filesystem::create_directories("DOORWORK");
    std::FILE* left = std::fopen("DOORWORK/LEFT.TMP", "w");
    if (left) std::fclose(left);
    CleanWorkDirectory();
    Say("running programs", std::to_string(status) + (std::filesystem::exists("DOORWORK/LEFT.TMP") ? " left" : " cleaned"));
}

void SerialAndProtocols() {
    auto port = serial::ComPort::InitComPort(0, 9600, 0, 8, 1, 256, 256, 0);
    if (!port) {
        Say("serial port", "status " + std::to_string(serial::SerialStatus));
        return;
    }
    PutStringTimeout("ping", 18, *port);
    Say("serial port", "status " + std::to_string(serial::SerialStatus) + " crc " +
                           std::to_string(UpdateCrc16('A', 0)));
    TransferProtocol protocol(port.get(), 0);
    protocol.SetLineSpeed(9600);
    Say("protocol base", "estimate " + std::to_string(protocol.EstimateTime(96000)));
}

}  // namespace
}  // namespace ormb::door

extern "C" int varnok_ovr_abi() { return ormb::door::kOverlayAbi; }

extern "C" void varnok_ovr_start() {}

extern "C" void varnok_ovr_main() {
    using namespace ormb::door;
    StartUp();
    DoorData();
    Output();
    Input();
    DisplayFiles();
    Programs();
    SerialAndProtocols();
}
