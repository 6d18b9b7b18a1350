// The directory calls: change, make and remove.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/dos.h"
#include "platform/dos/errors.h"
#include "platform/dos/paths.h"

namespace ormb::dos {
namespace {

// Each call resolves its DOS path to components and a host path through ResolveDirectory, then
// acts on the host directory. ChDir changes no process directory: it checks the target with stat
// and stores its joined components as the drive's directory. RmDir compares against that same
// stored form, so both must build it with JoinComponents.
bool NamesDrive(std::string_view path) { return path.size() >= 2 && path[1] == ':'; }

// Resolves a path that names a directory: its whole DOS form must fit the directory limit.
std::uint16_t ResolveDirectory(std::string_view path, detail::Mapped& mapped) {
    if (auto e = detail::Injected()) return e;
    if (auto e = detail::Resolve(path, mapped)) return e;
    if (mapped.device || !mapped.parent_found ||
        detail::JoinComponents(mapped.components, mapped.components.size()).size() > detail::kMaxDirectory) {
        return detail::Fail(kPathNotFound);
    }
    return kOk;
}

}  // namespace

// A drive letter in the path also selects that drive, as the run-time's ChDir does.
std::uint16_t ChDir(std::string_view path) {
    if (NamesDrive(path)) {
        // Clearing bit 0x20 upper-cases a letter: 'c' (0x63) becomes 'C' (0x43), which gives drive
        // index 2 below.
        const char letter = static_cast<char>(path[0] & ~0x20);
        if (letter < 'A' || letter > 'Z' || detail::DriveRoot(static_cast<std::uint8_t>(letter - 'A')).empty()) {
            return detail::Fail(kInvalidDrive);
        }
    }
    detail::Mapped mapped;
    if (auto e = ResolveDirectory(path, mapped)) return e;
    struct stat st;
    if (::stat(mapped.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return detail::Fail(kPathNotFound);
    // Stored only once stat has confirmed a directory, so a failed call leaves the drive's
    // directory as it was.
    detail::DriveDirectory(mapped.drive) = detail::JoinComponents(mapped.components, mapped.components.size());
    if (NamesDrive(path)) detail::SelectDrive(mapped.drive);
    return kOk;
}

std::uint16_t MkDir(std::string_view path) {
    detail::Mapped mapped;
    if (auto e = ResolveDirectory(path, mapped)) return e;
    // No components means the drive's root, which can be neither made nor, in RmDir, removed.
    if (mapped.components.empty()) return detail::Fail(kAccessDenied);
    if (::mkdir(mapped.host.c_str(), 0777) != 0) {
        return detail::Fail(errno == ENOENT ? std::uint16_t{kPathNotFound} : detail::FromErrno(errno, kAccessDenied));
    }
    return kOk;
}

std::uint16_t RmDir(std::string_view path) {
    detail::Mapped mapped;
    if (auto e = ResolveDirectory(path, mapped)) return e;
    if (mapped.components.empty()) return detail::Fail(kAccessDenied);
    // The comparison uses the path's own drive, so the directory held for a drive that is not
    // selected is refused too.
    if (detail::JoinComponents(mapped.components, mapped.components.size()) == detail::DriveDirectory(mapped.drive)) {
        return detail::Fail(kRemoveCurrentDirectory);
    }
    if (::rmdir(mapped.host.c_str()) != 0) {
        return detail::Fail(errno == ENOENT ? std::uint16_t{kPathNotFound} : detail::FromErrno(errno, kAccessDenied));
    }
    return kOk;
}

}  // namespace ormb::dos
