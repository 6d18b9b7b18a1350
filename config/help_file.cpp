/*
 * Turns the help source into the help file's text in two passes. The first walks the source lines
 * and gathers running text in one paragraph buffer, which is wrapped into the current topic when a
 * blank line, an indented line, a new topic or the end closes it. The second writes the topics out
 * from a map, so they come in ascending number whatever their order in the source.
 */
#include "config/help_file.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <vector>

namespace ormb::config {
namespace {

// Splits on LF, dropping a CR before it; a final line without LF counts.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // Text that ends in LF leaves nothing after the last cut, so no extra empty line is added.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

struct Topic {
    std::string title;
    std::vector<std::string> lines;
};

// "N title": the topic number and its title.
std::optional<std::pair<unsigned, std::string_view>> TopicHeader(std::string_view text) {
    const std::size_t blank = std::min(text.find(' '), text.size());
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + blank, value);
    // The digits must fill everything up to the blank: "12 Colours" gives 12 and "Colours", while
    // "12x Colours" and a blank before the number are refused.
    if (blank == 0 || ec != std::errc{} || end != text.data() + blank) return std::nullopt;
    return std::pair{value, blank < text.size() ? text.substr(blank + 1) : std::string_view{}};
}

// Fills each row with as many words as fit; a run of blanks between words becomes one.
void Wrap(std::string_view paragraph, std::vector<std::string>& out) {
    std::string line;
    std::size_t i = 0;
    while (i < paragraph.size()) {
        while (i < paragraph.size() && paragraph[i] == ' ') ++i;
        const std::size_t end = std::min(paragraph.find(' ', i), paragraph.size());
        if (end == i) break;
        std::string_view word = paragraph.substr(i, end - i);
        i = end;
        while (!word.empty()) {
            // The 1 is the joining blank: after a row of 50 characters a word of 9 still fits the
            // 60, a word of 10 starts a new row.
            if (!line.empty() && line.size() + 1 + word.size() > kHelpTextWidth) {
                out.push_back(line);
                line.clear();
            }
            // Falls short of the word only on an empty row, so only words wider than a row are
            // split: 130 letters become 60, 60 and 10.
            const std::size_t room = kHelpTextWidth - (line.empty() ? 0 : line.size() + 1);
            const std::string_view chunk = word.substr(0, room);
            if (!line.empty()) line += ' ';
            line += chunk;
            word.remove_prefix(chunk.size());
        }
    }
    if (!line.empty()) out.push_back(line);
}

// Ends a topic's text: the paragraph so far is wrapped; trailing blank lines go.
void FinishParagraph(std::string& paragraph, Topic& topic) {
    // With nothing pending no row is added, so callers need not test first.
    if (!paragraph.empty()) Wrap(paragraph, topic.lines);
    paragraph.clear();
}

}  // namespace

bool CompileHelpSource(std::string_view source, std::string& file, std::string& error) {
    std::map<unsigned, Topic> topics;
    // Stays valid while topics are added, because a map does not move its elements.
    Topic* topic = nullptr;
    std::string paragraph;
    std::size_t line_number = 0;
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(line_number) + ": " + what;
        return false;
    };
    for (std::string_view line : Lines(source)) {
        ++line_number;
        if (!line.empty() && line[0] == '#') continue;
        if (!line.empty() && line[0] == '@') {
            // Must come before `topic` moves on, or the last paragraph would land in the next
            // topic.
            if (topic) FinishParagraph(paragraph, *topic);
            const auto header = TopicHeader(line.substr(1));
            if (!header || header->first == 0 || header->first > 65535) return fail("bad topic number");
            const unsigned number = header->first;
            // Tested before the lookup below, which would itself create the entry.
            if (topics.count(number)) return fail("topic " + std::to_string(number) + " given twice");
            topic = &topics[number];
            topic->title = header->second;
            continue;
        }
        // Text before the first topic is dropped.
        if (!topic) continue;
        if (line.empty()) {
            FinishParagraph(paragraph, *topic);
            // Adds an empty row only after a row with text, so a topic never starts with one and
            // several blank lines become one.
            if (!topic->lines.empty() && !topic->lines.back().empty()) topic->lines.emplace_back();
        } else if (line.substr(0, 2) == "  ") {
            FinishParagraph(paragraph, *topic);
            // Indented lines are kept as they stand and never wrapped, so they have to fit by
            // themselves.
            if (line.size() > kHelpTextWidth) return fail("line wider than the help window");
            topic->lines.emplace_back(line);
        } else {
            if (!paragraph.empty()) paragraph += ' ';
            paragraph += line;
        }
    }
    if (topic) FinishParagraph(paragraph, *topic);
    if (topics.empty()) return fail("no topics");

    file = "ORMB HELP 1\r\n";
    for (auto& [number, t] : topics) {
        while (!t.lines.empty() && t.lines.back().empty()) t.lines.pop_back();
        file += "@@ " + std::to_string(number) + " " + t.title + "\r\n";
        for (const std::string& l : t.lines) {
            // In the output "@@" opens a topic. The finished rows are tested, not the source
            // lines, because wrapping can bring such a word to the start of a row.
            if (l.rfind("@@", 0) == 0) {
                error = "topic " + std::to_string(number) + ": a line may not start with @@";
                return false;
            }
            file += l + "\r\n";
        }
    }
    return true;
}

}  // namespace ormb::config
