#include "commands/command_queue.h"
#include "commands/tile_mapping_batch.h"
#include "entry/ddi_tables.h"
#include "entry/device.h"
#include "resources/heap.h"
#include "resources/resource.h"
#include "resources/tile_mapping_heap.h"

#include <velna/ddi_tiles.h>

namespace NUVRA::DdiCommandQueue {
namespace {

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
