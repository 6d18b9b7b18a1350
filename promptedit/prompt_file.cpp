#include "promptedit/prompt_file.h"

#include <limits>
#include <utility>

#include "platform/runtime/heap.h"
#include "promptedit/file_names.h"
#include "promptedit/whole_file.h"

namespace ormb::promptedit {
namespace {

constexpr std::size_t kTextLineLength = 255;  // a text-form line is read into a string[255]
constexpr char kEndOfText = '\x1A';           // ^Z ends a text file

// Position and length of `text` without its trailing run of `c`.
std::size_t WithoutTrailing(std::string_view text, char c) {
    const std::size_t last = text.find_last_not_of(c);
    return last == std::string_view::npos ? 0 : last + 1;
}

// The lines of a text file: CR LF or LF ends a line, ^Z ends the file.
std::vector<std::string_view> TextLines(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find(kEndOfText));
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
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
    for (std::size_t i = WithoutTrailing(text, ' '); i < shown.size(); ++i) shown[i] = '~';
    return EncodeLineBreaks(shown);
}

std::string FromEditForm(std::string_view text) {
    return DecodeLineBreaks(TrailingTildesToBlanks(text.substr(0, WithoutTrailing(text, ' '))));
}

// ---- PromptFile --------------------------------------------------------------------------------

PromptFile::~PromptFile() { Close(); }

std::uint16_t PromptFile::Open(std::string_view name) {
    Close();
    if (auto e = dos::Open(name, dos::mode::kRead, handle_)) {
        handle_ = dos::kNoHandle;
        return e;
    }
    std::uint32_t size = 0;
    std::uint32_t start = 0;
    const bool sized = dos::Seek(handle_, 0, dos::SeekOrigin::kEnd, size) == dos::kOk &&
                       dos::Seek(handle_, 0, dos::SeekOrigin::kStart, start) == dos::kOk;
    count_ = sized ? static_cast<std::int32_t>(size / sizeof(PromptRecord)) : 0;
    return dos::kOk;
}

bool PromptFile::Read(PromptRecord& record) {
    std::uint32_t done = 0;
    return handle_ != dos::kNoHandle && dos::Read(handle_, &record, sizeof record, done) == dos::kOk &&
           done == sizeof record;
}

void PromptFile::Close() {
    if (handle_ != dos::kNoHandle) dos::Close(std::exchange(handle_, dos::kNoHandle));
    count_ = 0;
}

// ---- PromptSet -----------------------------------------------------------------------------------

PromptSet::PromptSet(MessageSink show_message) : show_message_(std::move(show_message)) {}

PromptSet::~PromptSet() { Clear(); }

void PromptSet::Clear() {
    prompts_.clear();
    rt::HeapRelease(std::exchange(reserved_, 0));
    file_name_.clear();
}

// Each prompt takes a current and a default string[128] of the DOS heap.
bool PromptSet::MakeRoom(std::int32_t count) {
    const std::int64_t bytes = std::int64_t{count} * 2 * static_cast<std::int64_t>(sizeof(PromptRecord));
    if (bytes > std::numeric_limits<std::int32_t>::max() || !rt::HeapReserve(static_cast<std::int32_t>(bytes))) {
        show_message_("Not enough free memory to load prompts");
        return false;
    }
    reserved_ = static_cast<std::int32_t>(bytes);
    prompts_.resize(static_cast<std::size_t>(count));
    return true;
}

bool PromptSet::Loaded(std::string_view file_name) {
    LoadPromptDefaults(file_name);
    file_name_ = file_name;
    return true;
}

bool PromptSet::LoadPromptsDat(std::string_view file_name) {
    Clear();
    PromptFile file;
    if (file.Open(file_name) != dos::kOk) return false;
    const std::int32_t count = file.Count();
    if (count == 0 || !MakeRoom(count)) return false;
    PromptRecord record;
    for (Prompt& prompt : prompts_) {
        if (!file.Read(record)) {
            Clear();
            return false;
        }
        prompt.text = record.view();
    }
    file.Close();
    return Loaded(file_name);
}

bool PromptSet::LoadPromptsAsc(std::string_view file_name) {
    Clear();
    std::string bytes;
    if (ReadWholeFile(file_name, bytes) != dos::kOk) return false;
    const std::vector<std::string_view> lines = TextLines(bytes);
    const auto count = static_cast<std::int32_t>(lines.size());
    if (count == 0 || !MakeRoom(count)) return false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        prompts_[i].text = DecodeLineBreaks(lines[i].substr(0, kTextLineLength)).substr(0, kPromptLength);
    }
    return Loaded(file_name);
}

void PromptSet::LoadPromptDefaults(std::string_view prompt_file_name) {
    PromptFile file;
    std::size_t read = 0;
    if (file.Open(ForceExtension(prompt_file_name, "DEF")) == dos::kOk) {
        PromptRecord record;
        while (read < prompts_.size() && file.Read(record)) prompts_[read++].default_text = record.view();
    }
    if (read == prompts_.size()) return;
    show_message_("Invalid prompt definition file");
    for (Prompt& prompt : prompts_) prompt.default_text = prompt.text;
}

void PromptSet::SetText(int number, std::string_view text) {
    prompts_.at(number - 1).text = text.substr(0, kPromptLength);
}

void PromptSet::RestoreDefault(int number) {
    Prompt& prompt = prompts_.at(number - 1);
    prompt.text = prompt.default_text;
}

bool PromptSet::Save(std::string_view file_name, const std::string& bytes) {
    switch (ReplaceWholeFile(file_name, bytes)) {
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
    std::string bytes;
    bytes.reserve(prompts_.size() * sizeof(PromptRecord));
    for (const Prompt& prompt : prompts_) {
        const PromptRecord record(prompt.text);
        bytes.append(reinterpret_cast<const char*>(&record), sizeof record);
    }
    return Save(file_name, bytes);
}

bool PromptSet::SavePromptsAsc(std::string_view file_name) {
    std::string bytes;
    for (const Prompt& prompt : prompts_) {
        bytes += EncodeLineBreaks(prompt.text);
        bytes += "\r\n";
    }
    return Save(file_name, bytes);
}

}  // namespace ormb::promptedit
