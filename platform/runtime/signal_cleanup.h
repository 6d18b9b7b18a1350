// What must be undone however the program ends: a device's settings go back, a link goes away,
// the terminal leaves its program mode, a mark of the program's in a shared file is cleared, a
// child program ends with it. A normal end undoes it as the modules close; a signal
// that ends the program (SIGHUP, SIGINT, SIGQUIT, SIGTERM and the fault signals) reaches one
// handler that runs the registered actions, newest first, and then ends the program as the
// signal would have without it. A signal the program started with ignored stays ignored.
// The actions are plain data run with async-signal-safe calls only. A program that outlives
// its terminal's hang-up asks for SIGHUP to leave it running.
#pragma once

#include <signal.h>

#include <cstdint>
#include <string_view>

namespace ormb::rt {

// Each returns a ticket for CancelOnSignal; -1 when the action is not registered (the table is
// full, the text too long, or `fd` is not a terminal device).

// Puts back the settings that the terminal device `fd` has now.
int RestoreTtyOnSignal(int fd);
int UnlinkOnSignal(std::string_view path);
// Writes the bytes; what the device does not take within a second (a stalled link) is given up.
int WriteOnSignal(int fd, std::string_view bytes);
// Clears the bits `mask` of the byte at `offset` of the file `path`, under a write lock of the
// file's first byte, as the programs sharing the file change it; given up when another holds the
// lock for a second.
int ClearFileBitsOnSignal(std::string_view path, std::uint32_t offset, std::uint8_t mask);
// Calls `action`, which must make async-signal-safe calls only.
int CallOnSignal(void (*action)());
// Ends the child `pid` and its process group with the program, before the actions registered
// earlier run: a hang-up passes on as SIGHUP, any other end as SIGTERM. `terminal` (-1 for none)
// is a terminal the program handed to the child: its foreground group gets the signal too (a job
// an interactive shell runs) and the program takes the terminal back. A child that has not
// ended within two seconds is killed, and the program waits for it a second more at most.
int EndChildOnSignal(pid_t pid, int terminal);
void CancelOnSignal(int ticket);

// Puts the handler in place now rather than with the first action; a program about to ignore a
// signal for a while (the keys while a child runs) does so first, so that the handling it comes
// back to is the handler's.
void InstallSignalCleanup();

// Makes `group` the foreground process group of the terminal `fd`, also from the background,
// where the change would stop the caller otherwise. Async-signal-safe.
void SetTerminalForeground(int fd, pid_t group);

// From now on SIGHUP neither runs the actions nor ends the program, and interrupts no read or
// write; the program learns that its terminal has gone from the terminal itself, whose reads
// and writes then fail. The programs it starts take SIGHUP as they would have without this.
void OutliveHangUp();

// Every signal blocked on the calling thread while it lives: a thread started meanwhile takes
// none, so that every signal still reaches the program's own thread and its handler.
class SignalsBlocked {
public:
    SignalsBlocked();
    ~SignalsBlocked();
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

}  // namespace ormb::rt
