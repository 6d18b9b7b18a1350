/*
 * Draws windows straight into the screen's cells and puts back what they covered. Open copies the
 * covered cells first and only then draws, so Close can replay the copy; the destructor closes
 * too. Because a copy holds whatever was on the screen at that moment, overlapping windows have to
 * be closed in the reverse order of opening, or an older picture overwrites a newer one. Writing
 * inside a window maps its 1-based coordinates onto screen cells and does not look at whether the
 * window is open.
 */
#include "kit/window.h"

#include <algorithm>

namespace ormb::kit {
namespace {

struct FrameChars {
    std::uint8_t top_left, top_right, bottom_left, bottom_right, horizontal, vertical, join_left, join_right;
};
constexpr FrameChars kSingle = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3, 0xC3, 0xB4};
constexpr FrameChars kDouble = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA, 0xC7, 0xB6};
// Divider uses this character for both frame styles; only the join characters at its ends depend
// on the style.
constexpr std::uint8_t kLine = 0xC4;
constexpr std::uint8_t kShadowAttr = 0x08;

const FrameChars& CharsOf(FrameStyle style) { return style == FrameStyle::Double ? kDouble : kSingle; }

// The spare cells are halved, rounding down: width 20 and length 5 starting from column 1 give 1 +
// 15 / 2 = 8. Text longer than the width starts at `left` instead of before it.
int CentredColumn(int left, int width, int length) { return left + std::max(0, (width - length) / 2); }

Rect Shrunk(const Rect& r) { return {r.x1 + 1, r.y1 + 1, r.x2 - 1, r.y2 - 1}; }

// A scroll bar of `length` cells from (x, y) one cell further by (dx, dy) each: an arrow at each
// end, the track between, the slider at pos of count on the track.
void DrawBar(int x, int y, int dx, int dy, int length, std::uint8_t first_arrow,
             std::uint8_t last_arrow, int pos, int count, std::uint8_t attr) {
    if (length < 3) return;
    const int track = length - 3;
    // Maps 1..count onto 0..track, multiplying first so that the division loses little. With
    // length 10 the track is 7, and pos 5 of 9 gives 4 * 7 / 8 = 3, which is cell 4. The last pos
    // lands on the cell before the end arrow. A count of 0 or 1 never reaches the division by
    // count - 1.
    const int at = count > 1 ? (std::clamp(pos, 1, count) - 1) * track / (count - 1) : 0;
    for (int i = 0; i < length; ++i) {
        const std::uint8_t ch = i == 0 ? first_arrow : i == length - 1 ? last_arrow : i == at + 1 ? 0xFE : 0xB0;
        video::PutCell(x + i * dx, y + i * dy, {ch, attr});
    }
}

}  // namespace

void DrawFrame(const Rect& outer, FrameStyle style, std::uint8_t attr, std::string_view title,
               std::uint8_t title_attr) {
    if (style == FrameStyle::None) return;
    const FrameChars& c = CharsOf(style);
    const int inner = outer.Width() - 2;
    video::PutCell(outer.x1, outer.y1, {c.top_left, attr});
    video::FillCells(outer.x1 + 1, outer.y1, inner, {c.horizontal, attr});
    video::PutCell(outer.x2, outer.y1, {c.top_right, attr});
    for (int y = outer.y1 + 1; y < outer.y2; ++y) {
        video::PutCell(outer.x1, y, {c.vertical, attr});
        video::PutCell(outer.x2, y, {c.vertical, attr});
    }
    video::PutCell(outer.x1, outer.y2, {c.bottom_left, attr});
    video::FillCells(outer.x1 + 1, outer.y2, inner, {c.horizontal, attr});
    video::PutCell(outer.x2, outer.y2, {c.bottom_right, attr});
    if (!title.empty()) {
        // The title may fill the top line between the corners but never covers them; the excess is
        // cut at its end.
        const std::string_view shown = title.substr(0, static_cast<std::size_t>(std::max(0, inner)));
        video::WriteText(CentredColumn(outer.x1 + 1, inner, static_cast<int>(shown.size())), outer.y1, shown,
                         title_attr ? title_attr : attr);
    }
}

int FlexWrite(int x, int y, std::string_view text, const std::array<std::uint8_t, 3>& attrs) {
    std::size_t current = 0;
    for (char c : text) {
        if (c == '\x01' || c == '\x02') {
            const std::size_t wanted = c == '\x01' ? 1 : 2;
            // A switch character ends its own attribute or replaces the other one directly: after
            // 01h, a 02h goes to attrs[2], and the next 02h goes to attrs[0], not back to
            // attrs[1].
            current = current == wanted ? 0 : wanted;
        } else {
            video::PutCell(x++, y, {static_cast<std::uint8_t>(c), attrs[current]});
        }
    }
    return x;
}

