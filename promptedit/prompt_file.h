// Prompt files: the numbered texts a program shows to callers, one per prompt number.
// Record form (*.DAT, and the defaults *.DEF): PromptRecords back to back, prompt n at record n-1.
// Text form (*.ASC): one CR LF line per prompt, line feeds as "^J" and carriage returns as "^M".
// No screen code here: the door reads its prompts through PromptFile, and messages for the user
// go to the caller's MessageSink. File errors are read with dos::IOResult after each operation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/rtfile.h"
#include "platform/runtime/pstring.h"

namespace ormb::promptedit {

using PromptRecord = PString<128>;
static_assert(sizeof(PromptRecord) == 129);
constexpr std::size_t kPromptLength = PromptRecord::capacity();

// ---- Text conversions ----------------------------------------------------------------------
// Line feed as "^J", carriage return as "^M", every other character as itself.
std::string EncodeLineBreaks(std::string_view text);
// The reverse, left to right; a "^" followed by anything else, or last, stays.
std::string DecodeLineBreaks(std::string_view text);
// Every "~" at the end becomes a blank.
std::string TrailingTildesToBlanks(std::string_view text);
// The one-line edit form: trailing blanks shown as "~", then the line breaks encoded.
std::string ToEditForm(std::string_view text);
// Back from the edit form: trailing blanks dropped, trailing "~" made blanks, breaks decoded.
std::string FromEditForm(std::string_view text);

// ---- Record form -----------------------------------------------------------------------------
// The typed file of the record form; Reset opens it with dos::FileMode.
class PromptFile : public dos::RecordFile {
public:
    PromptFile() : RecordFile(sizeof(PromptRecord)) {}
};

// ---- The prompt set ----------------------------------------------------------------------------
using MessageSink = std::function<void(std::string_view)>;

// The prompts in memory: for each number (from 1) its current text and its default, the file
// they came from, and whether they were changed since the last save.
class PromptSet {
public:
    explicit PromptSet(MessageSink show_message);
    PromptSet(const PromptSet&) = delete;
    PromptSet& operator=(const PromptSet&) = delete;
    ~PromptSet();

    // Each load first empties the set, so a failed one leaves no prompts and no file name.
    bool LoadPromptsDat(std::string_view file_name);
    bool LoadPromptsAsc(std::string_view file_name);
    // Fills the defaults from the .DEF file beside `prompt_file_name`, or copies the texts.
    void LoadPromptDefaults(std::string_view prompt_file_name);
    // Replace the file with the current texts; false, with the old file kept, on failure.
    bool SavePromptsDat(std::string_view file_name);
    bool SavePromptsAsc(std::string_view file_name);

    int Count() const { return static_cast<int>(prompts_.size()); }
    const std::string& Text(int number) const { return prompts_.at(number - 1).text; }
    const std::string& DefaultText(int number) const { return prompts_.at(number - 1).default_text; }
    // Keeps the first 128 characters.
    void SetText(int number, std::string_view text);
    void RestoreDefault(int number);

    const std::string& FileName() const { return file_name_; }
    bool Modified() const { return modified_; }
    void SetModified(bool modified) { modified_ = modified; }

private:
    struct Prompt {
        std::string text;
        std::string default_text;
    };

    void Clear();
    bool MakeRoom(std::int32_t count);
    void Loaded(std::string_view file_name);  // the defaults and the name of a good load
    bool Save(std::string_view file_name, const std::function<bool(const std::string&)>& write);

    MessageSink show_message_;
    std::vector<Prompt> prompts_;
    std::int32_t reserved_ = 0;
    std::string file_name_;
    bool modified_ = false;
};

}  // namespace ormb::promptedit
