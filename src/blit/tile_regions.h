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

} // namespace NUVRA
