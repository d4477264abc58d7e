#pragma once

#include "resources/format.h"

#include <velna/resource_desc.h>

#include <array>
#include <optional>

namespace NUVRA {

/// The compute kernel that moves whole tiles between a tiled texture and a buffer, and the format of both of its views.
struct TileCopyKernel {
    uint32_t key;
    DxgiFormat viewFormat;
};

/// None for the resources that the kernels cannot copy texel for texel: buffers, multisampled and block-compressed
/// textures, and elements of other sizes than 32, 64 and 128 bits. Their tiles take the draw path.
std::optional<TileCopyKernel> ChooseTileCopyKernel(ResourceDimension dimension, DxgiFormat format,
                                                   uint32_t sampleCount);

/// The groups of the launch that copies one tile, one thread to a texel: those from `start` up to, not including,
/// `groups`.
struct TileCopyLaunch {
    std::array<uint32_t, 3> groups{};
    std::array<uint32_t, 3> start{};
};

TileCopyLaunch TileCopyLaunchOf(const std::array<uint32_t, 3>& tileTexels, const std::array<uint32_t, 3>& tile);

/// Where the tile at `position` in the region starts in the buffer view. Each tile takes a 64 KB block.
uint32_t BufferTileOffset(uint32_t position, DxgiFormat viewFormat);

} // namespace NUVRA
