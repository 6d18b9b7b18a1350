/*
 * Copies and deletes files and creates directories through the DOS layer. CopyFileTo first has
 * CompareFiles look up both names on the host, because creating the destination empties it and a
 * file copied onto itself would be lost; then it moves the data in blocks.
 */
#include "config/file_services.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "config/records/record_file.h"
#include "platform/dos/dos.h"

namespace ormb::config {
namespace {

constexpr std::uint32_t kCopyBuffer = 10240;

// Lets each early return of the copy close what it had opened.
struct HandleCloser {
    dos::Handle handle = dos::kNoHandle;
    ~HandleCloser() {
        if (handle != dos::kNoHandle) dos::Close(handle);
    }
};

enum class Identity : std::uint8_t { kMissing, kSame, kDifferent };

// Whether two names reach the same file, whatever drive map or spelling leads there.
Identity CompareFiles(std::string_view source, std::string_view destination) {
    struct stat a, b;
    const auto from = dos::HostPath(source);
    if (!from || ::stat(from->c_str(), &a) != 0 || !S_ISREG(a.st_mode)) return Identity::kMissing;
    const auto to = dos::HostPath(destination);
    if (to && ::stat(to->c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
        return Identity::kSame;
    }
    // A destination that does not exist yet also lands here.
    return Identity::kDifferent;
}

}  // namespace

void DeleteFileNamed(std::string_view name) { dos::Delete(name); }

bool CopyFileTo(std::string_view source, std::string_view destination) {
    switch (CompareFiles(source, destination)) {
    case Identity::kMissing: return false;
    case Identity::kSame: return true;
    case Identity::kDifferent: break;
    }
    HandleCloser in, out;
    if (dos::Open(source, dos::mode::kRead | dos::mode::kDenyNone, in.handle) != dos::kOk) return false;
    if (dos::Create(destination, 0, out.handle) != dos::kOk) return false;
    const auto buffer = std::make_unique<std::uint8_t[]>(kCopyBuffer);
    for (;;) {
        std::uint32_t got = 0, put = 0;
        if (dos::Read(in.handle, buffer.get(), kCopyBuffer, got) != dos::kOk) return false;
        if (got == 0) break;
        // On a full disk DOS reports success with a smaller count, so the count is checked too.
        if (dos::Write(out.handle, buffer.get(), got, put) != dos::kOk || put != got) return false;
    }
    // The handle is taken from its closer first, so that it is closed once and a failed close
    // reaches the caller.
    const dos::Handle h = out.handle;
    out.handle = dos::kNoHandle;
    return dos::Close(h) == dos::kOk;
}

bool CreatePathLevels(std::string_view path) {
    for (std::size_t i = 1; i + 1 < path.size(); ++i) {
        // For "C:\A\B" the backslash after the colon is skipped, the next one yields "C:\A", and
        // the full path is made after the loop.
        if (path[i] != '\\' || path[i - 1] == ':') continue;
        const std::string_view level = path.substr(0, i);
        if (!DirectoryExists(level) && dos::MkDir(level) != dos::kOk) return false;
    }
    return DirectoryExists(path) || dos::MkDir(path) == dos::kOk;
}

}  // namespace ormb::config
