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

}  // namespace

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
    const int count = static_cast<int>(topic.lines.size());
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
            window.Write(2, row, topic.lines[static_cast<std::size_t>(top + row - 1)]);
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
