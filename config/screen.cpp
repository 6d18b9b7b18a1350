/*
 * Paints the fixed parts of the text screen and sets up the keys and idle work that the program's
 * screens share. InstallClockHook hands ShowClock to the keyboard and the command processors,
 * which from then on run it while they wait. The clock shares the `clock_suspended` flag in
 * Program() with SuspendClock. The Bind functions change the command table they are given, so one
 * screen's keys can be switched on and off.
 */
#include "config/screen.h"

#include <cstdio>
#include <string>

#include "config/help.h"
#include "config/program.h"
#include "kit/window.h"
#include "platform/clock/clock.h"
#include "platform/keyboard/keyboard.h"
#include "platform/video/video.h"

namespace ormb::config {
namespace {

std::string Centred(std::string_view text, std::size_t width) {
    // Cut first, since the unsigned subtraction below would wrap for a longer text. The line
    // always fills its width and so covers an older, longer one: 5 characters in 56 columns get 25
    // blanks before and 26 after.
    text = text.substr(0, width);
    std::string line(width, ' ');
    line.replace((width - text.size()) / 2, text.size(), text);
    return line;
}

void PutFrameGlyph(int x, int y, char glyph) {
    // The cast is needed because the line-drawing codes lie above 7Fh and are negative where char
    // is signed.
    video::PutCell(x, y, {static_cast<std::uint8_t>(glyph), kit::Attr(kFrameColours)});
}

void BindKey(kit::CommandProcessor& commands, kbd::KeyCode key, int command, bool on) {
    if (on) {
        commands.Bind(kit::KitKeyOf(key), command);
    } else {
        commands.Unbind(kit::KitKeyOf(key));
    }
}

}  // namespace

void ApplyColourChoice() {
    switch (Program().options.colour) {
    case ColourChoice::kColour: kit::SetColourMode(true); break;
    case ColourChoice::kMono: kit::SetColourMode(false); break;
    case ColourChoice::kAutomatic: kit::SetColourMode(video::ColourAdapter()); break;
    }
}

void DrawFrame() {
    const std::uint8_t attr = kit::Attr(kFrameColours);
    video::FillRect(1, 1, video::kColumns, video::kRows, {' ', attr});
    kit::DrawFrame({1, 1, video::kColumns, 3}, kit::FrameStyle::Double, attr);
    // Drawn after the box, as the tees replace parts of its border. Columns 12 and 69 leave 2-11
    // for the date, 13-68 for the title and 70-79 for the time.
    for (int x : {12, 69}) {
        PutFrameGlyph(x, 1, glyph::kTeeDown);
        PutFrameGlyph(x, 2, glyph::kVertical);
        PutFrameGlyph(x, 3, glyph::kTeeUp);
    }
    kit::DrawFrame({1, 22, video::kColumns, video::kRows}, kit::FrameStyle::Double, attr);
}

void ShowTitle(std::string_view text) { video::WriteText(13, 2, Centred(text, 56), kTextAttr); }
void ShowStatusLine1(std::string_view text) { video::WriteText(2, 23, Centred(text, 78), kTextAttr); }
void ShowStatusLine2(std::string_view text) { video::WriteText(2, 24, Centred(text, 78), kTextAttr); }

// The time slice given up ends as a key comes, so that it is taken at once.
void ShowClock() {
    // Given up even while the clock is suspended, so waiting does not hold the processor.
    clock::GiveUpTimeSlice();
    if (!Program().clock_suspended) {
        const clock::DosDate d = clock::GetDate();
        const clock::DosTime t = clock::GetTime();
        char date[16], time[16];
        std::snprintf(date, sizeof date, "%02d-%02d-%02d", d.month, d.day, d.year % 100);
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", t.hour, t.minute, t.second);
        video::WriteText(3, 2, date, kTextAttr);
        video::WriteText(71, 2, time, kTextAttr);
    }
}

// Only stops further updates; the date and time already shown are not erased here.
void SuspendClock(bool suspended) { Program().clock_suspended = suspended; }

// Reads the mouse option at once, so the options must be settled before this call.
void InstallClockHook() {
    kbd::EnableMouse(Program().options.mouse);
    kbd::SetIdleHook(ShowClock);
    for (kit::CommandProcessor* p : {&kit::PickListCommands(), &kit::EntryCommands(), &kit::HelpCommands()}) {
        p->SetIdleHook(ShowClock);
    }
    // The help processor is left out here: it gets the clock but no help handler of its own.
    for (kit::CommandProcessor* p : {&kit::PickListCommands(), &kit::EntryCommands()}) {
        p->SetHelpHandler([](int topic) { ShowHelpTopic(topic); });
    }
    kit::CommandProcessor& lists = kit::PickListCommands();
    // PgUp and PgDn now change screens in the lists, so paging within a list moves to the Ctrl
    // combinations.
    BindPageKeys(lists);
    lists.Bind(kit::KitKeyOf(kbd::keys::kCtrlPgUp), kit::cmd::kPageUp);
    lists.Bind(kit::KitKeyOf(kbd::keys::kCtrlPgDn), kit::cmd::kPageDown);
    // Keys without a character carry their scan code in the high byte and zero in the low one.
    lists.Bind(0x1F00, kit::cmd::kMarkAll);    // Alt-S
    lists.Bind(0x2E00, kit::cmd::kUnmarkAll);  // Alt-C
}

void BindPageKeys(kit::CommandProcessor& commands) {
    BindKey(commands, kbd::keys::kPgDn, command::kNextScreen, true);
    BindKey(commands, kbd::keys::kPgUp, command::kPreviousScreen, true);
}

// Leaving gives kLeave (47), not the kEscape (4) of a pick list, so a caller must test for the one
// its processor returns.
void BindExitKeys(kit::CommandProcessor& commands) {
    commands.Bind(0x0000, kit::cmd::kNone);
    commands.Bind(0x000A, kit::cmd::kNone);
    commands.Bind(0x001B, command::kLeave);
    BindKey(commands, kbd::keys::kMouseRight, command::kLeave, true);
}

// With `on` false both bindings are removed, not set to kNone.
void BindInsDelKeys(kit::CommandProcessor& commands, bool on) {
    BindKey(commands, kbd::keys::kIns, command::kIns, on);
    BindKey(commands, kbd::keys::kDel, command::kDel, on);
}

void BindF2Key(kit::CommandProcessor& commands, bool on) { BindKey(commands, 0x3C00, command::kF2, on); }
void BindF3Key(kit::CommandProcessor& commands, bool on) { BindKey(commands, 0x3D00, command::kF3, on); }
void BindF4Key(kit::CommandProcessor& commands, bool on) { BindKey(commands, 0x3E00, command::kF4, on); }
void BindF5Key(kit::CommandProcessor& commands, bool on) { BindKey(commands, 0x3F00, command::kF5, on); }

}  // namespace ormb::config
