#include "blit/compute_operations.h"
#include "blit/copies.h"
#include "blit/resolves.h"
#include "entry/command_list/compute_path.h"
#include "entry/ddi_tables.h"
#include "resources/resource.h"

#include <velna/ddi_tiles.h>

// A null handle is an error. A handle that holds no resource is not, and nothing is copied.

namespace NUVRA::DdiCommandList {
namespace {

TextureLocation LocationIn(const Resource& resource, const CopyLocation& location, CopyPlacement placement)
{
    switch (placement.kind) {
    case CopyLocationKind::Footprint:
        return {.resource = resource, .footprint = &Required(placement.footprint), .offset = location.value};
    case CopyLocationKind::Subresource: return {.resource = resource, .subresource = Low32(location.value)};
    default: return {resource};
    }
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
        const TextureLocation target = LocationIn(*destination, *to, toPlacement);
        const TextureLocation origin = LocationIn(*source, *from, fromPlacement);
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
        NUVRA::ResourceResolveSubresource(list, ComputePathOf(list), *destination, toSubresource, *source,
                                          fromSubresource, format, FilterReplacesSamples(list));
    }
}

void CopyTiles(CommandList& list, ResourceHandle tiledHandle, const TileCoordinate* start, const TileRegionSize* size,
               ResourceHandle bufferHandle, uint64_t bufferOffset, uint32_t flags)
{
    Require(tiledHandle && bufferHandle);
    if (const Resource *tiled = ObjectOrNull(tiledHandle), *buffer = ObjectOrNull(bufferHandle); tiled && buffer) {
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
