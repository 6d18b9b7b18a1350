// Lines that carry bytes through a file descriptor: a pseudo-terminal for peers such as socat or
// a terminal program, a TCP socket on the loopback interface, the program's standard input and
// output, and a real serial device through termios.
#pragma once

#include <memory>
#include <string>
#include <termios.h>
#include <vector>

#include "platform/pc/line.h"

namespace ormb::pc {

class FdLine : public LineBackend {
public:
    ~FdLine() override;
    void Transmit(std::uint8_t byte, std::uint64_t time) override;
    void Poll(std::uint64_t time) override;
    int WaitFd() const override { return in_fd_; }

protected:
    FdLine() = default;
    // Descriptors this line reads and writes; `own` ones are closed when replaced.
    void Attach(int in_fd, int out_fd, bool own);
    void Detach();
    bool Attached() const { return in_fd_ >= 0; }
    // The peer went away (end of file or hang-up).
    virtual void PeerGone() { Detach(); }

private:
    void Flush();

    int in_fd_ = -1, out_fd_ = -1;
    bool own_ = false;
    bool out_socket_ = false;
    std::vector<std::uint8_t> pending_;
};

// A pseudo-terminal; the slave's name is linked from `link` when one is given. DCD follows
// whether a peer holds the slave open.
class PtyLine : public FdLine {
public:
    static std::unique_ptr<PtyLine> Open(const std::string& link, std::string& error);
    ~PtyLine() override;
    void Poll(std::uint64_t time) override;
    LineInputs Inputs() const override { return {true, true, false, peer_}; }
    const std::string& SlaveName() const { return slave_; }

private:
    PtyLine() = default;
    void PeerGone() override { peer_ = false; }

    std::string slave_, link_;
    int master_ = -1;
    bool peer_ = false;
};

// Listens on 127.0.0.1:PORT (0: any free port) for one peer at a time; DCD while one is connected,
// RI for one ring when it connects, and a DTR drop hangs the peer up.
class TcpLine : public FdLine {
public:
    static std::unique_ptr<TcpLine> Listen(const std::string& port, std::string& error);
    ~TcpLine() override;
    void Poll(std::uint64_t time) override;
    void SetOutputs(bool dtr, bool rts, std::uint64_t time) override;
    LineInputs Inputs() const override { return {true, true, now_ < ring_until_, Attached()}; }
    std::uint64_t NextEvent() const override { return now_ < ring_until_ ? ring_until_ : kNever; }
    int Port() const { return port_; }

private:
    TcpLine() = default;

    int listener_ = -1;
    int port_ = 0;
    bool dtr_ = false;
    std::uint64_t now_ = 0, ring_until_ = 0;
};

// The program's standard input and output; DCD until standard input ends.
class StdioLine : public FdLine {
public:
    StdioLine() { Attach(0, 1, false); }
    LineInputs Inputs() const override { return {true, true, false, Attached()}; }
};

// A serial device set raw through termios, its modem lines driven and read with ioctls. The
// device's settings are put back when the line closes.
class TtyLine : public FdLine {
public:
    static std::unique_ptr<TtyLine> Open(const std::string& device, std::string& error);
    ~TtyLine() override;
    void Poll(std::uint64_t time) override;
    void SetOutputs(bool dtr, bool rts, std::uint64_t time) override;
    void SetBreak(bool on, std::uint64_t time) override;
    void SetFormat(std::uint32_t bps, std::uint8_t lcr) override;
    LineInputs Inputs() const override { return inputs_; }

private:
    TtyLine() = default;

    int fd_ = -1;
    termios saved_{};
    LineInputs inputs_;
};

}  // namespace ormb::pc
