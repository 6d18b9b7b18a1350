#include "promptedit/prompt_editor.h"

#include <algorithm>
#include <string>

#include "kit/entry.h"
#include "platform/keyboard/key_tables.h"
#include "promptedit/editor_commands.h"
#include "promptedit/editor_screen.h"

namespace ormb::promptedit {
namespace {

constexpr kit::Rect kEditorInside{2, 10, 79, 18};
constexpr int kFieldRow = 5;  // of the editor window
constexpr kit::Rect kGotoInside{25, 12, 56, 14};
constexpr kit::Rect kSearchInside{2, 10, 79, 15};

kit::KitKey ReadOneOf(std::initializer_list<kit::KitKey> keys) {
    for (;;) {
        const kit::KitKey key = kit::KitKeyOf(kbd::ReadKey());
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) return key;
    }
}

void DrawEditorWindow(kit::Window& window) {
    window.Open();
    window.Divider(2, " Default ");
    window.Divider(4, " Prompt ");
    window.Divider(6, " Instructions ");
    const char* const help[3][3] = {
        {"F2  - Goto", "Up        - Back", "Down      - Forward"},
        {"F3  - Find", "PgUp      - 10 back", "PgDn      - 10 forward"},
        {"F4  - Restore default", "Ctrl-PgUp - First prompt", "Ctrl-PgDn - Last prompt"},
    };
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) window.Write(2 + 26 * column, 7 + row, help[row][column]);
    }
}

// The goto dialog: the number entered, or `current` on Esc. The field has three digits, or as
// many as the last prompt's number when that has more.
int AskPromptNumber(int current, int count) {
    kit::Window box(AroundInside(kGotoInside), kit::FrameStyle::Single, kEditorColours, " GOTO PROMPT ");
    box.Open();
    std::int32_t number = current;
    kit::EntryScreen screen(box);
    const int digits = std::max(3, static_cast<int>(std::to_string(count).size()));
    screen.Add(kit::NumberField(number, 1, count, digits), 2, 28, "Enter prompt ID to goto : ", 2);
    screen.SetEnterEndsOnLastField(true);
    return screen.Run() == kit::cmd::kQuit ? current : number;
}

// The find dialog: asks for texts and shows the prompts holding them until Esc, or until "E"
// picks one, which then becomes `current`.
void FindPrompt(const PromptSet& prompts, int& current) {
    kit::Window box(AroundInside(kSearchInside), kit::FrameStyle::Single, kEditorColours, " SEARCH PROMPT ");
    box.Open();
    const std::string ask = "Enter text to search for : ";
    box.Write(1, 1, ask);
    const int ask_width = static_cast<int>(ask.size());
    for (;;) {
        std::string search;
        if (!AskUpperCase(kSearchInside.x1 + ask_width, kSearchInside.y1, search, static_cast<int>(kPromptLength),
                          box.Width() - ask_width) ||
            search.empty()) {
            return;
        }
        for (int n = 1; n <= prompts.Count(); ++n) {
            if (!PromptMatches(prompts.Text(n), search)) continue;
            box.Write(1, 3, "Prompt #: " + Padded(std::to_string(n), 5));
            box.Write(1, 4, "Prompt  : " + Padded(prompts.Text(n), 67));
            box.Write(1, 6, "[ESC]-Abort    [E]-Edit   [ENTER]-Next");
            const kit::KitKey key = ReadOneOf({kEscKey, 'E', 'e', kEnterKey});
            if (key == kEscKey) return;
            if (key != kEnterKey) {
                current = n;
                return;
            }
        }
        for (int row = 3; row <= 6; ++row) box.ClearRow(row);
    }
}

// The entry-field commands with the editor's keys ("mktxt keys") added; Esc leaves.
kit::CommandProcessor EditorKeys() {
    kit::CommandProcessor keys = kit::EntryCommands();
    const std::pair<kbd::KeyCode, int> bindings[] = {
        {kbd::keys::kUp, kPreviousPrompt},    {kbd::keys::kDown, kNextPrompt},
        {kbd::keys::kPgUp, kTenBack},         {kbd::keys::kPgDn, kTenForward},
        {kbd::keys::kCtrlPgUp, kFirstPrompt}, {kbd::keys::kCtrlPgDn, kLastPrompt},
        {kbd::FunctionKey(2, 0), kGotoPrompt}, {kbd::FunctionKey(3, 0), kFindPrompt},
        {kbd::FunctionKey(4, 0), kRestoreDefault}, {kbd::keys::kEsc, kLeaveEditor},
    };
    for (const auto& [key, command] : bindings) keys.Bind(kit::KitKeyOf(key), command);
    return keys;
}

// Edits prompt `number` in the field; answers the command that left it. The field has a window
// of its own, so that the entry screen's redrawing leaves the rest of the editor alone.
int EditOnePrompt(kit::Window& window, kit::Window& field_window, kit::CommandProcessor& keys, PromptSet& prompts,
                  int number) {
    window.Write(2, 1, "Prompt #:");
    // At least three columns, and as many as the highest number takes, so that no digit of a
    // longer number stays behind a shorter one.
    const std::size_t number_width = std::max<std::size_t>(3, std::to_string(prompts.Count()).size());
    window.Write(12, 1, Padded(std::to_string(number), number_width));
    window.Write(1, 3, Padded(ToEditForm(prompts.DefaultText(number)), static_cast<std::size_t>(window.Width())));
    const std::string before = prompts.Text(number);
    const std::string shown = ToEditForm(before);
    std::string edit = shown;
    // The edit form does not always read back as the prompt (a literal "^J", a trailing "~", a
    // form longer than the field), so an untouched field leaves the prompt as it is, and a long
    // form is shown whole rather than cut.
    const int length = std::max(static_cast<int>(kPromptLength), static_cast<int>(shown.size()));
    kit::EntryScreen screen(field_window);
    screen.SetCommands(keys);
    screen.Add(kit::TextField(edit, length, field_window.Width()), 1, 1);
    const int command = screen.Run();
    if (edit == shown) return command;
    const std::string after = FromEditForm(edit).substr(0, kPromptLength);
    if (after != before) {
        prompts.SetText(number, after);
        prompts.SetModified(true);
        DrawFileLine(prompts);
    }
    return command;
}

}  // namespace

void EditPrompts(PromptSet& prompts, int& current) {
    kit::Window window(AroundInside(kEditorInside), kit::FrameStyle::Single, kEditorColours, " EDIT PROMPTS ");
    DrawEditorWindow(window);
    const kit::Rect& inside = window.Inner();
    kit::Window field_window({inside.x1, inside.y1 + kFieldRow - 1, inside.x2, inside.y1 + kFieldRow - 1},
                             kit::FrameStyle::None, kEditorColours);
    kit::CommandProcessor keys = EditorKeys();
    current = std::clamp(current, 1, prompts.Count());
    for (;;) {
        const int command = EditOnePrompt(window, field_window, keys, prompts, current);
        switch (command) {
        case kLeaveEditor:
        case kit::cmd::kQuit:
            return;
        case kGotoPrompt:
            current = AskPromptNumber(current, prompts.Count());
            break;
        case kFindPrompt:
            FindPrompt(prompts, current);
            break;
        case kRestoreDefault:
            prompts.RestoreDefault(current);
            break;
        default:
            current = PromptAfter(static_cast<std::uint16_t>(command), current, prompts.Count());
            break;
        }
    }
}

}  // namespace ormb::promptedit
