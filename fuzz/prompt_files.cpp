// The prompt files: a record form (.DAT) with its defaults (.DEF) and a text form (.ASC) read,
// shown in their edit form and written back in the other form.
#include <array>
#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"
#include "promptedit/prompt_file.h"

namespace {

using ormb::promptedit::PromptSet;

void EditAndSave(PromptSet& prompts, bool as_text) {
    for (int n = 1; n <= prompts.Count(); ++n) {
        prompts.SetText(n, ormb::promptedit::FromEditForm(ormb::promptedit::ToEditForm(prompts.Text(n))));
        if (n % 2 == 0) prompts.RestoreDefault(n);
    }
    if (as_text) prompts.SavePromptsAsc("OUT.ASC");
    else prompts.SavePromptsDat("OUT.DAT");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ormb;
    static constexpr std::array<const char*, 3> kFiles = {"PROMPTS.DAT", "PROMPTS.DEF", "PROMPTS.ASC"};
    fuzz::NewRun();
    fuzz::WriteFiles(kFiles, fuzz::Parts(data, size, kFiles.size()));
    PromptSet prompts([](std::string_view) {});
    if (prompts.LoadPromptsDat("PROMPTS.DAT")) {
        prompts.LoadPromptDefaults("PROMPTS.DAT");
        EditAndSave(prompts, true);
    }
    if (prompts.LoadPromptsAsc("PROMPTS.ASC")) {
        prompts.LoadPromptDefaults("PROMPTS.ASC");
        EditAndSave(prompts, false);
    }
    return 0;
}
