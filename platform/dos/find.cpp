// Directory search: function 4Eh's 8.3 wildcards and attribute rules.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/errors.h"
#include "platform/dos/paths.h"

namespace ormb::dos {
namespace {

// The 11-character directory-entry form of a name or pattern: the name padded to 8, the
// extension to 3, and "*" turned into "?" up to the end of its part.
std::string EntryForm(std::string_view text) {
    const std::size_t dot = text.find('.');
    const auto part = [](std::string_view s, std::size_t width) {
        std::string out;
        for (char c : s.substr(0, width)) {
            if (c == '*') break;
            out += c;
        }
        out.resize(width, s.substr(0, width).find('*') == s.npos ? ' ' : '?');
        return out;
    };
    return part(text.substr(0, dot), 8) + part(dot == text.npos ? std::string_view() : text.substr(dot + 1), 3);
}

// "?" matches any character, a padding blank included, so "A?.TXT" also finds A.TXT.
bool Matches(const std::string& pattern, const std::string& name) {
    return std::equal(pattern.begin(), pattern.end(), name.begin(),
                      [](char p, char n) { return p == '?' || p == n; });
}

std::string DosName(const std::string& host_name) {
    return detail::DosComponent(detail::DosSpelling(host_name), false);
}

// Whether a case variant listed before match `at` is still there: DOS sees that one under the
// name. One that is gone (a caller deleting what it finds) brings the next to light.
bool HiddenByVariant(const SearchRec& rec, std::size_t at, const std::string& dos) {
    for (std::size_t i = at; i-- > 0 && DosName(rec.matches[i]) == dos;) {
        struct stat st;
        if (::lstat((rec.host_directory + "/" + rec.matches[i]).c_str(), &st) == 0) return true;
    }
    return false;
}

std::uint16_t NextMatch(SearchRec& rec) {
    while (rec.next < rec.matches.size()) {
        const std::size_t at = rec.next++;
        const std::string& name = rec.matches[at];
        struct stat st;
        if (::stat((rec.host_directory + "/" + name).c_str(), &st) != 0) continue;  // gone since
        std::string dos = DosName(name);
        if (HiddenByVariant(rec, at, dos)) continue;
        const bool directory = S_ISDIR(st.st_mode);
        if (directory && !(rec.wanted & attr::kDirectory)) continue;
        const detail::PackedTime packed = detail::PackTime(st.st_mtime);
        rec.attributes = static_cast<std::uint8_t>((directory ? attr::kDirectory : 0) |
                                                   ((st.st_mode & S_IWUSR) ? 0 : attr::kReadOnly));
        rec.time = packed.time;
        rec.date = packed.date;
        rec.size = directory ? 0 : static_cast<std::int32_t>(std::min<off_t>(st.st_size, INT32_MAX));
        rec.name = std::move(dos);
        return kOk;
    }
    return detail::Fail(kNoMoreFiles);
}

}  // namespace

std::uint16_t FindFirst(std::string_view pattern, std::uint16_t attributes, SearchRec& rec) {
    if (auto e = detail::Injected()) return e;
    detail::Mapped mapped;
    if (auto e = detail::Resolve(pattern, mapped, detail::LastPart::kPattern)) return e;
    if (mapped.components.empty() || !mapped.parent_found) return detail::Fail(kPathNotFound);
    rec = SearchRec{};
    rec.host_directory = mapped.host.substr(0, mapped.host.rfind('/'));
    if (rec.host_directory.empty()) rec.host_directory = "/";
    rec.pattern = EntryForm(mapped.components.back());
    rec.wanted = attributes;
    // Drives have no volume label here, and devices are not listed.
    if (attributes == attr::kVolumeLabel || mapped.device) return detail::Fail(kNoMoreFiles);
    DIR* dir = ::opendir(rec.host_directory.c_str());
    if (!dir) return detail::Fail(kPathNotFound);
    std::vector<std::pair<std::string, std::string>> found;  // DOS name, Linux name
    while (const dirent* entry = ::readdir(dir)) {
        // Only names DOS can show are listed; "." and ".." are left out.
        const std::string spelling = detail::DosSpelling(entry->d_name);
        std::string dos = detail::DosComponent(spelling, false);
        if (!dos.empty() && detail::SameName(dos, spelling) && Matches(rec.pattern, EntryForm(dos))) {
            found.emplace_back(std::move(dos), entry->d_name);
        }
    }
    ::closedir(dir);
    // Case variants of one name follow one another, the one an open of the name reaches first.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : detail::SeenBefore(a.second, b.second, a.first);
    });
    for (auto& [dos, host] : found) rec.matches.push_back(std::move(host));
    return NextMatch(rec);
}

std::uint16_t FindNext(SearchRec& rec) {
    if (auto e = detail::Injected()) return e;
    return NextMatch(rec);
}

}  // namespace ormb::dos
