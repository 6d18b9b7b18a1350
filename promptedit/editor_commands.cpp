/*
 * Works out which prompt a moving command leads to and whether a prompt holds a search text.
 */
#include "promptedit/editor_commands.h"

#include <algorithm>

#include "platform/runtime/text.h"
#include "promptedit/prompt_file.h"

namespace ormb::promptedit {

int PromptAfter(std::uint16_t command, int current, int count) {
    switch (command) {
    case kPreviousPrompt:
        // Moves stop at the ends instead of wrapping: with 12 prompts, ten forward from 5 gives 12
        // and ten back gives 1.
        return std::max(current - 1, 1);
    case kNextPrompt:
        return std::min(current + 1, count);
    case kTenBack:
        return std::max(current - 10, 1);
    case kTenForward:
        return std::min(current + 10, count);
    case kFirstPrompt:
        return 1;
    case kLastPrompt:
        return count;
    default:
        return current;
    }
}

bool PromptMatches(std::string_view prompt, std::string_view search) {
    return rt::UpperCase(prompt).find(search) != std::string::npos;
}

}  // namespace ormb::promptedit
