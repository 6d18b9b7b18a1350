// The check VARNOK.OVR passes before it is loaded. Damage in code or relocations cannot be seen
// in the file's structure, so the overlay carries a seal over all its bytes: it ends with the
// line kOverlaySeal followed by the SHA-256 of every byte before that line, in 64 lower-case
// hexadecimal digits, and a line feed. What the seal covers must also be a shared object for
// this machine whose headers and loaded segments lie inside it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace ormb::door {

inline constexpr std::string_view kOverlaySeal = "VARNOK.OVR sha256:";
// The seal's length: its text, 64 digits and the line feed.
inline constexpr std::size_t kOverlaySealSize = kOverlaySeal.size() + 64 + 1;

// The SHA-256 of the bytes in lower-case hexadecimal.
std::string Sha256Hex(std::span<const unsigned char> bytes);

// Whether the whole overlay file may be loaded.
bool OverlayImageSound(std::span<const unsigned char> image);

}  // namespace ormb::door
