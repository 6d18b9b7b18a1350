// Lines that carry bytes through a file descriptor: a pseudo-terminal for peers such as socat or
// a terminal program, a TCP socket on the loopback interface, the program's standard input and
// output, and a real serial device through termios.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/line.h"
#include "platform/pc/tty_settings.h"

namespace ormb::pc {

// Bytes leave at the next pass of a wait. Input is taken from the descriptor only as fast as
// the emulated line delivers it, a few milliseconds ahead, and not at all while RTS is low: the
// rest stays in the kernel, so that a TCP or pty peer is held back as a serial peer would be.
// Output the descriptor does not take waits in the line, as in a modem's buffer: CTS falls while
// much of it waits, and with a few kilobytes waiting the line takes no more, so that a peer who
// stops reading is seen as a full transmit ring. Such a line has no other modem-status lines:
// DSR reads up, and DCD while the descriptor has a peer.
class FdLine : public LineBackend {
public:
    ~FdLine() override;
    void Transmit(std::uint8_t byte, std::uint64_t time) override;
    bool TakesMore() const override;
    void SetOutputs(bool dtr, bool rts, std::uint64_t time) override;
    void SetFormat(std::uint32_t bps, std::uint8_t lcr) override;
    void Exchange(std::uint64_t time) override;
    LineInputs Inputs() const override { return {Clear(), true, false, Attached()}; }
    LineOutputs PresentOutputs() const override { return {true, true}; }
    int WaitFd() const override;

protected:
    FdLine() = default;
    // Descriptors this line reads and writes; `own` ones are closed when replaced.
    void Attach(int in_fd, int out_fd, bool own);
    void Detach();
    bool Attached() const { return in_fd_ >= 0; }
    bool Dtr() const { return dtr_; }
    // A line that hangs up on DTR low, as a modem drops a call, does so at the first pass after
    // DTR fell, and wakes the machine for it: a drop between two passes (a port being opened
    // lowers and raises DTR) goes unseen, as a modem takes such a glitch for no hang-up.
    std::uint64_t HangUpDue() const { return hang_up_due_; }
    // True once per drop that is still on.
    bool TakeHangUp();
    // CTS: the output waiting for the descriptor leaves room for more.
    bool Clear() const { return clear_; }
    // The line would take input from its descriptor now.
    bool WantsInput() const;
    // The peer went away (end of file or hang-up).
    virtual void PeerGone() { Detach(); }
    // Output not yet handed to the descriptor is dropped.
    void DropOutput();

private:
    void Flush();
    // Characters the line holds for the UART at most: the lookahead at the line's speed.
    std::size_t Lookahead() const;

    int in_fd_ = -1, out_fd_ = -1;
    int writer_ = -1;  // the line's own non-blocking descriptor for output to a blocking one
    bool own_ = false;
    bool out_socket_ = false;
    bool blocking_ = false;  // a descriptor shared with others (standard input) stays blocking
    bool dtr_ = true, rts_ = true;
    std::uint64_t hang_up_due_ = kNever;
    std::uint64_t char_ns_ = 1041667;  // 9600 bps, 10 bits
    std::vector<std::uint8_t> pending_;
    bool full_ = false;  // the descriptor took no more at the last try: wait for the next pass
    bool clear_ = true;
};

// A pseudo-terminal; the slave's name is linked from `link` when one is given, and written to
// standard error when not. DCD follows whether a peer holds the slave open; what a peer leaves
// unread goes with it. DTR low hangs the peer up as a modem drops a call: the pseudo-terminal
// is closed, and a fresh one, linked or named in its place, takes the next peer once DTR is up
// again. One program holds a link at a time, by a lock on the file LINK.lock
// beside it: another one given the link finds it in use, unless the holder started it and waits
// for it, and then uses the holder's pseudo-terminal, whose peer it cannot hang up (the holder
// keeps it open).
class PtyLine : public FdLine {
public:
    static std::unique_ptr<PtyLine> Open(const std::string& link, std::string& error);
    ~PtyLine() override;
    // Output while no peer holds the slave goes nowhere, as on a line with no one at its end.
    void Transmit(std::uint8_t byte, std::uint64_t time) override;
    void Exchange(std::uint64_t time) override;
    LineInputs Inputs() const override { return {Clear(), true, false, peer_}; }
    std::uint64_t NextEvent() const override { return HangUpDue(); }
    int WaitFd() const override { return peer_ ? FdLine::WaitFd() : -1; }
    const std::string& SlaveName() const { return slave_; }

private:
    PtyLine() = default;
    // Opens a pseudo-terminal for the next peer, linked from `link` or named on standard error.
    bool MakePseudoTerminal(const std::string& link, std::string& error);
    void HangUp();
    // Takes the pseudo-terminal `link` names from the master that the holder handed on.
    bool AttachToHolders(const std::string& link);
    // A peer holds the slave open now.
    bool PeerThere() const;
    void PeerGone() override;

