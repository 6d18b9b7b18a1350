// Calls on names: delete, rename and attributes.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/dos.h"
#include "platform/dos/errors.h"
#include "platform/dos/paths.h"
#include "platform/dos/sharing.h"

namespace ormb::dos {
namespace {

// Resolves the name of an existing file or directory.
std::uint16_t ResolveExisting(std::string_view path, detail::Mapped& mapped, struct stat& st) {
    if (auto e = detail::Injected()) return e;
    if (auto e = detail::Resolve(path, mapped)) return e;
    // NUL resolves to /dev/null, which stat would find, so a device has to be turned away before
    // the lookup.
    if (mapped.device) return detail::Fail(kAccessDenied);
    // Resolve accepts a path whose last part is missing, so existence is settled here.
    // parent_found tells the two errors apart: for DATA\X.TXT, a missing DATA gives kPathNotFound,
    // a missing X.TXT inside it kFileNotFound.
    if (::stat(mapped.host.c_str(), &st) != 0) {
        return detail::Fail(mapped.parent_found ? kFileNotFound : kPathNotFound);
    }
    return kOk;
}

// A file that any handle holds open can be neither deleted, nor renamed, nor replaced, as under
// DOS file sharing.
std::uint16_t ChangeName(detail::NameChange change, const detail::Mapped& from, const detail::Mapped* to) {
    // A delete has no second name, hence the null pointer. The answer is an errno value or 0.
    const int error = detail::ChangeUnlessOpen(change, from.host.c_str(), to ? to->host.c_str() : nullptr);
    if (error == EBUSY) return detail::Fail(kAccessDenied, kSharingViolation);
    if (error != 0) return detail::Fail(detail::FromErrno(error, kAccessDenied));
    return kOk;
}

}  // namespace

std::uint16_t Delete(std::string_view path) {
    detail::Mapped mapped;
    struct stat st;
    if (auto e = ResolveExisting(path, mapped, st)) return e;
    if (S_ISDIR(st.st_mode)) return detail::Fail(kAccessDenied);
    // Linux unlinks a file by the permissions of its directory, not of the file, so the read-only
    // attribute has to be enforced here. GetAttributes reads it from the same owner write bit.
    if ((st.st_mode & S_IWUSR) == 0) return detail::Fail(kAccessDenied);
    return ChangeName(detail::NameChange::kDelete, mapped, nullptr);
}

namespace {

// The checks a rename makes before it moves anything; `target` receives the new name.
std::uint16_t CheckRename(std::string_view from, std::string_view to, detail::Mapped& source,
                          detail::Mapped& target, struct stat& st) {
    if (auto e = ResolveExisting(from, source, st)) return e;
    if (auto e = detail::Resolve(to, target)) return e;
    if (target.drive != source.drive) return detail::Fail(kNotSameDevice);
    if (target.device) return detail::Fail(kAccessDenied);
    // The new name itself need not exist, but the directory that is to hold it must.
    if (!target.parent_found) return detail::Fail(kPathNotFound);
    return kOk;
}

}  // namespace

std::uint16_t Rename(std::string_view from, std::string_view to) {
    detail::Mapped source, target;
    struct stat st;
    // Unlike ReplaceFile, a rename takes directories and read-only files too, so `st` is not
    // looked at afterwards.
    if (auto e = CheckRename(from, to, source, target, st)) return e;
    return ChangeName(detail::NameChange::kRename, source, &target);
}

std::uint16_t ReplaceFile(std::string_view from, std::string_view to) {
    detail::Mapped source, target;
    struct stat st;
    if (auto e = CheckRename(from, to, source, target, st)) return e;
    if (S_ISDIR(st.st_mode)) return detail::Fail(kAccessDenied);
    struct stat old;
    // A missing target passes, as there is nothing to protect. An existing one must meet the same
    // conditions as a file to be deleted.
    if (::stat(target.host.c_str(), &old) == 0 && (S_ISDIR(old.st_mode) || (old.st_mode & S_IWUSR) == 0)) {
        return detail::Fail(kAccessDenied);
    }
    return ChangeName(detail::NameChange::kReplace, source, &target);
}

std::uint16_t GetAttributes(std::string_view path, std::uint16_t& attributes) {
    detail::Mapped mapped;
    struct stat st;
    if (auto e = ResolveExisting(path, mapped, st)) return e;
    // Cleared after the lookup, so a failed call leaves the caller's value alone. A writable file
    // answers 0.
    attributes = 0;
    if (S_ISDIR(st.st_mode)) attributes |= attr::kDirectory;
    if ((st.st_mode & S_IWUSR) == 0) attributes |= attr::kReadOnly;
    return kOk;
}

// Only the read-only bit has a Linux counterpart (the write permissions); hidden, system and
// archive are accepted and not kept.
std::uint16_t SetAttributes(std::string_view path, std::uint16_t attributes) {
    if (attributes & (attr::kDirectory | attr::kVolumeLabel)) return detail::Fail(kAccessDenied);
    detail::Mapped mapped;
    struct stat st;
    if (auto e = ResolveExisting(path, mapped, st)) return e;
    if (S_ISDIR(st.st_mode)) return detail::Fail(kAccessDenied);
    // Drops the file type bits, which chmod does not take, and keeps the set-id and sticky bits.
    mode_t permissions = st.st_mode & 07777;
    if (attributes & attr::kReadOnly) {
        // Write permission goes for owner, group and others alike: 0644 becomes 0444.
        permissions &= static_cast<mode_t>(~0222);
    } else if ((permissions & S_IWUSR) == 0) {
        // umask can be read just by setting it, so it is set to 0 and put back at once.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // Gives the write bits a newly created file could have: 0444 under a umask of 022 gains
        // 0200 and becomes 0644. A file its owner can already write skips this branch and keeps
        // its permissions.
        permissions |= 0222 & ~mask;
    }
    if (::chmod(mapped.host.c_str(), permissions) != 0) return detail::Fail(detail::FromErrno(errno, kAccessDenied));
    return kOk;
}

// Device and inode number together name one file, so different spellings, links and directories
// that lead to the same file give equal identities.
std::uint16_t GetFileIdentity(std::string_view path, FileIdentity& identity) {
    detail::Mapped mapped;
    if (auto e = detail::Resolve(path, mapped)) return e;
    struct stat st;
    if (mapped.device || ::stat(mapped.host.c_str(), &st) != 0) {
        return detail::Fail(mapped.parent_found ? kFileNotFound : kPathNotFound);
    }
    identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return kOk;
}

}  // namespace ormb::dos
