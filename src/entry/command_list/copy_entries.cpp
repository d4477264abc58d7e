#include "blit/blit_surface.h"
#include "blit/compute_operations.h"
#include "blit/copies.h"
#include "blit/resolves.h"
#include "entry/command_list/compute_path.h"
#include "entry/ddi_tables.h"
#include "resources/gpu_reach.h"

#include <velna/ddi_tiles.h>

#include <limits>

// A null handle is an error. A handle that holds no resource is not, and nothing is copied.

namespace NUVRA::DdiCommandList {
namespace {

/// The bytes of `slices` slices of a footprint from its offset: its rows of blocks, and of the last slice only as far
/// as its last row reaches. Every copy finds each slice a slice pitch further on. The largest value stands for more.
uint64_t FootprintBytes(const CopyFootprint& footprint, uint64_t slices)
{
    if (footprint.width == 0 || footprint.height == 0 || slices == 0) {
        return 0;
    }
    // Nearly every format has blocks of one texel, which take no division.
    const DxgiFormatInfo& format = FormatInfo(footprint.format);
    const uint64_t rows =
        format.blockHeight > 1 ? DivideRoundingUp(footprint.height, uint32_t{format.blockHeight}) : footprint.height;
    const uint64_t blocks =
        format.blockWidth > 1 ? DivideRoundingUp(footprint.width, uint32_t{format.blockWidth}) : footprint.width;
    uint64_t bytes = 0;
    const bool tooMany = __builtin_mul_overflow(slices - 1, uint64_t{footprint.slicePitch}, &bytes) ||
                         __builtin_add_overflow(bytes, (rows - 1) * footprint.rowPitch, &bytes) ||
                         __builtin_add_overflow(bytes, blocks * format.BytesPerElement(), &bytes);
    return tooMany ? std::numeric_limits<uint64_t>::max() : bytes;
}

/// What the resource keeps of its layout, which is asked only where it keeps nothing.
SurfaceShape ShapeOf(const Resource& resource)
{
    return resource.mainDescription ? resource.mainDescription->shape : SurfaceShape::Of(resource.RlaLayout());
}

/// A footprint lies wholly within its buffer, and so do the first `slicesReached` of its slices, which may be more
/// than it has. A subresource is one that the resource has.
TextureLocation LocationIn(const Resource& resource, const CopyLocation& location, CopyPlacement placement,
                           uint64_t slicesReached)
{
    RequireGpuMemory(resource);
    switch (placement.kind) {
    case CopyLocationKind::Footprint: {
        const CopyFootprint& footprint = Required(placement.footprint);
        const uint64_t slices = std::max<uint64_t>(footprint.depth, slicesReached);
        RequireBufferRange(resource, location.value, FootprintBytes(footprint, slices));
        return {.resource = resource, .footprint = &footprint, .offset = location.value};
    }
    case CopyLocationKind::Subresource:
        Require(Low32(location.value) < resource.subresourceCount);
        return {.resource = resource, .subresource = Low32(location.value)};
    default: return {resource};
    }
}

/// The slices that a copy takes from its source: those of the box, or all that the source has at its place.
uint64_t SlicesCopied(const TextureLocation& source, const Box* box)
{
    if (box) {
        return box->Empty() ? 0 : box->back - box->front;
    }
    if (source.footprint) {
        return source.footprint->depth;
    }
    const Resource& resource = source.resource;
    if (resource.resourceType != ResourceDimension::Texture3D) {
        return 1;
    }
    const SurfaceShape shape = ShapeOf(resource);
    return std::max(shape.depth >> std::min(source.subresource % shape.MipCount(), 31u), 1u);
}

bool FilterReplacesSamples(CommandList& list)
{
    return list.Services().device.Filters().antiAliasActive;
}

void CopyTextureRegion(CommandList& list, const CopyLocation* to, CopyPlacement toPlacement, uint32_t x, uint32_t y,
                       uint32_t z, const CopyLocation* from, CopyPlacement fromPlacement, const Box* sourceBox)
{
    Require(to && from && to->resource && from->resource);
    const Resource* destination = ObjectOrNull(to->resource);
    const Resource* source = ObjectOrNull(from->resource);
    if (destination && source) {
        // A box reads a footprint's slices up to its back, and the copy writes as many slices as it reads from the
        // destination's point on, wherever the footprints end.
        const TextureLocation origin =
            LocationIn(*source, *from, fromPlacement, sourceBox && !sourceBox->Empty() ? sourceBox->back : 0);
        const uint64_t slices = SlicesCopied(origin, sourceBox);
        const TextureLocation target = LocationIn(*destination, *to, toPlacement, slices != 0 ? z + slices : 0);
        // Between two buffers a box counts the elements of a row, which both have to hold.
        if (!target.footprint && !origin.footprint && destination->IsBuffer() && source->IsBuffer()) {
            const BufferBoxRange range = BufferBoxRangeOf(*destination, {x, y, z}, *source, sourceBox);
            if (range.size != 0) {
                RequireBufferRange(*destination, range.to, range.size);
                RequireBufferRange(*source, range.from, range.size);
            }
        }
        if (InternalComputeShaders* compute = ComputePathOf(list)) {
            compute->CopyTextureRegion(list, target, {x, y, z}, origin, sourceBox);
        } else {
            NUVRA::CopyTextureRegion(list, target, {x, y, z}, origin, sourceBox);
        }
    }
}

void ResourceCopy(CommandList& list, ResourceHandle to, ResourceHandle from)
{
    Require(to && from);
    if (const Resource *destination = ObjectOrNull(to), *source = ObjectOrNull(from); destination && source) {
        RequireGpuMemory(*destination);
        RequireGpuMemory(*source);
        if (InternalComputeShaders* compute = ComputePathOf(list)) {
            compute->ResourceCopy(list, *destination, *source);
        } else {
            NUVRA::ResourceCopy(list, *destination, *source);
        }
    }
}

void CopyBufferRegion(CommandList& list, ResourceHandle to, uint64_t toOffset, ResourceHandle from, uint64_t fromOffset,
                      uint64_t size)
{
    Require(to && from);
    if (const Resource *destination = ObjectOrNull(to), *source = ObjectOrNull(from); destination && source) {
        // A channel's request is answered whatever the offsets say, since no byte of it is copied.
        if (size == 0 || AnswerBufferCopyEscape(*source)) {
            return;
        }
        RequireBufferRange(*destination, toOffset, size);
        RequireBufferRange(*source, fromOffset, size);
        if (InternalComputeShaders* compute = ComputePathOf(list)) {
            compute->CopyBufferRegion(list, *destination, toOffset, *source, fromOffset, size);
        } else {
            NUVRA::CopyBufferRegion(list, *destination, toOffset, *source, fromOffset, size);
        }
    }
}

void ResourceResolveSubresource(CommandList& list, ResourceHandle to, uint32_t toSubresource, ResourceHandle from,
                                uint32_t fromSubresource, DxgiFormat format)
{
    Require(to && from);
    if (const Resource *destination = ObjectOrNull(to), *source = ObjectOrNull(from); destination && source) {
        RequireGpuMemory(*destination);
        RequireGpuMemory(*source);
        NUVRA::ResourceResolveSubresource(list, ComputePathOf(list), *destination, toSubresource, *source,
                                          fromSubresource, format, FilterReplacesSamples(list));
    }
}

void CopyTiles(CommandList& list, ResourceHandle tiledHandle, const TileCoordinate* start, const TileRegionSize* size,
               ResourceHandle bufferHandle, uint64_t bufferOffset, uint32_t flags)
{
    Require(tiledHandle && bufferHandle);
    if (const Resource *tiled = ObjectOrNull(tiledHandle), *buffer = ObjectOrNull(bufferHandle); tiled && buffer) {
        RequireGpuMemory(*tiled);
        RequireGpuMemory(*buffer);
        if (InternalComputeShaders* compute = ComputePathOf(list)) {
            compute->CopyTiles(list, *tiled, Required(start), Required(size), *buffer, bufferOffset, flags);
        } else {
            NUVRA::CopyTiles(list, *tiled, Required(start), Required(size), *buffer, bufferOffset, flags);
        }
    }
}

void ResourceResolveSubresourceRegion(CommandList& list, ResourceHandle to, uint32_t toSubresource, uint32_t x,
                                      uint32_t y, ResourceHandle from, uint32_t fromSubresource,
                                      const SourceRect* sourceRect, DxgiFormat format, uint32_t mode)
{
    Require(to && from);
    if (const Resource *destination = ObjectOrNull(to), *source = ObjectOrNull(from); destination && source) {
        RequireGpuMemory(*destination);
        RequireGpuMemory(*source);
        NUVRA::ResourceResolveSubresourceRegion(list, ComputePathOf(list), *destination, toSubresource, x, y, *source,
                                                fromSubresource, sourceRect, format, ResolveMode{mode},
                                                FilterReplacesSamples(list));
    }
}

} // namespace

TableRows CopyEntries()
{
    static const TableRow rows[] = {
        Entry<ListSlot::CopyTextureRegion, CopyTextureRegion>(),
        Entry<ListSlot::ResourceCopy, ResourceCopy>(),
        Entry<ListSlot::CopyTiles, CopyTiles>(),
        Entry<ListSlot::CopyBufferRegion, CopyBufferRegion>(),
        Entry<ListSlot::ResourceResolveSubresource, ResourceResolveSubresource>(),
        Entry<ListSlot::ResourceResolveSubresourceRegion, ResourceResolveSubresourceRegion>(),
    };
    return rows;
}

} // namespace NUVRA::DdiCommandList
