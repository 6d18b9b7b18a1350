// The check VARNOK.OVR passes before it is loaded, on damaged overlays: the input as the file,
// and the input sealed, so that the structure of the shared object under a good seal is checked
// too. The check only answers; nothing is loaded here.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "door/overlay_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ormb::door;
    const std::span<const unsigned char> input(data, size);
    OverlayImageSound(input);
    std::vector<unsigned char> sealed(input.begin(), input.end());
    const std::string seal = std::string(kOverlaySeal) + Sha256Hex(input) + "\n";
    sealed.insert(sealed.end(), seal.begin(), seal.end());
    OverlayImageSound(sealed);
    return 0;
}
