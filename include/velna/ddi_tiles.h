#pragma once

#include <velna/ddi_tables.h>

namespace NUVRA {

/// In tiles. A buffer uses `x` alone.
struct TileCoordinate {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t z = 0;
    uint32_t subresource = 0;
};

/// A box of tiles, or else a run that goes on through rows, slices and subresources.
struct TileRegionSize {
    uint32_t tileCount = 1;
    uint32_t useBox = 0;
    uint32_t width = 0;
    uint16_t height = 0;
    uint16_t depth = 0;
};
static_assert(sizeof(TileCoordinate) == 16 && sizeof(TileRegionSize) == 16);

enum class TileRangeKind : uint32_t { Consecutive = 0, Null = 1, Skip = 2, ReuseSingleTile = 4 };

/// The direction of a tile copy. Without `LinearToTiled` the tiles go into the buffer.
enum class TileCopyFlag : uint32_t { NoHazard = 0x1, LinearToTiled = 0x2, TiledToLinear = 0x4 };
void IsFlagEnum(TileCopyFlag);

namespace ListSlot {
using CopyTiles =
    Slot<12, void(CommandListHandle, ResourceHandle tiled, const TileCoordinate* start, const TileRegionSize* size,
                  ResourceHandle buffer, uint64_t bufferOffset, uint32_t flags)>;
} // namespace ListSlot

namespace QueueSlot {
using UpdateTileMappings =
    Slot<3, void(CommandQueueHandle, ResourceHandle, uint32_t regionCount, const TileCoordinate*, const TileRegionSize*,
                 HeapHandle, uint32_t rangeCount, const TileRangeKind*, const uint32_t* heapStartTiles,
                 const uint32_t* rangeTileCounts, uint32_t flags)>;
using CopyTileMappings =
    Slot<4, void(CommandQueueHandle, ResourceHandle destination, const TileCoordinate*, ResourceHandle source,
                 const TileCoordinate*, const TileRegionSize*, uint32_t flags)>;
} // namespace QueueSlot

} // namespace NUVRA
