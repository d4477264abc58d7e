#pragma once

#include "hw/record.h"

namespace NUVRA {

enum class TexelFilter { Point, Linear, Anisotropic };
enum class MipFilterMode { Point = 1, Linear = 3 };
enum class TextureAddressing { Wrap = 0, Mirror = 1, Clamp = 2, Border = 4, MirrorOnce = 5 };
enum class FilterReduction { Standard, Comparison, Minimum, Maximum };

/// The comparison of a shadow sampler, which is coded differently from the depth and stencil tests.
enum class ShadowComparison { Never, Always, LessEqual, NotEqual, Less, GreaterEqual, Equal, Greater };

struct SamplerState : Record<SamplerState, 4> {
    static constexpr Field Anisotropic = Bit(0, 0);
    static constexpr Field LodBias{.dword = 0, .low = 1, .high = 13}; ///< Signed 4.8 fixed point.
    static constexpr Field MinFilter{.dword = 0, .low = 14, .high = 16};
    static constexpr Field MagFilter{.dword = 0, .low = 17, .high = 19};
    static constexpr Field MipFilter{.dword = 0, .low = 20, .high = 21};

    static constexpr Field SeamlessCubes = Bit(1, 0);
    static constexpr Field ShadowFunction{.dword = 1, .low = 1, .high = 3};
    static constexpr Field MaxLod{.dword = 1, .low = 8, .high = 19}; ///< Unsigned 4.8 fixed point, as is the minimum.
    static constexpr Field MinLod{.dword = 1, .low = 20, .high = 31};

    static constexpr Field ClampMagnifiedLod = Bit(2, 0);
    static constexpr Field ExtensionBits{.dword = 2, .low = 2, .high = 3};
    static constexpr Field BorderColorOffset{.dword = 2, .low = 6, .high = 23, .dropped = 6};

    static constexpr Field AddressW{.dword = 3, .low = 0, .high = 2};
    static constexpr Field AddressV{.dword = 3, .low = 3, .high = 5};
    static constexpr Field AddressU{.dword = 3, .low = 6, .high = 8};
    static constexpr Field MinMaxReduction = Bit(3, 9);
    static constexpr Field CoordinateRounding{.dword = 3, .low = 13, .high = 18};
    static constexpr Field MaxAnisotropy{.dword = 3, .low = 19, .high = 21}; ///< 0 for 2:1 up to 7 for 16:1.
    static constexpr Field Reduction{.dword = 3, .low = 22, .high = 23};

    static constexpr uint32_t RoundAllCoordinates = 0x3F;

    /// What every sampler starts from, and what a sampler heap starts with.
    static constexpr SamplerState Initial() { return SamplerState{}.Set(SeamlessCubes, true); }
};
static_assert(sizeof(SamplerState) == 16);

struct BorderColorRecord {
    static constexpr size_t Alignment = 64;

    std::array<float, 4> rgba;
};

} // namespace NUVRA
