// A blank headless screen, an empty keyboard and the kit's default key tables for each test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include <fstream>
#include <string>
#include <vector>

#include "kit/attr.h"
#include "kit/command.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/exit_chain.h"
#include "platform/video/cp437.h"
#include "platform/video/video.h"

namespace ormb::kit {

class KitTest : public ::testing::Test {
protected:
    void SetUp() override {
        video::ResetForTests();
        kbd::ResetForTests();
        ResetCommandProcessors();
        SetColourMode(true);
    }
    void TearDown() override {
        kbd::ResetForTests();
        ResetCommandProcessors();
    }

    static void Keys(std::string_view script) { kbd::UseKeyScript(script); }
    // Screen text from (x, y), `count` glyphs, as UTF-8.
    static std::string Text(int x, int y, int count) { return video::Cp437ToUtf8(video::ReadText(x, y, count)); }
    static std::uint8_t AttrAt(int x, int y) { return video::GetCell(x, y).attr; }
    // n single horizontal lines, as UTF-8.
    static std::string Rule(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "─";
        return s;
    }
    // The lines of the screen dumps that `run` writes (each wait for a key appends one).
    static std::vector<std::string> DumpsOf(const std::function<void()>& run) {
        const std::string path = ::testing::TempDir() + "/kit_dump_" + std::to_string(::getpid()) + ".txt";
        setenv("ORMB_SCREEN_DUMP", path.c_str(), 1);
        run();
        unsetenv("ORMB_SCREEN_DUMP");
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        std::remove(path.c_str());
        return lines;
    }
};

constexpr ColourSet kColours = {{0x1F, 0x07}, {0x1E, 0x0F}, {0x1B, 0x0F}, {0x70, 0x70},
                                {0x30, 0x0F}, {0x1C, 0x0F}, {0x18, 0x07}};

}  // namespace ormb::kit
