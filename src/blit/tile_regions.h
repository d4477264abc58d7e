#pragma once

#include "resources/resource.h"

#include <velna/ddi_tiles.h>

#include <optional>
#include <vector>

// Both ways of copying tiles walk a region alike: every tile takes the next 64 KB block of the buffer.

namespace NUVRA {

struct TileShape {
    uint32_t width;
    uint32_t height;
    uint32_t depth;
};

/// The texels of one 64 KB tile; nothing for the few kinds of resource that have no standard tiles.
std::optional<TileShape> GetStandardTileShape(const Resource& resource);

struct Tile {
    uint32_t subresource;
    uint32_t x, y, z;
};

/// The tiles in the order in which they lie in the buffer. Fails with E_INVALIDARG for a region that the resource
/// does not hold.
std::vector<Tile> WalkTiles(const Resource& resource, const TileShape& shape, const TileCoordinate& start,
                            const TileRegionSize& size);

/// What a copy between a tiled resource and a buffer covers.
struct TileCopyRegion {
    TileShape shape;
    std::vector<Tile> tiles;
};

/// The tiles of a copy whose blocks start at `bufferOffset`. Fails with E_INVALIDARG for a resource without a tile
/// shape, a region that it does not hold, a buffer that is none, and blocks that the buffer does not hold.
TileCopyRegion TileCopyRegionOf(const Resource& tiled, const TileCoordinate& start, const TileRegionSize& size,
                                const Resource& buffer, uint64_t bufferOffset);

} // namespace NUVRA
