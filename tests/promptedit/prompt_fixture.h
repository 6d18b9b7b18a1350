// A drive C with prompt files on it, and a prompt set whose messages the test reads.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "promptedit/prompt_file.h"
#include "tests/platform/dos_fixture.h"

namespace ormb::promptedit::testing {

// The record form of `prompts`, as the test writes it: length byte, text, zeros to 129 bytes.
inline std::string DatBytes(const std::vector<std::string>& prompts) {
    std::string bytes;
    for (const std::string& prompt : prompts) {
        std::string record(129, '\0');
        record[0] = static_cast<char>(prompt.size());
        record.replace(1, prompt.size(), prompt);
        bytes += record;
    }
    return bytes;
}

// Prompts numbered in their text: "Prompt 1", "Prompt 2" ...
inline std::vector<std::string> NumberedPrompts(int count) {
    std::vector<std::string> prompts;
    for (int n = 1; n <= count; ++n) prompts.push_back("Prompt " + std::to_string(n));
    return prompts;
}

class PromptDrive : public dos::testing::DosDrive {
protected:
    PromptSet prompts_{[this](std::string_view message) { messages_.emplace_back(message); }};
    std::vector<std::string> messages_;
};

}  // namespace ormb::promptedit::testing
