#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace NUVRA {

/// The parts of a filter value. A filter that is not linear is point.
namespace FilterBits {
inline constexpr uint32_t MipLinear = 0x01;
inline constexpr uint32_t MipMask = 0x03;
inline constexpr uint32_t MagLinear = 0x04;
inline constexpr uint32_t MagMask = 0x0C;
inline constexpr uint32_t MinLinear = 0x10;
inline constexpr uint32_t MinMask = 0x30;
inline constexpr uint32_t Anisotropic = 0x55;
inline constexpr uint32_t AnisotropicMask = 0x7F;
inline constexpr uint32_t ReductionShift = 7; ///< Standard, comparison, minimum or maximum.
inline constexpr uint32_t ReductionMask = 0x180;
} // namespace FilterBits

enum class TextureAddressMode : uint32_t { Wrap = 1, Mirror, Clamp, Border, MirrorOnce };

struct SamplerDesc {
    uint32_t filter;
    TextureAddressMode addressU;
    TextureAddressMode addressV;
    TextureAddressMode addressW;
    float mipLodBias;
    uint32_t maxAnisotropy;
    uint32_t comparisonFunc;
    std::array<float, 4> borderColor;
    float minLod;
    float maxLod;

    constexpr bool UsesBorder() const
    {
        using enum TextureAddressMode;
        return addressU == Border || addressV == Border || addressW == Border;
    }
};
static_assert(sizeof(SamplerDesc) == 52 && offsetof(SamplerDesc, borderColor) == 28);

} // namespace NUVRA
