/*
 * Turns help text into numbered topics and shows one of them in a scrolling window. Open reads the
 * whole file into a string and hands it to Parse, which rebuilds topics_ from nothing. Find
 * returns a pointer into that vector, so the pointer must not be used after the next Open or
 * Parse. ShowHelpTopic works from the topic alone: it breaks the lines into rows once, then draws,
 * waits for a command and moves the top row until quit or select.
 */
#include "kit/help.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "kit/command.h"

namespace ormb::kit {
namespace {

constexpr std::string_view kMagic = "ORMB HELP 1";
constexpr std::string_view kTopicMark = "@@ ";

// The rows a topic takes in `width` columns: a wider line breaks at its last blank that fits,
// or is cut there when it has none, so that all of its text shows.
std::vector<std::string> Rows(const std::vector<std::string>& lines, std::size_t width) {
    // The width must be at least 1, since a cut of no characters would never shorten the line.
    std::vector<std::string> rows;
    for (std::string_view line : lines) {
        while (line.size() > width) {
            // The search may start at index width itself, because a blank there still leaves a
            // full row: at width 10, "alpha beta gamma" gives "alpha beta" and "gamma". The blank
            // at the break is dropped, while a cut inside a word drops nothing.
            const std::size_t blank = line.rfind(' ', width);
            const bool at_blank = blank != std::string_view::npos && blank > 0;
            rows.emplace_back(line.substr(0, at_blank ? blank : width));
            line.remove_prefix(at_blank ? blank + 1 : width);
        }
        // An empty line also lands here and gives an empty row, which keeps the spacing between
        // paragraphs.
        rows.emplace_back(line);
    }
    return rows;
}

}  // namespace

int HelpTextWidth(const Rect& outer) { return outer.Width() - 4; }  // two frame columns, two blanks

int HelpFile::Open(const std::string& host_path) {
    std::ifstream in(host_path, std::ios::binary);
    if (!in) return kNotFound;
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str());
}

int HelpFile::Parse(const std::string& text) {
    topics_.clear();
    std::istringstream in(text);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        // Open reads in binary mode, so the carriage return of a CR LF line end is still there and
        // would spoil the comparison with kMagic.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (first) {
            if (line != kMagic) return kInvalid;
            first = false;
            continue;
        }
        if (line.rfind(kTopicMark, 0) == 0) {
            int number = 0;
            const char* begin = line.data() + kTopicMark.size();
            const auto [end, ec] = std::from_chars(begin, line.data() + line.size(), number);
            // The number must end at a blank or at the line's end: "@@ 12 note" is topic 12, "@@
            // 12x" is refused. One bad or repeated number drops the topics read so far.
            if (ec != std::errc() || (end != line.data() + line.size() && *end != ' ') || Find(number) != nullptr) {
                topics_.clear();
                return kInvalid;
            }
            topics_.push_back({number, {}});
        } else if (topics_.empty()) {
            return kInvalid;
        } else {
            topics_.back().lines.push_back(line);
        }
    }
    // Still set only when the text held no line at all; the first line alone is a valid file
    // without topics.
    if (first) return kInvalid;
    return 0;
}

const HelpTopic* HelpFile::Find(int number) const {
    const auto it = std::find_if(topics_.begin(), topics_.end(), [number](const HelpTopic& t) { return t.number == number; });
    return it == topics_.end() ? nullptr : &*it;
}

void ShowHelpTopic(const HelpTopic& topic, const Rect& outer, ColourSet colours, std::string header) {
    Window window(outer, FrameStyle::Double, colours, std::move(header));
    window.Open();
    video::SetCursorShape(video::CursorShape::Hidden);
    const int height = window.Height();
    const std::vector<std::string> rows = Rows(topic.lines, static_cast<std::size_t>(HelpTextWidth(outer)));
    const int count = static_cast<int>(rows.size());
    // With 30 rows in a window of 20, top runs from 0 to 10. When the text fits, this is 0 and the
    // scrolling commands change nothing.
    const int last_top = std::max(0, count - height);
    const std::uint8_t hint = Attr(colours.title);
    if (count > height) {
        video::WriteText(outer.x1 + 2, outer.y2, " \x18\x19 for more ", hint);
        video::WriteText(outer.x2 - 12, outer.y2, " PgUp/PgDn ", hint);
    }
    int top = 0;
    CommandProcessor& commands = HelpCommands();
    for (;;) {
        window.Clear();
        for (int row = 1; row <= height && top + row - 1 < count; ++row) {
            window.Write(2, row, rows[static_cast<std::size_t>(top + row - 1)]);
        }
        switch (commands.GetCommand()) {
            case cmd::kUp: top = std::max(0, top - 1); break;
            case cmd::kDown: top = std::min(last_top, top + 1); break;
            case cmd::kPageUp: top = std::max(0, top - height); break;
            case cmd::kPageDown: top = std::min(last_top, top + height); break;
            case cmd::kHome:
            case cmd::kFirst: top = 0; break;
            case cmd::kEnd:
            case cmd::kLast: top = last_top; break;
            case cmd::kQuit:
            case cmd::kSelect: return;
            default: break;
        }
    }
}

}  // namespace ormb::kit