    std::string slave_, link_, lock_path_;
    int master_ = -1;
    bool holders_ = false;                 // the master is the holder's, handed on to this one
    int lock_ = -1;                        // the locked LINK.lock
    int undo_ = -1, undo_lock_ = -1;       // the link's and the lock file's removal on a signal
    bool peer_ = false;
};

// Listens on 127.0.0.1:PORT (0: any free port, written to standard error) for one peer at a
// time; DCD while one is connected, RI for one ring when it connects, and DTR low hangs the peer
// up; while it stays low the next peer waits.
class TcpLine : public FdLine {
public:
    static std::unique_ptr<TcpLine> Listen(const std::string& port, std::string& error);
    ~TcpLine() override;
    void Exchange(std::uint64_t time) override;
    void Poll(std::uint64_t time) override { now_ = time; }
    LineInputs Inputs() const override { return {Clear(), true, now_ < ring_until_, Attached()}; }
    std::uint64_t NextEvent() const override {
        return std::min(HangUpDue(), now_ < ring_until_ ? ring_until_ : kNever);
    }
    int WaitFd() const override { return Attached() ? FdLine::WaitFd() : Dtr() ? listener_ : -1; }
    int Port() const { return port_; }

private:
    TcpLine() = default;

    int listener_ = -1;
    int port_ = 0;
    std::uint64_t now_ = 0, ring_until_ = 0;
};

// The program's standard input and output; DCD until standard input ends.
class StdioLine : public FdLine {
public:
    StdioLine() { Attach(0, 1, false); }
};

// A serial device set raw, its DTR and RTS driven and CTS, DSR, RI and DCD read through the
// device's modem lines. A device without modem lines (a pseudo-terminal), or one opened `local`
// (a three-wire cable), reads CTS, DSR and DCD up. The settings go to the device once per pass
// when they changed, so a program setting its line writes them once, as they end up; the
// device's own settings are put back when the line closes. One program holds a device at a
// time: another one asking for it finds it in use, unless the holder started it and waits for it.
class TtyLine : public FdLine {
public:
    static std::unique_ptr<TtyLine> Open(const std::string& device, bool local, std::string& error);
    ~TtyLine() override;
    void Exchange(std::uint64_t time) override;
    void SetOutputs(bool dtr, bool rts, std::uint64_t time) override;
    void SetBreak(bool on, std::uint64_t time) override;
    void SetFormat(std::uint32_t bps, std::uint8_t lcr) override;
    // A device gone away (unplugged, or a pseudo-terminal's far end closed) reads as no cable.
    // CTS falls too while the device takes too little of the output.
    LineInputs Inputs() const override;
    LineOutputs PresentOutputs() const override { return present_; }

private:
    TtyLine() = default;
    void ReadModemLines();

    int fd_ = -1;
    bool modem_lines_ = true;  // the device has DTR, RTS and the status lines
    bool read_inputs_ = true;  // ... and its cable carries the status lines
    TtySettings saved_, wanted_, applied_;
    LineInputs inputs_{true, true, false, true};
    LineOutputs present_;
    int undo_ = -1;  // the settings' restoring on a signal
};

}  // namespace ormb::pc
