#pragma once

#include "blit/clears.h"
#include "blit/compute_pipeline_cache.h"
#include "blit/copies.h"

namespace NUVRA {

/// The copies and clears of a list that prefers the GPGPU pipeline: compute shaders of the driver's own, recorded
/// through the list's own entries inside an internal operation. Each leaves the same bytes as the draw that it
/// replaces, and takes the draw path where no kernel fits.
class InternalComputeShaders : Pinned {
public:
    explicit InternalComputeShaders(const InternalEntries& entries) : cache_(entries) {}

    ComputePipelineCache& Cache() { return cache_; }

    void ClearUnorderedAccessView(CommandList& list, const SurfaceState& descriptor, const KernelData& values,
                                  bool floatClear, std::span<const ClearRectangle> rectangles);

    /// As the draw path: bytes that both buffers hold, of a source that is no vendor-extension channel.
    void CopyBufferRegion(CommandList& list, const Resource& destination, uint64_t destinationOffset,
                          const Resource& source, uint64_t sourceOffset, uint64_t size);

    /// Every byte of the range, whatever the alignment.
    void CopyBuffer(CommandList& list, const Resource& destination, uint64_t destinationOffset, const Resource& source,
                    uint64_t sourceOffset, uint64_t size);

    /// Between two subresources, or a buffer footprint and a texture.
    void CopyTextureRegion(CommandList& list, const TextureLocation& destination, const BlitPoint& point,
                           const TextureLocation& source, const Box* sourceBox);

    /// Two buffers, or every mip of two textures.
    void ResourceCopy(CommandList& list, const Resource& destination, const Resource& source);

    /// Between a buffer and a 2D texture or a volume of 32-, 64- or 128-bit elements, one launch to a tile.
    void CopyTiles(CommandList& list, const Resource& tiled, const TileCoordinate& start, const TileRegionSize& size,
                   const Resource& buffer, uint64_t bufferOffset, uint32_t flags);

private:
    ComputePipelineCache cache_;
};

/// By `compute` where the list prefers the GPGPU pipeline and so has it, else drawn.
void CopyTextureRegion(CommandList& list, InternalComputeShaders* compute, const TextureLocation& destination,
                       const BlitPoint& point, const TextureLocation& source, const Box* sourceBox);

} // namespace NUVRA
