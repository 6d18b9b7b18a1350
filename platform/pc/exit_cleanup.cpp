/*
 * Keeps a fixed table of things to undo when a signal ends the program. Take fills a free entry
 * and Forget releases it, while OnSignal walks the entries in use. The first entry taken also
 * installs the handler, which keeps the earlier ones to pass the signal on to.
 */
#include "platform/pc/exit_cleanup.h"

#include <array>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace ormb::pc {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Filled before the handlers can see it, read only by them: plain data, async-signal-safe.
struct Undo {
    volatile std::sig_atomic_t used = 0;
    int fd = -1;  // restore `settings` on it, or unlink `link` when -1
    TtySettings settings;
    char link[256] = {};
};

std::array<Undo, 16> g_undo;
struct sigaction g_previous[std::size(kSignals)];
bool g_installed = false;

void OnSignal(int sig) {
    for (Undo& u : g_undo) {
        if (!u.used) continue;
        if (u.fd >= 0) {
            u.settings.Write(u.fd);
        } else {
            unlink(u.link);
        }
    }
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        if (kSignals[i] != sig) continue;
        // Put back before the earlier handler is called, so that a signal it raises again does not
        // come back here.
        sigaction(sig, &g_previous[i], nullptr);
        if (g_previous[i].sa_handler != SIG_DFL && g_previous[i].sa_handler != SIG_IGN) {
            g_previous[i].sa_handler(sig);  // the terminal's: puts the screen back, then ends
        }
    }
    signal(sig, SIG_DFL);
    // The signal is blocked while its handler runs, so this one takes effect on return and ends
    // the program with the signal's own status.
    raise(sig);
}

void Install() {
    // A second installation would save OnSignal as its own predecessor.
    if (g_installed) return;
    g_installed = true;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        sigaction(kSignals[i], &action, &g_previous[i]);
    }
}

int Take(int fd, const TtySettings* settings, const std::string& link) {
    if (link.size() >= sizeof(Undo::link)) return -1;
    for (std::size_t i = 0; i < g_undo.size(); ++i) {
        Undo& u = g_undo[i];
        if (u.used) continue;
        u.fd = fd;
        if (settings) u.settings = *settings;
        std::memcpy(u.link, link.c_str(), link.size() + 1);
        // Set after the other fields, as the handler skips an entry while this is 0.
        u.used = 1;
        Install();
        return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

int RestoreOnSignal(int fd, const TtySettings& settings) { return Take(fd, &settings, ""); }

int UnlinkOnSignal(const std::string& link) { return Take(-1, nullptr, link); }

void Forget(int ticket) {
    // Only frees the entry and undoes nothing; a ticket of -1 is ignored.
    if (ticket >= 0) g_undo[static_cast<std::size_t>(ticket)].used = 0;
}

}  // namespace ormb::pc
