/*
 * Gives fuzz inputs a scratch drive and turns their bytes into files and arguments.
 * LLVMFuzzerInitialize creates the directory and stores it in Root, on which the path helpers
 * depend, so it has to run before them. A target that needs files then calls NewRun, cuts its
 * input with Parts and stores the pieces with WriteFiles before it runs its program.
 */
#include "fuzz/harness.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kit/command.h"
#include "platform/clock/clock.h"
#include "platform/dos/dos.h"
#include "platform/keyboard/keyboard.h"
#include "platform/video/video.h"

namespace ormb::fuzz {
namespace {

namespace fs = std::filesystem;

fs::path& Root() {
    static fs::path root;
    return root;
}

fs::path HostPath(std::string_view dos_path) {
    std::string name(dos_path);
    for (char& c : name) c = c == '\\' ? '/' : c;
    return Root() / name;
}

void RemoveRoot() {
    // The error code overload keeps a failed removal from throwing while the process exits.
    std::error_code ignored;
    fs::remove_all(Root(), ignored);
}

}  // namespace

void NewRun() {
    dos::ResetForTests();  // closes what the last input left open
    // Only the entries go; the root itself stays, as ORMB_DRIVES names it for the whole process.
    for (const fs::directory_entry& entry : fs::directory_iterator(Root())) fs::remove_all(entry.path());
    video::ResetForTests();
    kbd::ResetForTests();
    kit::ResetCommandProcessors();
    // A fixed start time lets the same input see the same clock on every run.
    clock::UseVirtualClock("2026-06-01 12:00:00.00");
}

std::string_view Text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

std::vector<std::string_view> Parts(const std::uint8_t* data, std::size_t size, std::size_t count) {
    std::vector<std::string_view> parts;
    std::string_view rest = Text(data, size);
    while (parts.size() + 1 < count) {
        // For a count of 3, "a<marker>b" gives "a", "b" and an empty part; markers beyond the
        // count stay in the last part. The parts are views into the input and live no longer than
        // it does.
        const std::size_t at = rest.find(kPartMarker);
        if (at == std::string_view::npos) break;
        parts.push_back(rest.substr(0, at));
        rest.remove_prefix(at + kPartMarker.size());
    }
    parts.push_back(rest);
    parts.resize(count);
    return parts;
}

void InDriveC(const std::function<void()>& routine) {
    const fs::path started = fs::current_path();
    fs::current_path(Root());
    routine();
    fs::current_path(started);
}

std::vector<std::string> CommandLine(std::string_view program, std::string_view text) {
    std::vector<std::string> argv{std::string(program)};
    for (std::size_t at = text.find_first_not_of(' '); at != std::string_view::npos;
         at = text.find_first_not_of(' ', at)) {
        // The last word has no blank after it, so npos is cut to the text's end, where the next
        // search finds nothing and the loop stops.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        argv.emplace_back(text.substr(at, end - at));
        at = end;
    }
    return argv;
}

void MakeDirectory(std::string_view dos_path) { fs::create_directories(HostPath(dos_path)); }

std::uintmax_t FileSize(std::string_view dos_path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(HostPath(dos_path), error);
    return error ? 0 : size;
}

void WriteFile(std::string_view dos_path, std::string_view bytes) {
    const fs::path path = HostPath(dos_path);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WriteFiles(std::span<const char* const> names, const std::vector<std::string_view>& parts) {
    for (std::size_t n = 0; n < names.size() && n < parts.size(); ++n) {
        if (!parts[n].empty()) WriteFile(names[n], parts[n]);
    }
}

}  // namespace ormb::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    namespace fs = std::filesystem;
    // Under TMPDIR: scripts/fuzz points it at a directory in memory that it removes afterwards,
    // also when a finding ended the process before it could clean up.
    std::string pattern = (fs::temp_directory_path() / "ormb-fuzz-XXXXXX").string();
    // The call replaces the X's in the string itself, so pattern holds the real directory name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    ormb::fuzz::Root() = fs::canonical(pattern);
    // Registered after Root() has built its static path, so at exit the removal runs before that
    // path is destroyed.
    std::atexit(ormb::fuzz::RemoveRoot);
    ::setenv("ORMB_DRIVES", ("C=" + ormb::fuzz::Root().string()).c_str(), 1);
    ::setenv("ORMB_VIDEO", "headless", 1);
    ::unsetenv("ORMB_KEYS");
    ::unsetenv("QXHOME");
    ::unsetenv("QXNODEID");
    return 0;
}
