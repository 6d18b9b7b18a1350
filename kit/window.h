// Windows: a rectangle of the screen with an optional single or double frame, a title in the
// frame and a shadow; opening saves what it covers, closing (or destruction) puts it back.
// Window coordinates are 1-based inside the frame.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "kit/attr.h"
#include "platform/video/video.h"

namespace ormb::kit {

struct Rect {
    int x1 = 1, y1 = 1, x2 = video::kColumns, y2 = video::kRows;
    int Width() const { return x2 - x1 + 1; }
    int Height() const { return y2 - y1 + 1; }
    bool Contains(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

enum class FrameStyle : std::uint8_t { None, Single, Double };

// Draws a frame on the rectangle's border with the title centred in its top line.
void DrawFrame(const Rect& outer, FrameStyle style, std::uint8_t attr, std::string_view title = {},
               std::uint8_t title_attr = 0);

// Writes text from (x, y) in attrs[0]; the character 01h switches to attrs[1] and back, 02h to
// attrs[2] and back, and neither takes a cell. Returns the column after the last cell written.
int FlexWrite(int x, int y, std::string_view text, const std::array<std::uint8_t, 3>& attrs);

class Window {
public:
    // `outer` includes the frame; without a frame the window is the whole rectangle.
    Window(Rect outer, FrameStyle frame, ColourSet colours, std::string title = {}, bool shadow = false);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void Open();   // saves the covered cells, draws frame, title and a clear inside
    void Close();  // puts the covered cells back
    bool IsOpen() const { return open_; }

    const Rect& Outer() const { return outer_; }
    const Rect& Inner() const { return inner_; }
    const ColourSet& Colours() const { return colours_; }
    int Width() const { return inner_.Width(); }
    int Height() const { return inner_.Height(); }

    void Clear();
    void ClearRow(int row);
    // Text at (col, row) inside, cut at the inner edge; `attr` 0 means the body attribute.
    void Write(int col, int row, std::string_view text, std::uint8_t attr = 0);
    void WriteCentred(int row, std::string_view text, std::uint8_t attr = 0);
    // A line across the window at inner row `row`, joined to the frame, with a centred title.
    void Divider(int row, std::string_view title = {});
    // A vertical scroll bar on the right frame: arrows at the ends, the slider at pos of count.
    void DrawScrollBar(int pos, int count);
    // A horizontal scroll bar on the bottom frame, likewise.
    void DrawHorizontalScrollBar(int pos, int count);
    void GotoXY(int col, int row);  // the cursor, inside

private:
    void Draw();

    Rect outer_, inner_;
    FrameStyle frame_;
    ColourSet colours_;
    std::string title_;
    bool shadow_;
    bool open_ = false;
    Rect saved_rect_;
    std::vector<video::Cell> saved_;
};

}  // namespace ormb::kit
