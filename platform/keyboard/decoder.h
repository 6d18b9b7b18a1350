// Terminal input to BIOS keys: xterm, VT220 and Linux console escape sequences, UTF-8 text,
// control characters and SGR mouse reports. An escape that may start a sequence waits for
// more bytes; Timeout says none came, and it becomes the Esc key.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "platform/keyboard/keyboard.h"

namespace ormb::kbd {

struct KeyEvent {
    KeyCode key = 0;
    std::uint8_t shift = 0;  // kShiftLeft, kCtrl, kAlt as the sequence gave them
    int x = 0, y = 0;        // mouse buttons: column and row
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

class KeyDecoder {
public:
    void Feed(std::string_view bytes);
    void Timeout();
    bool Waiting() const { return !pending_.empty(); }  // an escape waits for the rest
    bool Ready() const { return !ready_.empty(); }  // decoded keys wait to be taken
    bool Next(KeyEvent& event);
    void DiscardReady() { ready_.clear(); }

private:
    void Decode(bool timed_out);
    // Decodes one key at the front of pending_; the bytes used, 0 when more are needed.
    std::size_t DecodeOne(bool timed_out);
    std::size_t DecodeEscape(bool timed_out);
    std::size_t DecodeCsi();
    std::size_t DecodeUtf8(bool timed_out);

    std::string pending_;
    std::deque<KeyEvent> ready_;
};

}  // namespace ormb::kbd
