#pragma once

#include <velna/dxgi_format.h>
#include <velna/flags.h>
#include <velna/rla_request.h>

#include <cstdint>

namespace NUVRA {

/// How many texels share one element.
enum class BlockKind : uint8_t { Plain, Compressed, PackedPair };

/// All that the driver knows of a DXGI format.
struct DxgiFormatInfo {
    RlaFormat layoutFormat;
    DxgiFormat typelessFamily;
    DxgiFormat counterpart; ///< The sRGB twin of a linear format and the reverse; otherwise the format itself.
    uint32_t legacyFormat;  ///< The Direct3D 9 number or FourCC, or 0.
    uint16_t surfaceFormat;
    uint16_t bitsPerElement;
    uint8_t componentCount;
    uint8_t planeCount; ///< 0 unless the format is planar.
    BlockKind blockKind;
    uint8_t blockWidth;
    uint8_t blockHeight;
    uint8_t blockDepth;
    bool isInteger;
    bool isSrgb;
    bool isViewFormat; ///< False for typeless and depth formats, which leave a surface state's format as it is.

    constexpr uint32_t BytesPerElement() const { return bitsPerElement / 8; }
    constexpr bool IsPlanar() const { return planeCount != 0; }
    constexpr bool HasStencil() const
    {
        return typelessFamily == DxgiFormat::R24G8_TYPELESS || typelessFamily == DxgiFormat::R32G8X24_TYPELESS;
    }
};

/// All zero for a number that names no format.
const DxgiFormatInfo& FormatInfo(DxgiFormat format);

/// The lowest format that is laid out as `code`, or UNKNOWN.
DxgiFormat FirstFormatWithLayout(RlaFormat code);

inline uint32_t DxgiFormatToSurfaceFormat(DxgiFormat format)
{
    return FormatInfo(format).surfaceFormat;
}

enum class SurfaceFormatCap : uint32_t { LosslessCompression = 1 << 20, CompressionSurvivesCommon = 1 << 21 };
void IsFlagEnum(SurfaceFormatCap);

Flags<SurfaceFormatCap> GetSurfaceFormatCaps(uint32_t surfaceFormat);

/// Whether the sampler reads the format without `SurfaceState::FormatFlag`.
bool IsSrvListedSurfaceFormat(uint32_t surfaceFormat);

bool IsPackedYuvFormat(DxgiFormat format);
bool IsDepthOrPackedYuvFormat(DxgiFormat format);

} // namespace NUVRA
