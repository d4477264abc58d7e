/*
 * Computes 64-bit and 32-bit CityHash values of a byte span, choosing a routine by length. Inputs
 * of middling length are read with loads from both ends that may overlap, which covers each byte
 * without padding. Long inputs seed their state from the tail and then walk whole blocks from the
 * front. Nothing is kept between calls, and the constants, rotations and order of steps all shape
 * the result, so altering one of them alters stored keys.
 */
#include "base/city_hash.h"

#include <bit>
#include <utility>

namespace NUVRA {
namespace {

using std::rotr;

constexpr uint64_t K0 = 0xC3A5C85C97CB3127;
constexpr uint64_t K1 = 0xB492B66FBE98F273;
constexpr uint64_t K2 = 0x9AE16A3B2F90404F;
constexpr uint32_t C1 = 0xCC9E2D51;
constexpr uint32_t C2 = 0x1B873593;

uint64_t Fetch64(const std::byte* bytes)
{
    return Load<uint64_t>(bytes);
}

uint32_t Fetch32(const std::byte* bytes)
{
    return Load<uint32_t>(bytes);
}

uint64_t ShiftMix(uint64_t value)
{
    return value ^ value >> 47;
}

// The length goes into the multiplier as well, so that inputs whose loads read alike still differ
// by size.
uint64_t Hash64UpTo16(const std::byte* s, size_t size)
{
    const uint64_t multiplier = K2 + size * 2;
    // Two loads cover 8 to 16 bytes: at size 10 they start at 0 and 2.
    if (size >= 8) {
        const uint64_t a = Fetch64(s) + K2;
        const uint64_t b = Fetch64(s + size - 8);
        return CityHash128To64(rotr(b, 37) * multiplier + a, (rotr(a, 25) + b) * multiplier, multiplier);
    }
    if (size >= 4) {
        return CityHash128To64(size + (uint64_t{Fetch32(s)} << 3), Fetch32(s + size - 4), multiplier);
    }
    // Takes the first, middle and last byte. Size 3 reads 0, 1 and 2; size 2 reads 0, 1 and 1;
    // size 1 reads byte 0 three times.
    if (size > 0) {
        const uint64_t y = std::to_integer<uint64_t>(s[0]) + (std::to_integer<uint64_t>(s[size / 2]) << 8);
        const uint64_t z = size + (std::to_integer<uint64_t>(s[size - 1]) << 2);
        return ShiftMix(y * K2 ^ z * K0) * K2;
    }
    // Empty input returns here before any load, so its pointer may be null.
    return K2;
}

// Needs at least 16 bytes. At size 17 the loads start at 0, 8, 1 and 9.
uint64_t Hash64UpTo32(const std::byte* s, size_t size)
{
    const uint64_t multiplier = K2 + size * 2;
    const uint64_t a = Fetch64(s) * K1;
    const uint64_t b = Fetch64(s + 8);
    const uint64_t c = Fetch64(s + size - 8) * multiplier;
    const uint64_t d = Fetch64(s + size - 16) * K2;
    return CityHash128To64(rotr(a + b, 43) + rotr(c, 30) + d, a + rotr(b + K2, 18) + c, multiplier);
}

// Reads the first 32 and the last 32 bytes, so sizes from 33 to 64 are covered; at 33 the second
// half starts at 1.
uint64_t Hash64UpTo64(const std::byte* s, size_t size)
{
    const uint64_t multiplier = K2 + size * 2;
    const uint64_t a = Fetch64(s) * K2;
    const uint64_t b = Fetch64(s + 8);
    const uint64_t c = Fetch64(s + size - 24);
    const uint64_t d = Fetch64(s + size - 32);
    const uint64_t e = Fetch64(s + 16) * K2;
    const uint64_t f = Fetch64(s + 24) * 9;
    const uint64_t g = Fetch64(s + size - 8);
    const uint64_t h = Fetch64(s + size - 16) * multiplier;
    const uint64_t u = rotr(a + g, 43) + (rotr(b, 30) + c) * 9;
    const uint64_t v = ((a + g) ^ d) + f + 1;
    // Multiplication carries only upwards, so the byte swap brings the well-mixed high bytes down
    // to the low end.
    const uint64_t w = __builtin_bswap64((u + v) * multiplier) + h;
    const uint64_t x = rotr(e + f, 42) + c;
    const uint64_t y = (__builtin_bswap64((v + w) * multiplier) + g) * multiplier;
    const uint64_t z = e + f + c;
    const uint64_t t = __builtin_bswap64((x + z) * multiplier + y) + b;
    return ShiftMix((z + t) * multiplier + d + h) * multiplier + x;
}

struct Lanes {
    uint64_t first;
    uint64_t second;
};

/// Folds 32 bytes into two seeded lanes.
[[gnu::always_inline]] inline Lanes WeakHash(const std::byte* s, uint64_t a, uint64_t b)
{
    const uint64_t last = Fetch64(s + 24);
    a += Fetch64(s);
    b = rotr(b + a + last, 21);
    const uint64_t sum = a + Fetch64(s + 8) + Fetch64(s + 16);
    return {sum + last, b + rotr(sum, 44) + a};
}

// Needs more than 64 bytes, because the seeding reads back 64 from the end.
uint64_t Hash64Long(const std::byte* s, size_t size)
{
    // The last 64 bytes seed the state, so the loop never sees a partial block.
    const std::byte* end = s + size;
    uint64_t x = Fetch64(end - 40);
    uint64_t y = Fetch64(end - 16) + Fetch64(end - 56);
    uint64_t z = CityHash128To64(Fetch64(end - 48) + size, Fetch64(end - 24));
    Lanes v = WeakHash(end - 64, size, z);
    Lanes w = WeakHash(end - 32, y + K1, x);
    x = x * K1 + Fetch64(s);

    // Rounding down from size - 1 drops a final whole block that the seeding has already read: 128
    // bytes take one round, 129 take two.
    for (const std::byte* last = s + (size - 1) / 64 * 64; s != last; s += 64) {
        x = rotr(x + y + v.first + Fetch64(s + 8), 37) * K1;
        y = rotr(y + v.second + Fetch64(s + 48), 42) * K1;
        x ^= w.second;
        y += v.first + Fetch64(s + 40);
        z = rotr(z + w.first, 33) * K1;
        v = WeakHash(s, v.second * K1, x + w.first);
        w = WeakHash(s + 32, z + w.second, y + Fetch64(s + 16));
        // Swapping the roles puts each word through the other's rotation in the next round.
        std::swap(z, x);
    }
    return CityHash128To64(CityHash128To64(v.first, w.first) + ShiftMix(y) * K1 + z,
                           CityHash128To64(v.second, w.second) + x);
}

// The shifts bring high bits down between multiplications, which only carry upwards.
uint32_t Finalize(uint32_t h)
{
    h = (h ^ h >> 16) * 0x85EBCA6B;
    h = (h ^ h >> 13) * 0xC2B2AE35;
    return h ^ h >> 16;
}

uint32_t Scramble(uint32_t word)
{
    return rotr(word * C1, 17) * C2;
}

uint32_t Stir(uint32_t h, int rotation = 19)
{
    return rotr(h, rotation) * 5 + 0xE6546B64;
}

uint32_t Absorb(uint32_t h, uint32_t word)
{
    return Stir(h ^ Scramble(word));
}

uint32_t Hash32UpTo4(ByteSpan bytes)
{
    uint32_t b = 0;
    uint32_t c = 9;
    for (const std::byte byte : bytes) {
        // Bytes are sign-extended: 0xFF adds 0xFFFFFFFF, not 255. An unsigned conversion would
        // change the hashes.
        b = b * C1 + static_cast<uint32_t>(static_cast<int8_t>(byte));
        c ^= b;
    }
    return Finalize(Absorb(Absorb(c, Low32(bytes.size())), b));
}

uint32_t Hash32UpTo12(const std::byte* s, uint32_t size)
{
    uint32_t h = Absorb(size * 5, size + Fetch32(s));
    h = Absorb(h, size * 5 + Fetch32(s + size - 4));
    // The third offset is 0 for sizes 5 to 7 and 4 for sizes 8 to 12, so at 12 the loads at 0, 8
    // and 4 meet exactly.
    return Finalize(Absorb(h, 9 + Fetch32(s + (size / 2 & 4))));
}

uint32_t Hash32UpTo24(const std::byte* s, uint32_t size)
{
    uint32_t h = size;
    // At size 24 the offsets are 8, 4, 16, 12, 0 and 20, each word once; at 13 they overlap.
    // Absorbing depends on order, so the list must not be sorted.
    for (const uint32_t offset : {size / 2 - 4, 4u, size - 8, size / 2, 0u, size - 4}) {
        h = Absorb(h, Fetch32(s + offset));
    }
    return Finalize(h);
}

uint32_t Hash32Long(const std::byte* s, size_t size)
{
    const std::byte* end = s + size;
    uint32_t h = Absorb(Absorb(Low32(size), Fetch32(end - 4)), Fetch32(end - 16));
    uint32_t g = Absorb(Absorb(C1 * Low32(size), Fetch32(end - 8)), Fetch32(end - 12));
    uint32_t f = Stir(C1 * Low32(size) + Scramble(Fetch32(end - 20)));

    // As in the 64-bit loop, a last whole block is left to the seeding: 40 bytes take one round,
    // 41 take two.
    for (const std::byte* last = s + (size - 1) / 20 * 20; s != last; s += 20) {
        const uint32_t a0 = Scramble(Fetch32(s));
        const uint32_t a1 = Fetch32(s + 4);
        const uint32_t a4 = Fetch32(s + 16);
        h = Stir(h ^ a0, 18);
        f = rotr(f + a1, 19) * C1 + a0;
        g = Stir(g + Scramble(Fetch32(s + 8)), 18);
        h = Stir(h ^ (Scramble(Fetch32(s + 12)) + a1));
        g = __builtin_bswap32(g ^ a4) * 5;
        h = __builtin_bswap32(h + a4 * 5);
        std::swap(f, h);
        // Together the swaps rotate the lanes: h gets the old f, f the old g, and g the old h.
        std::swap(f, g);
    }
    for (const uint32_t lane : {g, f}) {
        h = rotr(Stir(h + rotr(rotr(lane, 11) * C1, 17) * C1), 17) * C1;
    }
    return h;
}

} // namespace

// The limits keep each routine's loads from the end inside the span.
uint64_t CityHash64(ByteSpan bytes)
{
    const size_t size = bytes.size();
    if (size <= 32) {
        return size <= 16 ? Hash64UpTo16(bytes.data(), size) : Hash64UpTo32(bytes.data(), size);
    }
    return size <= 64 ? Hash64UpTo64(bytes.data(), size) : Hash64Long(bytes.data(), size);
}

uint32_t CityHash32(ByteSpan bytes)
{
    const size_t size = bytes.size();
    if (size <= 12) {
        return size <= 4 ? Hash32UpTo4(bytes) : Hash32UpTo12(bytes.data(), Low32(size));
    }
    return size <= 24 ? Hash32UpTo24(bytes.data(), Low32(size)) : Hash32Long(bytes.data(), size);
}

} // namespace NUVRA
