// The screens of a screen dump (ORMB_SCREEN_DUMP) as the video layer writes them: a line
// "#screen N cursor X,Y", the 25 rows of text, then the 25 rows of attributes. A screen cut
// short at the end of the dump is left out.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "platform/video/video.h"

namespace ormb::video::testing {

struct DumpedScreen {
    std::vector<std::string> text;   // row 1 at 0, in UTF-8
    std::vector<std::string> attrs;  // row 1 at 0, two hex digits a cell
};

inline std::vector<DumpedScreen> ParseScreenDump(const std::string& dump) {
    std::istringstream in(dump);
    std::vector<DumpedScreen> screens;
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("#screen")) continue;
        DumpedScreen screen;
        for (int y = 0; y < kRows && std::getline(in, line); ++y) screen.text.push_back(line);
        for (int y = 0; y < kRows && std::getline(in, line); ++y) screen.attrs.push_back(line);
        if (screen.attrs.size() == static_cast<std::size_t>(kRows)) screens.push_back(std::move(screen));
    }
    return screens;
}

}  // namespace ormb::video::testing
