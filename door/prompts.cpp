/*
 * Keeps the prompt texts in memory and turns them into caller output. LoadPromptTable fills
 * PromptTable from the file and must run before a prompt is asked for, or the text comes out
 * empty. GetPrompt and GetPromptSub read the table through Prompt and expand the codes on the way
 * out, so the table itself keeps them unexpanded.
 */
#include "door/prompts.h"

#include "door/caller_output.h"
#include "door/standard_output.h"
#include "doorlib/fatal_error.h"
#include "platform/dos/rtfile.h"
#include "platform/runtime/heap.h"
#include "promptedit/prompt_file.h"

namespace ormb::door {

std::array<std::string, kPromptCount> PromptTable;

namespace {

constexpr std::string_view kSubCode = "@SUB@";

// What the loaded prompts are charged to the heap budget.
std::int32_t g_charged = 0;

// A number outside 1 to 218 gives the empty string, which is static because a reference is
// returned.
const std::string& Prompt(int n) {
    static const std::string kNone;
    return n >= 1 && n <= kPromptCount ? PromptTable[static_cast<std::size_t>(n - 1)] : kNone;
}

}  // namespace

void LoadPromptTable() {
    // Gives back what an earlier load reserved, so that loading again does not charge the budget
    // twice.
    rt::HeapRelease(g_charged);
    g_charged = 0;
    PromptTable.fill({});
    promptedit::PromptFile file;
    file.Assign("VRTEXT.DAT");
    const std::uint8_t kept_mode = dos::FileMode;
    dos::FileMode = dos::mode::kRead;
    file.Reset();
    dos::FileMode = kept_mode;
    if (doorlib::IoErr()) doorlib::IoFatal("opening VRTEXT.DAT");
    for (std::string& prompt : PromptTable) {
        promptedit::PromptRecord record;
        // A short file ends the loop; the remaining entries stay empty from the fill above.
        if (file.ReadSome(&record, 1) != 1) break;
        const std::int32_t length = static_cast<std::int32_t>(record.size()) + 1;
        if (!rt::HeapReserve(length)) doorlib::FatalError("Insufficient memory to continue");
        g_charged += length;
        prompt = promptedit::TrailingTildesToBlanks(record.view());
    }
    file.Close();
    doorlib::IoErr();
}

void GetPrompt(std::string& text, int n) { text = ExpandAtCodes(Prompt(n), true, false); }

void WritePrompt(int n) {
    std::string text;
    GetPrompt(text, n);
    WriteOut(text);
}

void GetPromptSub(std::string& text, int n, std::string_view sub) {
    std::string prompt = Prompt(n).substr(0, promptedit::kPromptLength);
    // Going from the end, a replacement of another length leaves the positions still to be visited
    // valid.
    for (std::size_t i = prompt.size(); i-- > 0;) {
        if (prompt.compare(i, kSubCode.size(), kSubCode) == 0) {
            prompt.replace(i, kSubCode.size(), sub);
            if (prompt.size() > promptedit::kPromptLength) prompt.resize(promptedit::kPromptLength);
        }
    }
    text = ExpandAtCodes(prompt, true, false);
}

}  // namespace ormb::door
