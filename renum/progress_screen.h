// QXRENUM's window over (7,1)-(74,12): the conference worked on, its old and new high numbers
// and two progress bars. Positions are screen columns and rows. Opening saves the screen and the
// cursor; destruction puts both back.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "kit/window.h"
#include "platform/video/video.h"

namespace ormb::renum {

// The rows of the two bars.
constexpr int kMessageBarRow = 8;
constexpr int kUserBarRow = 9;
// Bytes of the saved screen under the window, charged to the heap while it is open.
constexpr std::int32_t kWindowBufferBytes = 68 * 12 * 2;

class ProgressScreen {
public:
    ProgressScreen();
    ~ProgressScreen();
    ProgressScreen(const ProgressScreen&) = delete;
    ProgressScreen& operator=(const ProgressScreen&) = delete;

    // The labels and empty bars for the next conference.
    void DrawLabels();
    // "nnn - name" on the conference row.
    void ShowConference(std::uint16_t number, std::string_view name);
    void ShowOldHigh(std::uint16_t number);
    void ShowNewHigh(std::uint16_t number);
    // The bar of `row` filled for done / total (nothing filled while total is 0); drawn only
    // when its cells or its percentage change.
    void ShowProgress(int row, std::size_t done, std::size_t total);

private:
    // What a bar shows.
    struct Bar {
        int cells = 0;
        long percent = 0;
    };
    Bar& BarOf(int row) { return bars_[row == kMessageBarRow ? 0 : 1]; }
    // Writes the number on its row, blanking what a longer one there left; `shown` is the
    // row's width of digits.
    static void ShowNumber(int row, std::uint16_t number, std::size_t& shown);

    kit::Window window_;
    video::CursorState cursor_;
    std::array<Bar, 2> bars_{};
    std::size_t old_high_digits_ = 0;
    std::size_t new_high_digits_ = 0;
};

}  // namespace ormb::renum
