#include "platform/pc/tty_settings.h"

// The kernel's own termios2, not the C library's termios, so that no other header of this
// library may see these definitions.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstring>

namespace ormb::pc {
namespace {

static_assert(sizeof(termios2) == 44);

termios2 Get(const std::array<unsigned char, 44>& bytes) {
    termios2 t;
    std::memcpy(&t, bytes.data(), sizeof t);
    return t;
}

void Put(std::array<unsigned char, 44>& bytes, const termios2& t) { std::memcpy(bytes.data(), &t, sizeof t); }

}  // namespace

bool TtySettings::Read(int fd) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    Put(bytes_, t);
    return true;
}

bool TtySettings::Write(int fd) const {
    termios2 t = Get(bytes_);
    return ioctl(fd, TCSETS2, &t) == 0;
}

void TtySettings::MakeRaw() {
    termios2 t = Get(bytes_);
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~CRTSCTS;  // the UART's driver does its own flow control through the lines
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    Put(bytes_, t);
}

void TtySettings::SetFormat(std::uint32_t bps, std::uint8_t lcr) {
    struct Speed {
        std::uint32_t bps;
        tcflag_t code;
    };
    // Standard speeds keep their codes for programs that read the settings with the C library.
    static constexpr Speed kSpeeds[] = {{110, B110},     {300, B300},     {600, B600},     {1200, B1200},
                                        {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200},
                                        {38400, B38400}, {57600, B57600}, {115200, B115200}};
    termios2 t = Get(bytes_);
    tcflag_t code = BOTHER;
    for (const Speed& s : kSpeeds) {
        if (s.bps == bps) code = s.code;
    }
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= code;
    t.c_ispeed = t.c_ospeed = bps;
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    t.c_cflag |= kSizes[lcr & 0x03];
    if (lcr & 0x04) t.c_cflag |= CSTOPB;
    if (lcr & 0x08) t.c_cflag |= PARENB;
    if ((lcr & 0x08) && !(lcr & 0x10)) t.c_cflag |= PARODD;
    if ((lcr & 0x08) && (lcr & 0x20)) t.c_cflag |= CMSPAR;
    Put(bytes_, t);
}

std::uint32_t TtySettings::Speed() const { return Get(bytes_).c_ospeed; }

}  // namespace ormb::pc
