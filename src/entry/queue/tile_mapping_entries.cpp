#include "base/align.h"
#include "commands/command_queue.h"
#include "commands/tile_mapping_batch.h"
#include "entry/ddi_tables.h"
#include "entry/device.h"
#include "resources/heap.h"
#include "resources/resource.h"
#include "resources/tile_mapping_heap.h"

#include <velna/ddi_tiles.h>

#include <algorithm>

namespace NUVRA::DdiCommandQueue {
namespace {

constexpr uint64_t TileBytes = 65536;

/// The tiles of the regions of an update, which one range without a count of its own takes: one for each region
/// without a size, and all of the resource for a region without a start as well.
uint64_t TilesOfRegions(const Resource& resource, uint32_t regionCount, const TileCoordinate* regionStarts,
                        const TileRegionSize* regionSizes)
{
    if (!regionSizes) {
        return regionStarts ? regionCount
                            : DivideRoundingUp(resource.RlaLayout().GetSize(RlaSizeKind::Total), TileBytes);
    }
    uint64_t tiles = 0;
    for (uint32_t region = 0; region < regionCount; ++region) {
        tiles += regionSizes[region].tileCount;
    }
    return tiles;
}

/// Fails with E_INVALIDARG unless every tile that the ranges take from the heap lies within its allocation. A range
/// of consecutive tiles takes as many as it maps, a range that reuses one tile takes that one, and the others none.
void CheckHeapRanges(const Heap& heap, uint64_t regionTiles, uint32_t rangeCount, const TileRangeKind* rangeKinds,
                     const uint32_t* heapStartTiles, const uint32_t* rangeTileCounts)
{
    const uint64_t heapTiles = heap.AllocationSize() / TileBytes;
    for (uint32_t range = 0; range < rangeCount; ++range) {
        const TileRangeKind kind = rangeKinds ? rangeKinds[range] : TileRangeKind::Consecutive;
        const uint64_t tiles = rangeTileCounts ? rangeTileCounts[range] : regionTiles;
        const uint64_t taken = kind == TileRangeKind::Consecutive       ? tiles
                               : kind == TileRangeKind::ReuseSingleTile ? std::min<uint64_t>(tiles, 1)
                                                                        : 0;
        Require(taken == 0 || RangeWithin(heapStartTiles ? heapStartTiles[range] : 0, taken, heapTiles));
    }
}

void UpdateTileMappings(CommandQueue& queue, ResourceHandle resourceHandle, uint32_t regionCount,
                        const TileCoordinate* regionStarts, const TileRegionSize* regionSizes, HeapHandle heapHandle,
                        uint32_t rangeCount, const TileRangeKind* rangeKinds, const uint32_t* heapStartTiles,
                        const uint32_t* rangeTileCounts, uint32_t /*flags*/)
{
    Require(rangeCount < 2 || rangeTileCounts);
    Resource& resource = ObjectOf(resourceHandle);
    // Only a reserved resource has tiles to map; the layout library would pass over any other without a word.
    Require(resource.isReserved);
    const Heap* const heap = ObjectOrNull(heapHandle);
    if (heap) {
        const uint64_t regionTiles =
            rangeTileCounts ? 0 : TilesOfRegions(resource, regionCount, regionStarts, regionSizes);
        CheckHeapRanges(*heap, regionTiles, rangeCount, rangeKinds, heapStartTiles, rangeTileCounts);
    }
    const RlaTilePool pool = heap ? heap->AsTilePool() : RlaTilePool{};
    const AuxBacking aux = PrepareAuxBacking(queue.Services().device.Resources(), resource);

    const RlaTileMappingUpdate update{.resource = &resource.RlaLayout(),
                                      .regionCount = regionCount,
                                      .regionStarts = regionStarts,
                                      .regionSizes = regionSizes,
                                      .rangeCount = rangeCount,
                                      .rangeKinds = rangeKinds,
                                      .heapStartTiles = heapStartTiles,
                                      .rangeTileCounts = rangeTileCounts,
                                      .heapCount = heap != nullptr,
                                      .heap = heap ? &pool : nullptr,
                                      .auxSurface = aux.auxSurface,
                                      .auxPoolCount = Low32(aux.Pools().size()),
                                      .auxPools = aux.auxSurface ? aux.Pools().data() : nullptr};
    TileMappingBatch batch(queue);
    queue.Services().pageTables.UpdateTileMappings(batch.Context(), update);
    batch.Submit();
}

void CopyTileMappings(CommandQueue& queue, ResourceHandle destination, const TileCoordinate* destinationStart,
                      ResourceHandle source, const TileCoordinate* sourceStart, const TileRegionSize* size,
                      uint32_t flags)
{
    const Resource& to = ObjectOf(destination);
    const Resource& from = ObjectOf(source);
    Require(to.isReserved && from.isReserved);
    const RlaTileMappingCopy copy{.destination = &to.RlaLayout(),
                                  .destinationStart = destinationStart,
                                  .source = &from.RlaLayout(),
                                  .sourceStart = sourceStart,
                                  .size = size,
                                  .flags = flags};
    TileMappingBatch batch(queue);
    queue.Services().pageTables.CopyTileMappings(batch.Context(), copy);
    batch.Submit();
}

} // namespace

TableRows TileMappingEntries()
{
    static const TableRow rows[] = {
        Entry<QueueSlot::UpdateTileMappings, UpdateTileMappings>(),
        Entry<QueueSlot::CopyTileMappings, CopyTileMappings>(),
    };
    return rows;
}

} // namespace NUVRA::DdiCommandQueue
