#pragma once

#include <cstdint>

namespace NUVRA {

/// Levels of detail are stored in 4.8 fixed point.
inline constexpr int32_t LodOne = 256;
inline constexpr float HighestLod = 14;

/// A NaN, which has no fixed-point value, becomes `low`.
constexpr float ClampLod(float lod, float low = 0, float high = HighestLod)
{
    return lod > high ? high : lod >= low ? lod : low;
}

/// Rounds towards zero.
constexpr int32_t FixedPointLod(float clampedLod)
{
    return static_cast<int32_t>(clampedLod * LodOne);
}

} // namespace NUVRA
