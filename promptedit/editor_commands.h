// The commands that leave the prompt editor's field, and where each one moves.
#pragma once

#include <cstdint>
#include <string_view>

namespace ormb::promptedit {

enum EditorCommand : std::uint16_t {
    kLeaveEditor = 47,  // Esc
    kPreviousPrompt = 200,
    kNextPrompt = 201,
    kTenBack = 202,
    kTenForward = 203,
    kFirstPrompt = 204,
    kLastPrompt = 205,
    kGotoPrompt = 206,
    kFindPrompt = 207,
    kRestoreDefault = 208,
};

// The prompt current after a moving command on prompt `current` of `count`; other commands
// stay on `current`.
int PromptAfter(std::uint16_t command, int current, int count);

// Whether `prompt`, upper-cased, holds `search` (given in upper case).
bool PromptMatches(std::string_view prompt, std::string_view search);

}  // namespace ormb::promptedit
