#include "door/door_startup.h"

#include "door/caller_output.h"
#include "door/local_ansi.h"
#include "door/overlay.h"
#include "door/protocol_base.h"
#include "door/swap_exec.h"
#include "doorlib/net_notice.h"
#include "doorlib/startup.h"
#include "doorlib/tick_timer.h"
#include "doorlib/utilities.h"
#include "doorlib/var_records.h"
#include "isam/isam.h"
#include "isam/multitasker.h"
#include "platform/dos/dos.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/signal_cleanup.h"
#include "serial/port_registry.h"
#include "serial/uart_driver.h"

namespace ormb::door {
namespace {

void StartModules() {
    serial::InitPortRegistryUnit();
    doorlib::InitTimerUnit();
    serial::InitUartUnit();
    isam::InitIsamUnit();
    isam::InitMultitaskerUnit();
    doorlib::InitUtilityUnit();
    // The overlay must be in place before any overlaid module starts.
    InitOverlayUnit();
    kbd::SetBreakChecking(false);
    // The engine's error texts are the first overlaid module to start.
    RequireOverlay();
    doorlib::InitVariableRecUnit();
    InitAnsiUnit();
    InitCallerOutputUnit();
    doorlib::InitNetNoticeUnit();
    doorlib::InitConfigUnit();
    StartOverlaidModule();
    InitProtocolUnit();
    InitXmsUnit();
    InitSwapExecUnit();
    ExtendHandles();
}

}  // namespace

// As far as the host lets it: the door runs on with a smaller table when it must.
void ExtendHandles() { dos::SetHandleCount(kExtendedHandles); }

void RunDoor() {
    // The console is the sysop's view of the call: the door outlives its terminal, and the
    // screen and the keyboard stop using it. At the console (local mode) the key wait then ends
    // the call as on a lost carrier.
    rt::OutliveHangUp();
    StartModules();
    HiddenSwapFile = false;
    RunOverlaidMain();
    rt::Halt(0);
}

}  // namespace ormb::door
