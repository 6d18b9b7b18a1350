/*
 * Draws windows, dividers, scroll bars and attributed text on the video screen, then reads cells
 * back to check characters and attributes. Screen positions count from 1, while Write and Divider
 * count from the first cell inside the frame, so an expected screen position is the window's
 * corner plus the inner one. A window draws nothing to check until Open has run, and its
 * destruction puts back what it covered.
 */
#include "kit/window.h"

#include "kit_fixture.h"

namespace ormb::kit {
namespace {

using WindowTest = KitTest;

TEST_F(WindowTest, FramesTitlesAndShadowAndCloseRestoresWhatWasCovered) {
    video::FillRect(1, 1, 80, 25, {0xB0, 0x07});
    const video::Image before = video::SaveScreen();
    struct Case {
        FrameStyle frame;
        const char* top;
        const char* side;
        const char* bottom;
    };
    const Case cases[] = {{FrameStyle::Double, "╔═ TITLE ═╗", "║", "╚═════════╝"},
                          {FrameStyle::Single, "┌─ TITLE ─┐", "│", "└─────────┘"}};
    for (const Case& c : cases) {
        {
            // The inner scope ends the window before the screen is compared with the saved one, so
            // the destructor does the closing. Columns 10 to 20 make 11 cells, 9 of them inside
            // the frame.
            Window w({10, 5, 20, 8}, c.frame, kColours, " TITLE ", true);
            w.Open();
            EXPECT_EQ(Text(10, 5, 11), c.top);
            EXPECT_EQ(Text(10, 6, 1), c.side);
            EXPECT_EQ(Text(10, 8, 11), c.bottom);
            EXPECT_EQ(AttrAt(10, 5), 0x1E);
            EXPECT_EQ(AttrAt(12, 5), 0x1B);  // the title
            EXPECT_EQ(AttrAt(11, 6), 0x1F);  // inside
            EXPECT_EQ(w.Inner().x1, 11);
            EXPECT_EQ(w.Width(), 9);
            // shadow: two columns right, one row below, characters kept
            EXPECT_EQ(video::GetCell(21, 6), (video::Cell{0xB0, 0x08}));
            EXPECT_EQ(video::GetCell(22, 9), (video::Cell{0xB0, 0x08}));
            EXPECT_EQ(video::GetCell(12, 9), (video::Cell{0xB0, 0x08}));
            EXPECT_EQ(video::GetCell(11, 9), (video::Cell{0xB0, 0x07}));
            EXPECT_EQ(video::GetCell(21, 5), (video::Cell{0xB0, 0x07}));
            // Inner column 8 is screen column 18, so a and b fill 18 and 19 and the frame in
            // column 20 must survive.
            w.Write(8, 1, "abcdef");  // cut at the inner edge
            EXPECT_EQ(Text(18, 6, 3), std::string("ab") + c.side);
        }  // destruction closes
        EXPECT_EQ(video::SaveScreen(), before);
    }
}

TEST_F(WindowTest, DividerJoinsTheFrameAndScrollBarShowsThePosition) {
    Window w({1, 1, 30, 10}, FrameStyle::Double, kColours);
    w.Open();
    w.Divider(2, " Default ");
    // Inner row 2 is screen row 3. The title takes 9 of the 28 inner columns, and of the 19 left
    // the odd one goes to the right.
    EXPECT_EQ(Text(1, 3, 30), "╟" + Rule(9) + " Default " + Rule(10) + "╢");
    struct Case {
        int pos, count, slider_row;
    };
    // The arrows leave a track of six cells, rows 3 to 8. Position 5 of 9 lies 4 * 5 / 8 = 2.5
    // cells down, cut to 2, hence row 5; a list of one item keeps the slider at the top.
    for (const Case& c : {Case{1, 10, 3}, Case{10, 10, 8}, Case{5, 9, 5}, Case{1, 1, 3}}) {
        w.DrawScrollBar(c.pos, c.count);
        EXPECT_EQ(Text(30, 2, 1), "▲");
        EXPECT_EQ(Text(30, 9, 1), "▼");
        for (int y = 3; y <= 8; ++y) EXPECT_EQ(Text(30, y, 1), y == c.slider_row ? "■" : "░") << c.pos << " " << y;
    }
}

TEST_F(WindowTest, HorizontalScrollBarShowsThePositionOnTheBottomFrame) {
    Window w({1, 1, 12, 5}, FrameStyle::Single, kColours);
    w.Open();
    // Corners and arrows leave 8 of the 12 columns for the track. Position 4 of 7 lies 3 * 7 / 6 =
    // 3.5 cells along, cut to 3, so the slider is in the fourth cell.
    const std::vector<std::pair<std::pair<int, int>, std::string>> cases = {
        {{1, 10}, "■░░░░░░░"}, {{10, 10}, "░░░░░░░■"}, {{4, 7}, "░░░■░░░░"}, {{1, 1}, "■░░░░░░░"}};
    for (const auto& [position, track] : cases) {
        w.DrawHorizontalScrollBar(position.first, position.second);
        EXPECT_EQ(Text(1, 5, 12), "└◄" + track + "►┘") << position.first << " of " << position.second;
    }
}

TEST_F(WindowTest, FlexWriteSwitchesAttributesOnControlCharacters) {
    const std::array<std::uint8_t, 3> attrs = {0x70, 0x74, 0xF4};
    // The literal is split after \x01 because the E of ESC would be read as another hex digit. The
    // 18 visible characters start in column 1, so 19 is the column after the last; the control
    // characters take no cell.
    EXPECT_EQ(FlexWrite(1, 25, "\x01" "ESC\x01-Exit \x02Updating\x02!", attrs), 19);
    EXPECT_EQ(Text(1, 25, 17), "ESC-Exit Updating");
    const std::string expected = "111000000222222220";
    for (int x = 1; x <= 18; ++x) {
        EXPECT_EQ(AttrAt(x, 25), attrs[static_cast<std::size_t>(expected[static_cast<std::size_t>(x - 1)] - '0')]) << x;
    }
}

TEST_F(WindowTest, MonochromeModeTakesTheSecondAttribute) {
    SetColourMode(false);
    Window w({1, 1, 10, 3}, FrameStyle::Single, kColours);
    w.Open();
    EXPECT_EQ(AttrAt(1, 1), 0x0F);
    EXPECT_EQ(AttrAt(2, 2), 0x07);
}

}  // namespace
}  // namespace ormb::kit
