/*
 * Draws the editor's fixed screen parts and offers the small dialog helpers shared by the menu and
 * the prompt editor. DrawEditorScreen paints the whole screen and so comes first; DrawFileLine
 * then repaints just the bottom row from the state of the PromptSet, and has to be called again
 * whenever that state changes.
 */
#include "promptedit/editor_screen.h"

#include "kit/boxes.h"
#include "kit/line_editor.h"
#include "promptedit/command_line.h"
#include "promptedit/file_names.h"

namespace ormb::promptedit {
namespace {

constexpr std::uint8_t kBackgroundChar = 177;
constexpr kit::ColourPair kBackground{0x17, 0x07};
constexpr kit::ColourPair kBannerColours{0x1F, 0x70};
constexpr kit::ColourPair kFileLine{0x70, 0x70};
constexpr int kFileLineRow = 25;

}  // namespace

bool AskUpperCase(int x, int y, std::string& value, int max_length, int width) {
    // Editing works on a copy, which is stored on Enter alone; that is how Esc leaves the caller's
    // value untouched.
    std::string edit = value;
    // A command other than Enter or Esc leads back into the field with the text typed so far.
    for (;;) {
        const int command = kit::EditLine(x, y, edit, max_length, width, kit::Attr(kEditorColours.field), "!");
        if (command == kit::cmd::kQuit) return false;
        if (command == kit::cmd::kSelect) {
            value = edit;
            return true;
        }
    }
}

std::string Padded(std::string_view text, std::size_t width) {
    std::string result(text.substr(0, width));
    // Lengthens a short text with blanks, so that writing it also wipes a longer one shown before:
    // "12" at width 5 becomes "12" and three blanks.
    result.resize(width, ' ');
    return result;
}

void DrawEditorScreen() {
    video::FillRect(1, 1, video::kColumns, video::kRows, {kBackgroundChar, kit::Attr(kBackground)});
    const kit::Rect banner{1, 1, video::kColumns, 3};
    const std::uint8_t attr = kit::Attr(kBannerColours);
    // The banner goes over the background, so the fill above has to come first.
    video::FillRect(banner.x1, banner.y1, banner.x2, banner.y2, {' ', attr});
    kit::DrawFrame(banner, kit::FrameStyle::Single, attr);
    // Centres the text: with 80 columns and 21 characters it starts at 1 + 59 / 2 = 30.
    video::WriteText(1 + (video::kColumns - static_cast<int>(kBanner.size())) / 2, 2, kBanner, attr);
}

void DrawFileLine(const PromptSet& prompts) {
    const std::uint8_t attr = kit::Attr(kFileLine);
    const std::string_view name = prompts.FileName().empty() ? "NONE" : NameWithoutDirectory(prompts.FileName());
    video::FillCells(1, kFileLineRow, video::kColumns, {' ', attr});
    video::WriteText(2, kFileLineRow, "Prompt file loaded:", attr);
    // Twelve columns hold a full DOS name, eight characters, the dot and three more.
    video::WriteText(22, kFileLineRow, Padded(name, 12), attr);
    video::WriteText(67, kFileLineRow, "Modified:", attr);
    video::WriteText(77, kFileLineRow, prompts.Modified() ? "YES" : "NO ", attr);
}

// The frame takes one cell on each side: an inside of 20,12 to 62,14 gives a box of 19,11 to
// 63,15.
kit::Rect AroundInside(const kit::Rect& inner) { return {inner.x1 - 1, inner.y1 - 1, inner.x2 + 1, inner.y2 + 1}; }

void ShowStatus(std::string_view message) {
    const std::vector<std::string> lines = {std::string(message) + ". Press ESC."};
    const std::string title = " STATUS ";
    kit::MessageBox(kit::CentredBox(lines, title), lines, kEditorColours, title, {kEscKey});
}

}  // namespace ormb::promptedit
