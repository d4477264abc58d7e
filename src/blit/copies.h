#pragma once

#include "blit/blit_engine.h"

namespace NUVRA {

/// A subresource, or with a footprint the bytes of a buffer from `offset` on.
struct TextureLocation {
    const Resource& resource;
    uint32_t subresource = 0;
    const CopyFootprint* footprint = nullptr;
    uint64_t offset = 0;
};

/// What a copy writes before its draws and after each batch of them.
struct CopySyncs {
    void (*opening)(CommandList&) = EmitCopySync;
    void (*closing)(CommandList&) = EmitCopySync;
};

/// Without a box, all of the source is copied. Fails with E_INVALIDARG for a footprint whose format has no elements.
void CopyTextureRegion(CommandList& list, const TextureLocation& destination, const BlitPoint& point,
                       const TextureLocation& source, const Box* sourceBox, const CopySyncs& syncs = {});

/// The bytes of a copy between two buffers whose box counts elements of the source's format, or bytes when it has
/// none. Without a box, as much of the source as the destination holds from the point on.
struct BufferBoxRange {
    uint64_t to;
    uint64_t from;
    uint64_t size;
};
BufferBoxRange BufferBoxRangeOf(const Resource& destination, const BlitPoint& point, const Resource& source,
                                const Box* sourceBox);

void ResourceCopy(CommandList& list, const Resource& destination, const Resource& source);

struct TileCoordinate;
struct TileRegionSize;

/// Copies whole tiles of a tiled resource from or to a buffer, where each takes the next 64 KB. Fails with
/// E_INVALIDARG, before recording anything, for a resource without standard tiles or a region that it does not hold.
void CopyTiles(CommandList& list, const Resource& tiled, const TileCoordinate& start, const TileRegionSize& size,
               const Resource& buffer, uint64_t bufferOffset, uint32_t flags);

/// `size` bytes, at least one, that both buffers hold. A source that is a vendor-extension channel holds a request
/// instead of data, which the caller answers with `AnswerBufferCopyEscape` and does not copy.
void CopyBufferRegion(CommandList& list, const Resource& destination, uint64_t destinationOffset,
                      const Resource& source, uint64_t sourceOffset, uint64_t size);

/// Answers the request of a source that is a vendor-extension channel; false for any other source.
bool AnswerBufferCopyEscape(const Resource& source);

} // namespace NUVRA
