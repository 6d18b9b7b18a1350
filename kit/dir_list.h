// Directory lists: the sub-directories and the files matching a mask of a DOS directory, and a
// pick list over them that walks into sub-directories.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/window.h"

namespace ormb::kit {

struct DirEntry {
    std::string name;
    bool directory = false;
    friend bool operator==(const DirEntry&, const DirEntry&) = default;
};

// `directory` in full DOS form with its final "\" ("C:\QX30\"); empty when it cannot be read.
std::string FullDirectory(const std::string& directory);
// The sub-directories of a full directory ("..", first, unless it is a drive's root), then its
// files that match `mask`, each in name order.
std::vector<DirEntry> ListDirectory(const std::string& full_directory, const std::string& mask);

// A pick list of the directory in `window`: sub-directories show with a final "\" and Enter
// lists them; Enter on a file gives its full DOS path. Nothing when the list is left otherwise
// (Esc) or the directory cannot be read.
std::optional<std::string> PickFile(Window& window, const std::string& directory, const std::string& mask,
                                    int help = 0);

}  // namespace ormb::kit