Window::Window(Rect outer, FrameStyle frame, ColourSet colours, std::string title, bool shadow)
    : outer_(outer),
      inner_(frame == FrameStyle::None ? outer : Shrunk(outer)),
      frame_(frame),
      colours_(colours),
      title_(std::move(title)),
      shadow_(shadow) {}

Window::~Window() { Close(); }

void Window::Open() {
    if (open_) return;
    saved_rect_ = outer_;
    if (shadow_) {
        // The shadow reaches two columns right and one row down, so those cells are saved too, up
        // to the screen's edge.
        saved_rect_.x2 = std::min(video::kColumns, outer_.x2 + 2);
        saved_rect_.y2 = std::min(video::kRows, outer_.y2 + 1);
    }
    saved_.clear();
    for (int y = saved_rect_.y1; y <= saved_rect_.y2; ++y) {
        for (int x = saved_rect_.x1; x <= saved_rect_.x2; ++x) saved_.push_back(video::GetCell(x, y));
    }
    open_ = true;
    Draw();
}

void Window::Close() {
    if (!open_) return;
    auto cell = saved_.begin();
    // Must walk the rectangle in the same order as Open, since the saved cells carry no
    // coordinates.
    for (int y = saved_rect_.y1; y <= saved_rect_.y2; ++y) {
        for (int x = saved_rect_.x1; x <= saved_rect_.x2; ++x) video::PutCell(x, y, *cell++);
    }
    open_ = false;
}

void Window::Draw() {
    video::FillRect(outer_.x1, outer_.y1, outer_.x2, outer_.y2, {' ', Attr(colours_.body)});
    DrawFrame(outer_, frame_, Attr(colours_.frame), title_, Attr(colours_.title));
    if (!shadow_) return;
    // A shaded cell keeps its character and changes only its attribute, so the text beneath stays
    // readable.
    auto shade = [](int x, int y) { video::PutCell(x, y, {video::GetCell(x, y).ch, kShadowAttr}); };
    for (int y = outer_.y1 + 1; y <= outer_.y2 + 1; ++y) {
        shade(outer_.x2 + 1, y);
        shade(outer_.x2 + 2, y);
    }
    // Starts two columns in, as the right side starts one row down, which makes the shadow look
    // offset. The corner cells were already shaded by the loop above.
    for (int x = outer_.x1 + 2; x <= outer_.x2; ++x) shade(x, outer_.y2 + 1);
}

void Window::Clear() {
    video::FillRect(inner_.x1, inner_.y1, inner_.x2, inner_.y2, {' ', Attr(colours_.body)});
}

void Window::ClearRow(int row) { video::FillCells(inner_.x1, inner_.y1 + row - 1, Width(), {' ', Attr(colours_.body)}); }

void Window::Write(int col, int row, std::string_view text, std::uint8_t attr) {
    // Also guarantees that the room computed next is at least 1, so its conversion to an unsigned
    // type cannot wrap.
    if (row < 1 || row > Height() || col < 1 || col > Width()) return;
    const auto room = static_cast<std::size_t>(Width() - col + 1);
    video::WriteText(inner_.x1 + col - 1, inner_.y1 + row - 1, text.substr(0, room),
                     attr ? attr : Attr(colours_.body));
}

void Window::WriteCentred(int row, std::string_view text, std::uint8_t attr) {
    Write(CentredColumn(1, Width(), static_cast<int>(text.size())), row, text, attr);
}

void Window::Divider(int row, std::string_view title) {
    const int y = inner_.y1 + row - 1;
    const std::uint8_t attr = Attr(colours_.frame);
    video::FillCells(inner_.x1, y, Width(), {kLine, attr});
    if (frame_ != FrameStyle::None) {
        video::PutCell(outer_.x1, y, {CharsOf(frame_).join_left, attr});
        video::PutCell(outer_.x2, y, {CharsOf(frame_).join_right, attr});
    }
    if (!title.empty()) WriteCentred(row, title, Attr(colours_.title));
}

void Window::DrawScrollBar(int pos, int count) {
    // Without a frame the bar takes the last inner column, so text written there and the bar
    // overwrite each other.
    const int x = frame_ == FrameStyle::None ? inner_.x2 : outer_.x2;
    DrawBar(x, inner_.y1, 0, 1, Height(), 0x1E, 0x1F, pos, count, Attr(colours_.frame));
}

void Window::DrawHorizontalScrollBar(int pos, int count) {
    const int y = frame_ == FrameStyle::None ? inner_.y2 : outer_.y2;
    DrawBar(inner_.x1, y, 1, 0, Width(), 0x11, 0x10, pos, count, Attr(colours_.frame));
}

void Window::GotoXY(int col, int row) { video::GotoXY(inner_.x1 + col - 1, inner_.y1 + row - 1); }

}  // namespace ormb::kit
