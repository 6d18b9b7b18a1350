/*
 * Holds the prompts in memory and moves them between the record file, the text form and the edit
 * field. Both loaders clear the set, reserve heap for the count found, fill in the texts and end
 * in Loaded, which adds the defaults from the .DEF file. Both savers pass a writing callback to
 * Save, which goes through ReplaceFile and reports failures by message.
 */
#include "promptedit/prompt_file.h"

#include <limits>
#include <optional>
#include <utility>

#include "platform/runtime/heap.h"
#include "promptedit/file_names.h"
#include "promptedit/file_replace.h"

namespace ormb::promptedit {
namespace {

constexpr std::size_t kTextLineLength = 255;  // a text-form line is read into a string[255]

constexpr char kCtrlZ = 0x1A;

// Position and length of `text` without its trailing run of `c`.
std::size_t WithoutTrailing(std::string_view text, char c) {
    // "abc~~" gives 3; an empty text or one made of `c` alone gives 0.
    const std::size_t last = text.find_last_not_of(c);
    return last == std::string_view::npos ? 0 : last + 1;
}

// The bytes of a file; nothing when it does not open or a read fails.
std::optional<std::string> FileContent(std::string_view file_name) {
    dos::Handle handle{};
    if (dos::Open(file_name, dos::mode::kRead | dos::mode::kCompatibility, handle) != 0) return std::nullopt;
    std::string content;
    char buffer[4096];
    for (;;) {
        std::uint32_t done = 0;
        if (dos::Read(handle, buffer, sizeof buffer, done) != 0) {
            dos::Close(handle);
            return std::nullopt;
        }
        // A successful read of no bytes marks the end of the file.
        if (done == 0) break;
        content.append(buffer, done);
    }
    dos::Close(handle);
    return content;
}

// The lines of the text form, LF or CR LF ending each. A ^Z ends the text only where nothing but
// ^Z follows it, the end mark that DOS editors write; inside the file it is a character of a
// prompt, which the text form writes as it is.
std::vector<std::string_view> TextLines(std::string_view content) {
    content = content.substr(0, WithoutTrailing(content, kCtrlZ));
    std::vector<std::string_view> lines;
    // An LF at the very end adds no empty line, but an empty line in between is kept as an empty
    // prompt, so the numbers of later prompts do not shift.
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        // A last line without LF is taken whole; a CR is removed just in front of an LF.
        if (end == std::string_view::npos) {
            content = {};
        } else {
            if (line.ends_with('\r')) line.remove_suffix(1);
            content.remove_prefix(end + 1);
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

std::string EncodeLineBreaks(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (c == '\n') {
            result += "^J";
        } else if (c == '\r') {
            result += "^M";
        } else {
            result += c;
        }
    }
    return result;
}

std::string DecodeLineBreaks(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The '\0' stands in behind the last character, so a final "^" is copied as it is. "^^J"
        // becomes "^" and a line feed.
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] == '^' && (next == 'J' || next == 'M')) {
            result += next == 'J' ? '\n' : '\r';
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

std::string TrailingTildesToBlanks(std::string_view text) {
    std::string result(text);
    for (std::size_t i = WithoutTrailing(text, '~'); i < result.size(); ++i) result[i] = ' ';
    return result;
}

std::string ToEditForm(std::string_view text) {
    std::string shown(text);
    // Trailing blanks would be invisible in the field and are lost on the way back, so they are
    // shown as tildes: "Name?" with two blanks becomes "Name?~~".
    for (std::size_t i = WithoutTrailing(text, ' '); i < shown.size(); ++i) shown[i] = '~';
    return EncodeLineBreaks(shown);
}

std::string FromEditForm(std::string_view text) {
    // The order matters: trailing blanks of the field go first, then the tildes become blanks. The
    // other way round, the blanks meant by the tildes would be cut off too.
    return DecodeLineBreaks(TrailingTildesToBlanks(text.substr(0, WithoutTrailing(text, ' '))));
}

// ---- PromptSet -----------------------------------------------------------------------------------

PromptSet::PromptSet(MessageSink show_message) : show_message_(std::move(show_message)) {}

// Gives the heap reservation back, which freeing the vector alone would not do.
PromptSet::~PromptSet() { Clear(); }

void PromptSet::Clear() {
    prompts_.clear();
    // Sets reserved_ to 0 while releasing it, so that a second Clear does not give the same bytes
    // back twice.
    rt::HeapRelease(std::exchange(reserved_, 0));
    file_name_.clear();
}

// Each prompt takes a current and a default string[128] of the DOS heap.
bool PromptSet::MakeRoom(std::int32_t count) {
    // Computed in 64 bits, so that a large count is compared with the 32-bit limit before it can
    // overflow.
    const std::int64_t bytes = std::int64_t{count} * 2 * static_cast<std::int64_t>(sizeof(PromptRecord));
    if (bytes > std::numeric_limits<std::int32_t>::max() || !rt::HeapReserve(static_cast<std::int32_t>(bytes))) {
        show_message_("Not enough free memory to load prompts");
        return false;
    }
    // Overwrites the old figure, so Clear must have run before; both loaders begin with it.
    reserved_ = static_cast<std::int32_t>(bytes);
    prompts_.resize(static_cast<std::size_t>(count));
    return true;
}

// To be called once the texts are in place, since the defaults may have to be copied from them.
void PromptSet::Loaded(std::string_view file_name) {
    LoadPromptDefaults(file_name);
    file_name_ = file_name;
}

bool PromptSet::LoadPromptsDat(std::string_view file_name) {
    // `file_name` must not be a view of file_name_, which is emptied here before the name is used.
    Clear();
    PromptFile file;
    file.Assign(file_name);
    file.Reset();
    if (dos::IOResult() != 0) return false;
    const std::int32_t count = file.FileSize();
    dos::IOResult();  // a size that cannot be taken is a count of 0
    // A file without records counts as a failed load.
    if (count == 0 || !MakeRoom(count)) return false;
    PromptRecord record;
    for (Prompt& prompt : prompts_) {
        file.Read(&record);
        if (dos::IOResult() != 0) {
            // One unreadable record drops the whole set, so that no half-loaded file can be edited
            // or saved.
            Clear();
            return false;
        }
        prompt.text = record.view();
    }
    file.Close();
    // Takes away an error from closing, which the first IOResult in LoadPromptDefaults would
    // otherwise take for its own.
    dos::IOResult();
    Loaded(file_name);
    return true;
}

bool PromptSet::LoadPromptsAsc(std::string_view file_name) {
    Clear();
    const std::optional<std::string> content = FileContent(file_name);
    if (!content) return false;
    const std::vector<std::string_view> lines = TextLines(*content);
    if (lines.empty() || !MakeRoom(static_cast<std::int32_t>(lines.size()))) return false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The length limit applies after decoding, because a line break takes two characters in
        // the file: a prompt of 100 characters with 5 breaks fills a line of 105.
        prompts_[i].text = DecodeLineBreaks(lines[i].substr(0, kTextLineLength)).substr(0, kPromptLength);
    }
    Loaded(file_name);
    return true;
}

void PromptSet::LoadPromptDefaults(std::string_view prompt_file_name) {
    PromptFile file;
    file.Assign(ForceExtension(prompt_file_name, "DEF"));
    file.Reset();
    std::size_t read = 0;
    PromptRecord record;
    // IOResult is asked before Eof, so a .DEF file that did not open ends the loop with nothing
    // read.
    while (read < prompts_.size() && dos::IOResult() == 0 && !file.Eof()) {
        file.Read(&record);
        if (dos::IOResult() != 0) break;
        prompts_[read++].default_text = record.view();
    }
    file.Close();
    dos::IOResult();
    // Records beyond the number of prompts are ignored.
    if (read == prompts_.size()) return;
    show_message_("Invalid prompt definition file");
    // Too few defaults count as none: with 10 prompts and 8 records, the 8 already read are
    // replaced by the loaded texts as well.
    for (Prompt& prompt : prompts_) prompt.default_text = prompt.text;
}

void PromptSet::SetText(int number, std::string_view text) {
    // Numbers start at 1; at() throws for 0 or a number above the count. Setting the modified flag
    // is left to the caller.
    prompts_.at(number - 1).text = text.substr(0, kPromptLength);
}

void PromptSet::RestoreDefault(int number) {
    Prompt& prompt = prompts_.at(number - 1);
    prompt.text = prompt.default_text;
}

// Turns the outcome of ReplaceFile into a message, so callers need not show one of their own.
bool PromptSet::Save(std::string_view file_name, const std::function<bool(const std::string&)>& write) {
    switch (ReplaceFile(file_name, write)) {
    case ReplaceResult::kDone:
        return true;
    case ReplaceResult::kCreateFailed:
        show_message_("Unable to create " + std::string(NameWithoutDirectory(file_name)));
        return false;
    case ReplaceResult::kWriteFailed:
        break;
    }
    show_message_("Error saving prompt file");
    return false;
}

bool PromptSet::SavePromptsDat(std::string_view file_name) {
    return Save(file_name, [this](const std::string& temporary) {
        PromptFile file;
        file.Assign(temporary);
        file.Rewrite();
        for (const Prompt& prompt : prompts_) {
            const PromptRecord record(prompt.text);
            file.Write(&record);
        }
        file.Close();
        // An I/O error stays pending until IOResult is read, so this one test covers Rewrite, the
        // writes and Close.
        return dos::IOResult() == 0;
    });
}

bool PromptSet::SavePromptsAsc(std::string_view file_name) {
    return Save(file_name, [this](const std::string& temporary) {
        dos::TextFile file;
        file.Assign(temporary);
        file.Rewrite();
        // A line of the file is one prompt, so breaks inside a prompt must be encoded; a raw line
        // feed would split it in two and shift the numbers after it.
        for (const Prompt& prompt : prompts_) file.WriteLn(EncodeLineBreaks(prompt.text));
        file.Close();
        return dos::IOResult() == 0;
    });
}

}  // namespace ormb::promptedit
