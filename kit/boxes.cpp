/*
 * Shows modal boxes: each opens a window, hides the cursor and reads keys until one of them
 * settles the answer. ErrorBox sizes itself with CentredBox and waits in MessageBox, while
 * AskYesNo runs its own loop and redraws its line after every key. Both loops read through
 * ReadKitKey, so a right click acts as Esc in all of them.
 */
#include "kit/boxes.h"

#include <algorithm>
#include <cctype>

namespace ormb::kit {
namespace {

constexpr KitKey kEscKey = 0x001B;
constexpr KitKey kEnterKey = 0x000D;
constexpr KitKey kTabKey = 0x0009;
constexpr KitKey kRightButton = KitKeyOf(kbd::keys::kMouseRight);
constexpr KitKey kLeftButton = KitKeyOf(kbd::keys::kMouseLeft);

const ColourSet kErrorColours = {{0x4F, 0x70}, {0x4F, 0x70}, {0x4E, 0x70}, {0x70, 0x07},
                                 {0x4F, 0x70}, {0x4E, 0x70}, {0x47, 0x70}};

KitKey ReadKitKey() {
    const KitKey key = KitKeyOf(kbd::ReadKey());
    return key == kRightButton ? kEscKey : key;
}

}  // namespace

// The 4 extra columns and 2 extra rows leave room for the frame. On an 80-column screen a
// 20-character line gives width 24, from column 29 to 52.
Rect CentredBox(const std::vector<std::string>& lines, std::string_view title) {
    std::size_t widest = title.size();
    for (const std::string& line : lines) widest = std::max(widest, line.size());
    const int width = static_cast<int>(widest) + 4;
    const int height = static_cast<int>(lines.size()) + 2;
    const int x1 = (video::kColumns - width) / 2 + 1;
    const int y1 = (video::kRows - height) / 2 + 1;
    return {x1, y1, x1 + width - 1, y1 + height - 1};
}

KitKey MessageBox(const Rect& outer, const std::vector<std::string>& lines, ColourSet colours, std::string title,
                  std::vector<KitKey> keys, FrameStyle frame) {
    Window window(outer, frame, colours, std::move(title));
    window.Open();
    for (std::size_t i = 0; i < lines.size(); ++i) window.WriteCentred(static_cast<int>(i) + 1, lines[i]);
    video::SetCursorShape(video::CursorShape::Hidden);
    for (;;) {
        const KitKey key = ReadKitKey();
        // An empty key list accepts whatever comes first; otherwise unlisted keys are ignored.
        if (keys.empty() || std::find(keys.begin(), keys.end(), key) != keys.end()) return key;
    }
}

void ErrorBox(std::string_view text) {
    video::Beep();
    const std::vector<std::string> lines = {std::string(text)};
    MessageBox(CentredBox(lines, " ERROR "), lines, kErrorColours, " ERROR ", {kEscKey});
}

bool AskYesNo(const Rect& outer, std::string_view title, std::string_view question, bool initial, ColourSet colours) {
    Window window(outer, FrameStyle::Single, colours, std::string(title));
    window.Open();
    video::SetCursorShape(video::CursorShape::Hidden);
    const std::string text = std::string(question) + "? ";
    const int yes_at = window.Inner().x1 + static_cast<int>(text.size()) + 2;  // the word YES on the screen
    // YES starts 2 characters after the question and NO 8, in both forms of the text, so the click
    // areas hold whichever word is marked.
    const int no_at = yes_at + 6;
    bool yes = initial;
    for (;;) {
        window.Write(1, 1, text + (yes ? " \x10YES\x11  NO " : "  YES  \x10NO\x11"));
        const KitKey key = ReadKitKey();
        // std::toupper is defined only for character values, so extended key codes bypass it.
        const int upper = key < 0x100 ? std::toupper(key) : key;
        if (key == KitKeyOf(kbd::keys::kLeft) || key == KitKeyOf(kbd::keys::kRight) || key == kTabKey) {
            yes = !yes;
        } else if (upper == 'Y') {
            return true;
        } else if (upper == 'N' || key == kEscKey) {
            return false;
        } else if (key == kEnterKey) {
            return yes;
        } else if (key == kLeftButton && kbd::MouseY() == window.Inner().y1) {
            if (kbd::MouseX() >= yes_at && kbd::MouseX() < yes_at + 3) return true;
            if (kbd::MouseX() >= no_at && kbd::MouseX() < no_at + 2) return false;
        }
    }
}

}  // namespace ormb::kit
