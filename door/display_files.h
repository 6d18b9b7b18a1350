// Display files: texts the sysop writes, as NAME (as given), NAME.SCR (with ANSI, shown only
// while ANSI colours are on) or NAME.BBS (plain), with conditional parts for one security
// profile between the control lines @IFSEC=name@, @ELSEIF@ and @ENDIF@.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ormb::door {

// Outside a part, in a shown IFSEC part, in a hidden one, in the shown ELSEIF part after a
// hidden IFSEC part, in the hidden ELSEIF part after a shown one.
enum IfStates : std::uint8_t {
    kIfOutside = 0,
    kIfShown = 1,
    kIfHidden = 2,
    kElseShown = 3,
    kElseHidden = 4,
};
extern std::uint8_t IfState;

// True for a control line and for a line of a hidden part.
bool IfLineHidden(std::string_view line);

// Shows the display file to the caller, a page at a time unless `no_pause` (a line holding
// @PAUSE@ always pauses); a blank typed on either side stops it.
void DisplayFile(std::string_view name, bool no_pause);
// Appends the expanded lines of NAME.SCR or NAME.BBS to the target, creating it when needed;
// false when there is no such display file.
bool CopyDisplayFile(std::string_view name, std::string_view target);
// Whether NAME.BBS is dated after the door's mark in the caller's record.
bool DisplayFileIsNew(std::string_view name);
// Waits until the caller's modem has had time to send the goodbye file.
void GoodbyeDelay();
// The goodbye file and prompt, then the line dropped: the call ends normally.
void Goodbye();
// Ten seconds for the caller to hang up at once (H) or stay on (Enter), then the goodbye.
void LogoffCountdown();

}  // namespace ormb::door
