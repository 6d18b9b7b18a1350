/*
 * Runs child programs from inside the door and empties the door's work directory. RunProgram
 * closes the databases, hands over the full screen and the serial port, runs the child, then takes
 * everything back in reverse, restarting the engine before the databases reopen. ExecuteChecked
 * turns its result into fatal errors. CleanWorkDirectory is separate: it erases in the current
 * directory, so it changes there first and compares where it landed.
 */
#include "door/run_program.h"

#include "door/call_state.h"
#include "door/door_files.h"
#include "door/swap_exec.h"
#include "doorlib/door_data.h"
#include "doorlib/fatal_error.h"
#include "doorlib/startup.h"
#include "doorlib/text_utils.h"
#include "doorlib/utilities.h"
#include "platform/dos/rtfile.h"
#include "platform/video/video.h"
#include "serial/uart_detect.h"

namespace ormb::door {

serial::ComPort* CallerPort = nullptr;
std::int32_t EnginePageBufferSize = 0;
// Starts as a do-nothing function, because calling an empty std::function would throw.
std::function<void()> RedrawStatusLine = [] {};
std::string DoorWorkDirectory;
bool WorkDirectoryDirty = false;

namespace {

constexpr std::uint16_t kDrainTicks = 20;
constexpr int kOptionSwapOut = 9, kOptionEms = 11, kOptionXms = 23;

// Bit numbers count from 0: bit 9 tests mask 200h of option_flags.
bool Option(int bit) { return (doorlib::ConfigRecord->option_flags >> bit) & 1; }

bool CallerOnLine() { return !LocalMode && CallerPort != nullptr; }

// Dereferences CallerPort, so callers test CallerOnLine first.
bool Fifo16550A() { return serial::ClassifyUart(CallerPort->Record()->base, false) == serial::kUart16550A; }

// Interrupts off with the old vector back; DTR and RTS stay as they are, so the caller stays.
void SetPortAside() {
    // Draining comes first, while the port's interrupts still work to send what is queued.
    CallerPort->DrainOutput(kDrainTicks);
    CallerPort->DisableInterrupts(true);
    if (Fifo16550A()) serial::SetFifoTrigger(CallerPort->Record()->base, false, 0);
}

void TakePortBack() {
    if (Fifo16550A()) {
        serial::SetFifoTrigger(CallerPort->Record()->base, true, doorlib::ConfigRecord->modem.fifo_trigger);
    }
    CallerPort->EnableInterrupts(true);
    // The child may have reprogrammed the UART, so speed and framing are set again from the port's
    // own record.
    const serial::PortRecord& r = *CallerPort->Record();
    CallerPort->SetLine(r.speed, r.parity, r.data_bits, r.stop_bits);
}

[[noreturn]] void FatalDosError(std::uint16_t code, std::string_view operation) {
    doorlib::IoErrCode = code;
    doorlib::IoFatal(operation);
}

// The full name of a directory, upper case, without a trailing backslash.
std::string Comparable(std::string_view directory) {
    std::string full;
    if (dos::FullPath(directory, full) != dos::kOk) full = directory;
    while (full.size() > 3 && full.back() == '\\') full.pop_back();
    return doorlib::UpperStr(full);
}

}  // namespace

int RunProgram(std::string_view command) {
    doorlib::CloseDatabases();
    video::SetTextWindow(1, 1, 80, 25);
    video::ClearScreen(video::TextAttr());
    video::GotoXY(1, 1);
    if (CallerOnLine()) SetPortAside();
    SwapToEms = Option(kOptionEms);
    SwapToXms = Option(kOptionXms);
    const int result = Option(kOptionSwapOut)
                           ? RunSwapped(command, nullptr, doorlib::AddBackslash(doorlib::WorkDirectory) + "VARNOK.$$$")
                           : ExecThroughComspec(command);
    if (CallerOnLine()) TakePortBack();
    // Discards an I/O error still pending, so that a later check does not take it for its own.
    dos::IOResult();
    // Cleared before the window shrinks to 24 rows, so row 25 is wiped too before the status line
    // is redrawn.
    video::ClearScreen(video::TextAttr());
    video::SetTextWindow(1, 1, 80, 24);
    video::GotoXY(1, 1);
    RedrawStatusLine();
    doorlib::InitOrmbrinEngine(EnginePageBufferSize);
    OpenMainDatabases(true);
    return result;
}

void ExecuteChecked(std::string_view name, std::string_view command, bool check_errorlevel) {
    const int result = RunProgram(command);
    const std::uint16_t errorlevel = doorlib::DosExitCode();
    const std::string program(name);
    if (result < 0) doorlib::FatalError("Insufficient memory to execute " + program);
    if (result > 0) {
        doorlib::FatalError(doorlib::IoErrorText(static_cast<std::uint16_t>(result)) + ": Error executing " + program);
    }
    // The errorlevel counts only once the child has run, hence after both result tests; an
    // interactive interpreter's is ignored.
    if (check_errorlevel && errorlevel > 0 && !command.empty()) {
        doorlib::FatalError("Errorlevel code " + std::to_string(errorlevel) + " from " + program);
    }
}

void EraseMatching(std::string_view mask) {
    // FindFirst yields bare names, so the mask's directory is put back: C:\WORK\*.TXT gives
    // C:\WORK\, D:*.ZIP gives D:, and *.* gives nothing.
    const std::size_t cut = mask.find_last_of("\\:");
    const std::string directory(cut == std::string_view::npos ? std::string_view() : mask.substr(0, cut + 1));
    dos::SearchRec found;
    for (std::uint16_t error = dos::FindFirst(mask, 0, found); error == dos::kOk; error = dos::FindNext(found)) {
        const std::string name = directory + found.name;
        const std::uint16_t erased = dos::Delete(name);
        if (erased != dos::kOk) {
            FatalDosError(erased, "erasing " + doorlib::AddBackslash(doorlib::CurrentDirectory()) + name +
                                      " in work directory");
        }
    }
}

void CleanWorkDirectory() {
    const std::string kept = doorlib::CurrentDirectory();
    doorlib::ChangeDirectory(doorlib::HomeDirectory);
    // An empty name counts as path not found; otherwise the current directory would remain the
    // home directory.
    const std::uint16_t changed = DoorWorkDirectory.empty() ? static_cast<std::uint16_t>(dos::kPathNotFound)
                                                            : doorlib::ChangeDirectory(DoorWorkDirectory);
    if (changed != dos::kOk) FatalDosError(changed, "changing to work directory for cleaning");
    // Emptying the home or the node directory would take the installation's own files with it.
    const std::string here = Comparable(doorlib::CurrentDirectory());
    if (here == Comparable(doorlib::HomeDirectory) || here == Comparable(doorlib::WorkDirectory)) {
        doorlib::ChangeDirectory(kept);
        doorlib::FatalError("Work directory " + here + " is not the door's own");
    }
    EraseMatching("*.*");
    if (doorlib::FileExists("*.*")) doorlib::FatalError("Files left in work directory");
    doorlib::ChangeDirectory(kept);
    // Reached only on success: each fatal exit above leaves the mark as it was.
    WorkDirectoryDirty = false;
}

}  // namespace ormb::door
