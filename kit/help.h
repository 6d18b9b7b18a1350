// Help files and the help window.
//
// A help file is text: the first line is "ORMB HELP 1"; each topic starts with a line
// "@@ <number>" (the rest of that line is a note for the writer) and runs to the next such
// line; its lines are shown as they stand (code page 437). Nothing may stand between the first
// line and the first topic, and a topic number appears once.
#pragma once

#include <string>
#include <vector>

#include "kit/window.h"

namespace ormb::kit {

struct HelpTopic {
    int number = 0;
    std::vector<std::string> lines;
};

class HelpFile {
public:
    static constexpr int kNotFound = 2;
    static constexpr int kInvalid = 8220;

    // 0 when the file was read; kNotFound or kInvalid otherwise.
    int Open(const std::string& host_path);
    int Parse(const std::string& text);  // the same, from the file's text
    const HelpTopic* Find(int number) const;

private:
    std::vector<HelpTopic> topics_;
};

// The columns of text a help window at `outer` shows on a row: its inside less a blank on
// each side.
int HelpTextWidth(const Rect& outer);

// Shows a topic in a window at `outer` titled `header`: Up, Down, PgUp, PgDn, Home and End
// scroll; Esc or Enter closes. A line wider than the text breaks at a blank onto the next rows.
// A hint of the two arrows and " for more " stands in the bottom frame while rows are hidden,
// and " PgUp/PgDn " while the text is longer than a page.
void ShowHelpTopic(const HelpTopic& topic, const Rect& outer, ColourSet colours, std::string header);

}  // namespace ormb::kit
