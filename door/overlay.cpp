#include "door/overlay.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/runtime/exit_chain.h"

namespace ormb::door {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOverlayName = "VARNOK.OVR";
constexpr const char* kAbiSymbol = "varnok_ovr_abi";
constexpr const char* kStartSymbol = "varnok_ovr_start";
constexpr const char* kMainSymbol = "varnok_ovr_main";
constexpr int kOverlayError = 208;

using Entry = void (*)();

struct Overlay {
    void* handle = nullptr;
    Entry start = nullptr;
    Entry main = nullptr;
};

Overlay g_overlay;

// Reads `count` bytes at `offset`; false when the file ends first.
bool ReadAt(int fd, void* to, std::size_t count, off_t offset) {
    return ::pread(fd, to, count, offset) == static_cast<ssize_t>(count);
}

// A shared object for this machine whose header and loaded segments all lie inside the file:
// the loader maps segments without checking that, and a cut file would crash the program.
bool WholeSharedObject(int fd) {
    struct stat st{};
    Elf64_Ehdr header{};
    if (::fstat(fd, &st) != 0 || !ReadAt(fd, &header, sizeof header, 0)) return false;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_type != ET_DYN || header.e_phentsize != sizeof(Elf64_Phdr)) {
        return false;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        if (!ReadAt(fd, &segment, sizeof segment, static_cast<off_t>(header.e_phoff + std::uint64_t{i} * sizeof segment))) {
            return false;
        }
        if (segment.p_type == PT_LOAD &&
            (segment.p_offset > size || segment.p_filesz > size - segment.p_offset)) {
            return false;
        }
    }
    return true;
}

void CloseOverlay() {
    if (g_overlay.handle) ::dlclose(g_overlay.handle);
    g_overlay = {};
}

// The directory the program was started from: that of its command name, else of its image.
fs::path ProgramDirectory() {
    const fs::path named = rt::ParamStr(0);
    std::error_code ec;
    if (named.has_parent_path()) return fs::absolute(named, ec).parent_path();
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

// The overlay's name in `dir`, found whatever its case.
fs::path FindOverlay(const fs::path& dir) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        std::string name = entry.path().filename().string();
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (name == kOverlayName && entry.is_regular_file(ec)) return entry.path();
    }
    return dir / kOverlayName;
}

// Loads `file` as the overlay; false, and nothing installed, when it cannot be used.
bool OpenOverlay(const fs::path& file) {
    CloseOverlay();
    // The file checked is the one loaded: both go through one open handle.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    void* handle = nullptr;
    if (WholeSharedObject(fd)) {
        const std::string opened = "/proc/self/fd/" + std::to_string(fd);
        handle = ::dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ::close(fd);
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

void InitOverlayUnit() { OpenOverlay(FindOverlay(ProgramDirectory())); }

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
