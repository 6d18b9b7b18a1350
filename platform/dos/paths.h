// Resolution of DOS paths onto the mapped Linux directories.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ormb::dos::detail {

struct Mapped {
    std::uint8_t drive = 0;               // 0 = A
    std::vector<std::string> components;  // DOS form, upper case; empty for the root
    std::string host;                     // the Linux path
    bool parent_found = true;             // every directory above the last component exists
    bool device = false;                  // the NUL device
};

// What the last component may hold: a plain name, or the wildcards of a search pattern.
enum class LastPart : std::uint8_t { kName, kPattern };

// Resolves `path` against the drive map and the current directories; answers the DOS error
// (15 is never given here: an unknown drive in a path is 3, as DOS answers).
std::uint16_t Resolve(std::string_view path, Mapped& out, LastPart last = LastPart::kName);

// "C:\DIR\NAME" for a resolved path.
std::string DosForm(const Mapped& mapped);

// The DOS form of the components' directory part ("DIR\SUB"), as GetCurrentDir gives it.
std::string JoinComponents(const std::vector<std::string>& components, std::size_t count);

// The mapped root of a drive (0 = A), empty when the letter is not mapped.
const std::string& DriveRoot(std::uint8_t drive);

// The current directory of a mapped drive (0 = A) in GetCurrentDir's form, and the drive
// selection.
std::string& DriveDirectory(std::uint8_t drive);
void SelectDrive(std::uint8_t drive);

// The longest directory part DOS keeps ("DIR\SUB" without drive and leading backslash).
constexpr std::size_t kMaxDirectory = 64;

// A name component in DOS form (upper case, a lone trailing dot dropped), or empty when it is
// not a valid 8.3 name; `wildcards` admits "*" and "?".
std::string DosComponent(std::string_view text, bool wildcards);

// Equality of names in DOS's upper case, that of code page 437 (u-umlaut 81h is 9Ah).
bool SameName(std::string_view a, std::string_view b);

// The bytes a directory entry's name has in DOS: for a name in UTF-8 beyond ASCII (as copy
// tools and FAT mounts give the names of a DOS disk) its code page 437 form, else its own bytes.
std::string DosSpelling(std::string_view host_name);

// Of two entries that DOS sees under the one name `dos` (FOO.TXT and foo.txt merged into one
// directory), whether it sees `a` rather than `b`: the entry of exactly that name, then one
// whose UTF-8 spelling is that name, then the first in byte order (upper case before lower).
bool SeenBefore(std::string_view a, std::string_view b, std::string_view dos);

void ResetPaths();

}  // namespace ormb::dos::detail
