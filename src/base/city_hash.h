#pragma once

#include "base/bytes.h"

namespace NUVRA {

// CityHash, version 1.1. The results are keys in caches that outlive the process, so the version is fixed for good.

uint64_t CityHash64(ByteSpan bytes);
uint32_t CityHash32(ByteSpan bytes);

/// Reduces a 128-bit value to 64 bits.
constexpr uint64_t CityHash128To64(uint64_t low, uint64_t high, uint64_t multiplier = 0x9DDFEA08EB382D69)
{
    uint64_t a = (low ^ high) * multiplier;
    a ^= a >> 47;
    uint64_t b = (high ^ a) * multiplier;
    b ^= b >> 47;
    return b * multiplier;
}

} // namespace NUVRA
