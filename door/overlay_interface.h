// What an overlay VARNOK.OVR is built against. The overlay is a shared object that links nothing
// of this project: every service below lives in the VARNOK that loads it, which exports them
// all, and the overlay uses the program's one copy of the call state, the port and the open
// databases.
//
// The overlay exports the three C entries below, and ends with the seal of door/overlay_check.h
// (the build's ormb_overlay() adds it). A missing entry, another kOverlayAbi, a service the
// program does not have, or a broken seal ends VARNOK with run-time error 208.
//
// The main procedure calls InitOrmbrin and InitOrmbrinEngine itself, sets the call state
// (LocalMode, the caller's record and times) and CallerPort with the caller's line, assigns the
// caller output device (AssignCaller) and loads the prompts (LoadPromptTable) before the first
// prompt is shown.
#pragma once

// The shared library of the door programs: start-up and the current records, configuration
// readers, node information, fatal error, databases with their keys and retrying wrappers,
// variable-length records, utilities, the tick timer.
#include "doorlib/config_readers.h"
#include "doorlib/crc32.h"
#include "doorlib/door_config.h"
#include "doorlib/door_data.h"
#include "doorlib/fatal_error.h"
#include "doorlib/file_database.h"
#include "doorlib/key_forms.h"
#include "doorlib/lock_retry.h"
#include "doorlib/message_database.h"
#include "doorlib/net_notice.h"
#include "doorlib/net_user_database.h"
#include "doorlib/node_info.h"
#include "doorlib/startup.h"
#include "doorlib/text_utils.h"
#include "doorlib/tick_timer.h"
#include "doorlib/user_database.h"
#include "doorlib/utilities.h"
#include "doorlib/var_records.h"
// The door's resident part: call state, caller output and at-sign codes, the local screen,
// caller input, chat, local keys and the status line, display files and prompts, the door data
// files, running programs, the port's extras and the protocol base.
#include "door/call_state.h"
#include "door/call_time.h"
#include "door/caller_input.h"
#include "door/caller_output.h"
#include "door/caller_port.h"
#include "door/caller_record.h"
#include "door/display_files.h"
#include "door/door_files.h"
#include "door/local_ansi.h"
#include "door/local_screen.h"
#include "door/prompts.h"
#include "door/protocol_base.h"
#include "door/run_program.h"
#include "door/serial_extras.h"
#include "door/standard_output.h"
#include "door/swap_exec.h"
// The serial port object, the engine and its multitasker support.
#include "isam/isam.h"
#include "isam/multitasker.h"
#include "serial/com_port.h"

namespace ormb::door {

// The version of this interface; an overlay answers it from varnok_ovr_abi.
inline constexpr int kOverlayAbi = 2;

}  // namespace ormb::door

extern "C" {
// Answers ormb::door::kOverlayAbi.
int varnok_ovr_abi();
// The start of the overlay's module, called once during VARNOK's start-up.
void varnok_ovr_start();
// The door's main procedure, called once; VARNOK halts with 0 when it returns.
void varnok_ovr_main();
}
