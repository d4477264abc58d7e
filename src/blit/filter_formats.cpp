#include "blit/filter_formats.h"

namespace NUVRA {

using enum DxgiFormat;

FilterFormatClass ClassifyFilterFormat(DxgiFormat format, bool packedStores)
{
    switch (format) {
    case R8G8B8A8_UNORM_SRGB:
    case B8G8R8A8_UNORM_SRGB:
    case B8G8R8X8_UNORM_SRGB: return FilterFormatClass::Srgb;
    case R32G32B32A32_FLOAT:
    case R32G32B32_FLOAT:
    case R16G16B16A16_FLOAT:
    case R32G32_FLOAT:
    case R11G11B10_FLOAT:
    case R16G16_FLOAT:
    case R32_FLOAT:
    case R16_FLOAT: return FilterFormatClass::Float;
    case R10G10B10A2_UNORM: return packedStores ? FilterFormatClass::Plain : FilterFormatClass::PackedWords;
    default: return FilterFormatClass::Plain;
    }
}

DxgiFormat FilterStoreFormat(DxgiFormat format, bool packedStores)
{
    switch (format) {
    case R10G10B10A2_UNORM: return packedStores ? format : R32_UINT;
    case R8G8B8A8_UNORM_SRGB: return R8G8B8A8_UNORM;
    case B8G8R8X8_UNORM:
    case B8G8R8A8_UNORM_SRGB: return B8G8R8A8_UNORM;
    // The passes encode sRGB themselves; a view that encoded again would brighten the pixels they write.
    case B8G8R8X8_UNORM_SRGB: return B8G8R8X8_UNORM;
    default: return format;
    }
}

AntiAliasPasses AntiAliasPassesFor(FilterFormatClass formatClass)
{
    constexpr AntiAliasPasses Passes[] = {{1, 3}, {1, 4}, {2, 5}, {1, 6}};
    return Passes[static_cast<uint32_t>(formatClass)];
}

bool IsGammaEncoded(DxgiFormat format)
{
    return format == R8G8B8A8_UNORM_SRGB || format == B8G8R8A8_UNORM_SRGB || format == B8G8R8X8_UNORM_SRGB;
}

} // namespace NUVRA
