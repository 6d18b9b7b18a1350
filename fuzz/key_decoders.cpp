// The keyboard's two decoders: the key script (ORMB_KEYS) and the terminal's escape sequences.
// The input's first byte chooses how the terminal bytes arrive: in pieces of what size, and
// whether the escape wait times out between them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/harness.h"
#include "platform/keyboard/decoder.h"
#include "platform/keyboard/keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ormb;
    if (size == 0) return 0;
    std::string_view bytes = fuzz::Text(data + 1, size - 1);

    std::string error;
    kbd::ParseKeyScript(bytes, error);

    const std::size_t piece = 1 + (data[0] & 0x0F);
    const bool timeouts = data[0] & 0x10;
    kbd::KeyDecoder decoder;
    kbd::KeyEvent event;
    while (!bytes.empty()) {
        decoder.Feed(bytes.substr(0, piece));
        bytes.remove_prefix(std::min(piece, bytes.size()));
        if (timeouts) decoder.Timeout();
        while (decoder.Next(event)) {
        }
    }
    decoder.Timeout();
    while (decoder.Next(event)) {
    }
    return 0;
}
