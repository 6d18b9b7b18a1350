// A small program on the real terminal for the end-to-end test: a framed window in colour with a
// menu; the chosen item's number goes to the file named by the first argument and, once the
// window is gone, onto the screen. With "child" as the second argument a child program runs
// between the choice and one more key. With "work" as the only argument it counts to 100% over
// about two seconds of work without waiting for a key, and ends. With "typeahead" and a file
// name it sleeps two seconds while keys may be typed ahead, then reads them up to Enter and
// writes to the file the processor time the sleep took, in milliseconds, and the keys' text.
// With "flood" and a file name it fills the whole screen 200 times, the letters A to Z in turn,
// looking for a key after each as a long job looks for Ctrl-Break, then writes "done" to the
// file and ends. With "stalled" it stops its terminal's output (as Ctrl-S does), fills the screen
// with A to E in turn, each sent with a flush and left for longer than the flushes' interval,
// then lets the terminal go on and ends.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include <termios.h>
#include <unistd.h>

#include "kit/menu.h"
#include "platform/clock/clock.h"
#include "platform/runtime/exit_chain.h"

namespace {

using namespace ormb;

int ChooseInWindow() {
    const kit::ColourSet colours = {{0x1F, 0x07}, {0x1E, 0x0F}, {0x1E, 0x0F}, {0x4F, 0x70},
                                    {0x1E, 0x0F}, {0x1C, 0x0F}, {0x18, 0x07}};
    kit::Window window({20, 6, 60, 18}, kit::FrameStyle::Double, colours, " KIT DEMO ", true);
    window.Open();
    window.WriteCentred(2, "\x10 Choose one \x11");
    std::vector<kit::MenuItem> items(3);
    const char* texts[] = {"First", "Second", "Third"};
    for (int i = 0; i < 3; ++i) {
        items[static_cast<std::size_t>(i)].text = texts[i];
        items[static_cast<std::size_t>(i)].id = i + 1;
    }
    kit::Menu menu(33, 10, items, colours);
    const int command = menu.Run();
    if (rt::ParamStr(2) == "child") {
        video::SuspendTerminal();
        const int status = std::system("echo child ran");
        video::ResumeTerminal();
        std::ofstream(rt::ParamStr(1)) << "command " << command << " chosen " << menu.Chosen() << '\n';
        kbd::ReadKey();
        return status == 0 ? menu.Chosen() : -1;
    }
    std::ofstream(rt::ParamStr(1)) << "command " << command << " chosen " << menu.Chosen() << '\n';
    return menu.Chosen();
}

void Work() {
    for (int percent = 0; percent <= 100; percent += 5) {
        video::WriteText(1, 1, "Working " + std::to_string(percent) + "%", 0x07);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void TypeAhead() {
    kbd::DiscardKeys();  // the keyboard in use before the sleep, as in a program that read keys
    video::WriteText(1, 1, "Sleeping", 0x07);
    const std::clock_t start = std::clock();
    ormb::clock::SleepMilliseconds(2000);
    const long cpu_ms = static_cast<long>((std::clock() - start) * 1000 / CLOCKS_PER_SEC);
    std::string typed;
    for (kbd::KeyCode key; (key = kbd::ReadKey()) != kbd::keys::kEnter;) typed += static_cast<char>(key & 0xFF);
    std::ofstream(rt::ParamStr(2)) << "cpu " << cpu_ms << " keys " << typed << '\n';
}

void Flood() {
    constexpr int kScreens = 200;
    for (int i = 0; i < kScreens; ++i) {
        video::FillRect(1, 1, video::kColumns, video::kRows, {static_cast<std::uint8_t>('A' + i % 26), 0x1E});
        kbd::KeyPressed();
    }
    std::ofstream(rt::ParamStr(2)) << "done\n";
}

void Stalled() {
    ::tcflow(STDOUT_FILENO, TCOOFF);
    for (const char letter : std::string("ABCDE")) {
        video::FillRect(1, 1, video::kColumns, video::kRows, {static_cast<std::uint8_t>(letter), 0x1E});
        video::Flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    ::tcflow(STDOUT_FILENO, TCOON);
}

}  // namespace

int main(int argc, char** argv) {
    return rt::RunProgram(argc, argv, [] {
        video::ClearScreen(0x07);
        if (rt::ParamStr(1) == "work") return Work();
        if (rt::ParamStr(1) == "typeahead") return TypeAhead();
        if (rt::ParamStr(1) == "flood") return Flood();
        if (rt::ParamStr(1) == "stalled") return Stalled();
        const int chosen = ChooseInWindow();
        video::GotoXY(1, 1);
        video::SetTextAttr(0x0E);
        video::TtyWrite("Chosen: " + std::to_string(chosen) + "\r\n");
    });
}
