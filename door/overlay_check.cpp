/*
 * Decides whether the bytes of an overlay file may be loaded, working only on the memory it is
 * given. OverlayImageSound splits the image into the object and the seal at its end, hashes the
 * object with Sha256Hex and compares the digits, then has WholeSharedObject check the ELF headers.
 * Sha256Hex feeds Compress one 64-byte block at a time, and the eight-word state carries the
 * result from block to block. Nothing is kept between calls.
 */
#include "door/overlay_check.h"

#include <elf.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace ormb::door {
namespace {

constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

using Block = std::array<unsigned char, 64>;

void Compress(std::array<std::uint32_t, 8>& state, const Block& block) {
    std::array<std::uint32_t, 64> w{};
    for (int i = 0; i < 16; ++i) {
        // Words are read high byte first whatever the host's byte order: 61 62 63 80 gives
        // 0x61626380.
        w[i] = std::uint32_t{block[4 * i]} << 24 | std::uint32_t{block[4 * i + 1]} << 16 |
               std::uint32_t{block[4 * i + 2]} << 8 | block[4 * i + 3];
    }
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        // Each later word depends on earlier ones, so the order matters: w[16] comes from w[0],
        // w[1], w[9] and w[14]. Sums wrap modulo 2^32, as the hash requires.
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // These are copies: state must keep its old values until the rounds are done, because they are
    // added back at the end.
    auto [a, b, c, d, e, f, g, h] = state;
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t t1 = h + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) +
                                 ((e & f) ^ (~e & g)) + kRoundConstants[i] + w[i];
        const std::uint32_t t2 =
            (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    const std::array<std::uint32_t, 8> added = {a, b, c, d, e, f, g, h};
    for (int i = 0; i < 8; ++i) state[i] += added[i];
}

// A shared object for this machine whose header and loaded segments all lie inside the bytes:
// the loader maps segments without checking that, and a cut file would crash the program.
bool WholeSharedObject(std::span<const unsigned char> image) {
    Elf64_Ehdr header{};
    if (image.size() < sizeof header) return false;
    // Copied out because the bytes need not be aligned for the structure.
    std::memcpy(&header, image.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_type != ET_DYN || header.e_phentsize != sizeof(Elf64_Phdr)) {
        return false;
    }
    const std::uint64_t size = image.size();
    // The offset is tested first so that the subtraction cannot wrap. With 1000 bytes, a table at
    // 64 and 3 entries of 56 bytes, 168 is compared with 936.
    if (header.e_phoff > size || std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr) > size - header.e_phoff) {
        return false;
    }
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        std::memcpy(&segment, image.data() + header.e_phoff + std::uint64_t{i} * sizeof segment, sizeof segment);
        // Only the bytes taken from the file count; a segment's size in memory may be larger, the
        // remainder being zero-filled.
        if (segment.p_type == PT_LOAD && (segment.p_offset > size || segment.p_filesz > size - segment.p_offset)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string Sha256Hex(std::span<const unsigned char> bytes) {
    std::array<std::uint32_t, 8> state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    Block block{};
    std::size_t whole = bytes.size() / block.size() * block.size();
    for (std::size_t at = 0; at < whole; at += block.size()) {
        std::memcpy(block.data(), bytes.data() + at, block.size());
        Compress(state, block);
    }
    // The rest, a one bit, zeros, and the length in bits in the last eight bytes.
    const std::size_t rest = bytes.size() - whole;
    block.fill(0);
    if (rest > 0) std::memcpy(block.data(), bytes.data() + whole, rest);
    block[rest] = 0x80;
    // The length needs bytes 56 to 63. With 55 bytes left the marker lands at 55 and one block is
    // enough; with 56 it takes byte 56, so this block goes out and the length follows in another.
    if (rest >= block.size() - 8) {
        Compress(state, block);
        block.fill(0);
    }
    const std::uint64_t bits = std::uint64_t{bytes.size()} * 8;
    // Lowest byte last: 3 input bytes are 24 bits, so byte 63 becomes 0x18.
    for (int i = 0; i < 8; ++i) block[block.size() - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    Compress(state, block);

    constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint32_t word : state) {
        // Goes from the top four bits down and keeps leading zeros, so the result always has 64
        // digits.
        for (int shift = 28; shift >= 0; shift -= 4) hex += kDigits[word >> shift & 0xF];
    }
    return hex;
}

bool OverlayImageSound(std::span<const unsigned char> image) {
    // Keeps the subtraction below from wrapping on a file shorter than the seal.
    if (image.size() < kOverlaySealSize) return false;
    const auto object = image.first(image.size() - kOverlaySealSize);
    const std::string_view seal(reinterpret_cast<const char*>(image.data() + object.size()), kOverlaySealSize);
    // The digits must match in lower case. The headers are looked at only once the digest agrees.
    return seal.starts_with(kOverlaySeal) && seal.back() == '\n' &&
           seal.substr(kOverlaySeal.size(), 64) == Sha256Hex(object) && WholeSharedObject(object);
}

}  // namespace ormb::door
