#include "door/overlay.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "door/overlay_check.h"
#include "door/overlay_interface.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/text.h"

namespace ormb::door {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOverlayName = "VARNOK.OVR";
constexpr const char* kAbiSymbol = "varnok_ovr_abi";
constexpr const char* kStartSymbol = "varnok_ovr_start";
constexpr const char* kMainSymbol = "varnok_ovr_main";
constexpr int kOverlayError = 208;
// Far more than any overlay needs; a larger file is no overlay.
constexpr off_t kLargestOverlay = off_t{256} << 20;

using Entry = void (*)();

struct Overlay {
    void* handle = nullptr;
    Entry start = nullptr;
    Entry main = nullptr;
};

Overlay g_overlay;

void CloseOverlay() {
    if (g_overlay.handle) ::dlclose(g_overlay.handle);
    g_overlay = {};
}

// The overlay's name in `dir`, found whatever its case.
fs::path FindOverlay(const fs::path& dir) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (rt::UpperCase(entry.path().filename().string()) == kOverlayName && entry.is_regular_file(ec)) return entry.path();
    }
    return dir / kOverlayName;
}

// The whole file, when it is a regular file of a size an overlay may have (opened without
// waiting, so that a pipe of that name cannot hold the program up).
std::optional<std::vector<unsigned char>> ReadOverlay(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::optional<std::vector<unsigned char>> bytes;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kLargestOverlay) {
        bytes.emplace(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < bytes->size()) {
            const ssize_t got = ::read(fd, bytes->data() + done, bytes->size() - done);
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        if (done != bytes->size()) bytes.reset();
    }
    ::close(fd);
    return bytes;
}

// Loads the checked bytes themselves from a sealed memory file, so that what runs is what was
// checked whatever happens to the file on disk meanwhile.
void* LoadImage(const std::vector<unsigned char>& image) {
    const int fd = ::memfd_create(kOverlayName, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return nullptr;
    void* handle = nullptr;
    if (::write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size()) &&
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0) {
        const std::string opened = "/proc/self/fd/" + std::to_string(fd);
        handle = ::dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ::close(fd);
    return handle;
}

// Loads `file` as the overlay; false, and nothing installed, when it cannot be used.
bool OpenOverlay(const fs::path& file) {
    CloseOverlay();
    const auto image = ReadOverlay(file);
    if (!image || !OverlayImageSound(*image)) return false;
    void* handle = LoadImage(*image);
    if (!handle) return false;
    const auto abi = reinterpret_cast<int (*)()>(::dlsym(handle, kAbiSymbol));
    const auto start = reinterpret_cast<Entry>(::dlsym(handle, kStartSymbol));
    const auto main = reinterpret_cast<Entry>(::dlsym(handle, kMainSymbol));
    if (!abi || !start || !main || abi() != kOverlayAbi) {
        ::dlclose(handle);
        return false;
    }
    g_overlay = {handle, start, main};
    return true;
}

}  // namespace

void InitOverlayUnit() { OpenOverlay(FindOverlay(rt::ProgramDirectory())); }

void RequireOverlay() {
    if (!g_overlay.handle) rt::RunError(kOverlayError);
}

void StartOverlaidModule() {
    RequireOverlay();
    g_overlay.start();
}

void RunOverlaidMain() {
    RequireOverlay();
    g_overlay.main();
}

}  // namespace ormb::door
