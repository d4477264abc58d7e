/*
 * Decides whether a compute kernel can copy a texture's tiles and works out the group range and
 * buffer offset for each tile.
 */
#include "blit/tile_copy_kernels.h"

namespace NUVRA {
namespace {

constexpr uint32_t TileBytes = 65536;
constexpr uint32_t FirstVolumeKey = 3;

} // namespace

std::optional<TileCopyKernel> ChooseTileCopyKernel(ResourceDimension dimension, DxgiFormat format, uint32_t sampleCount)
{
    const DxgiFormatInfo& info = FormatInfo(format);
    if (dimension == ResourceDimension::Buffer || sampleCount > 1 || info.blockKind != BlockKind::Plain) {
        return std::nullopt;
    }
    uint32_t size = 0;
    DxgiFormat viewFormat = DxgiFormat::UNKNOWN;
    // The view format depends on the element size alone, so texels move as raw integers without
    // conversion.
    switch (info.bitsPerElement) {
    case 32: size = 0, viewFormat = DxgiFormat::R32_UINT; break;
    case 64: size = 1, viewFormat = DxgiFormat::R32G32_UINT; break;
    case 128: size = 2, viewFormat = DxgiFormat::R32G32B32A32_UINT; break;
    default: return std::nullopt;
    }
    switch (dimension) {
    case ResourceDimension::Texture1D:
    case ResourceDimension::Texture2D: return TileCopyKernel{size, viewFormat};
    // Volume kernels follow the three flat ones in the same order of sizes: 64 bits gives key 3 +
    // 1 = 4.
    case ResourceDimension::Texture3D: return TileCopyKernel{FirstVolumeKey + size, viewFormat};
    default: return std::nullopt;
    }
}

TileCopyLaunch TileCopyLaunchOf(const std::array<uint32_t, 3>& tileTexels, const std::array<uint32_t, 3>& tile)
{
    TileCopyLaunch launch;
    for (size_t axis = 0; axis < 3; ++axis) {
        launch.start[axis] = tileTexels[axis] * tile[axis];
        // An end position, not a count: tile (2, 1, 0) of 128 × 128 × 1 texels runs from (256,
        // 128, 0) to (384, 256, 1).
        launch.groups[axis] = launch.start[axis] + tileTexels[axis];
    }
    return launch;
}

uint32_t BufferTileOffset(uint32_t position, DxgiFormat viewFormat)
{
    // Counted in view elements, not bytes: with 4-byte elements a tile takes 16384, so position 3
    // starts at 49152.
    return position * (TileBytes / FormatInfo(viewFormat).BytesPerElement());
}

} // namespace NUVRA
