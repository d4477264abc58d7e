/*
 * Turns tile-mapping updates and copies into page-table requests that go back through the driver's
 * callback. `Serve` is the entry for both: it bundles the callback's arguments in a `Requester`
 * and runs `Update` or `Copy`. These use `TileGrid` to turn regions into lists of byte offsets,
 * and send one request per 64 KB tile, except that an auxiliary surface is mapped in one piece.
 * Regions are checked in full before the first request, but a request that fails later does not
 * undo those already sent.
 */
#include "sim/rla/tile_mappings.h"

#include "base/align.h"
#include "sim/rla/formats.h"
#include "sim/rla/probe.h"
#include "sim/rla/resource_info.h"

#include <velna/ddi_tiles.h>
#include <velna/rla_tile_mappings.h>

#include <span>
#include <utility>

namespace NUVRA::sim {
namespace {

// The array number tells the page tables which mapping a request concerns; tiles of the resource
// itself go by the first, its auxiliary surface by the second.
constexpr uint32_t MainArray = 0;
constexpr uint32_t AuxArray = 1;

/// The tiles of a reserved resource, by their offsets in its GPU range.
class TileGrid {
public:
    // Only a reference to the surface inside the info is kept, so the info must outlive the grid.
    explicit TileGrid(const RlaResourceInfo& info) : surface_(ResourceInfo::Of(&info).surface) {}

    // Each mip in a volume's tail counts as one tile although they share it, so a walk over the
    // whole resource can yield the same offset more than once.
    uint32_t TileCount() const
    {
        uint32_t count = 0;
        for (uint32_t subresource = 0; subresource < SubresourceCount(); ++subresource) {
            const TileShape extent = ExtentOf(subresource);
            count += extent.width * extent.height * extent.depth;
        }
        return count;
    }

    /// False when the region does not lie inside the resource.
    bool AppendRegion(TileCoordinate start, TileRegionSize size, std::vector<uint64_t>& offsets) const
    {
        // Without a box the walk goes on from tile to tile and may cross into further
        // subresources. With a box each position is worked out afresh from the start, and the step
        // at the end of the loop has no effect. On failure the offsets found so far stay in the
        // list, which the callers then discard.
        TileCoordinate at = start;
        for (uint32_t i = 0; i < size.tileCount; ++i) {
            if (size.useBox) {
                at = InBox(start, size, i);
            }
            const TileShape extent = ExtentOf(at.subresource);
            if (at.subresource >= SubresourceCount() || at.x >= extent.width || at.y >= extent.height ||
                at.z >= extent.depth) {
                return false;
            }
            offsets.push_back(OffsetOf(at));
            at = Following(at, extent);
        }
        return true;
    }

private:
    uint32_t MipCount() const { return surface_.request.lastMipLevel + 1; }

    // Whatever has no tile shape is one row of tiles.
    uint32_t SubresourceCount() const { return surface_.layout.tile ? MipCount() * surface_.request.arraySize : 1; }

    TileShape ExtentOf(uint32_t subresource) const
    {
        const std::optional<TileShape>& tile = surface_.layout.tile;
        if (!tile) {
            // The main size of a reserved surface is a multiple of the tile size, so nothing is
            // cut off: a buffer of 100000 bytes was rounded up to 131072 and has 2 tiles.
            return {static_cast<uint32_t>(surface_.mainSize / TileBytes), 1, 1};
        }
        const RlaSurfaceRequest& request = surface_.request;
        const DxgiFormatInfo& format = *LayoutFormatInfo(request.format);
        // Takes texels, hence the block sizes in the tile's extent below. A width of 1000 at mip 1
        // is 500 texels, which need 4 tiles of 128.
        const auto tiles = [mip = subresource % MipCount()](uint64_t texels, uint32_t texelsPerTile) {
            return DivideRoundingUp(std::max(static_cast<uint32_t>(texels) >> mip, 1u), texelsPerTile);
        };
        return {tiles(request.width, tile->width * format.blockWidth),
                tiles(request.height, tile->height * format.blockHeight), tiles(request.depth, tile->depth)};
    }

    uint64_t OffsetOf(TileCoordinate at) const
    {
        const std::optional<TileShape>& tile = surface_.layout.tile;
        if (!tile) {
            return at.x * TileBytes;
        }
        // The mips of a volume's tail start at slices inside their one tile.
        const uint64_t offset = surface_.layout.Offset({.x = at.x * tile->width,
                                                        .y = at.y * tile->height,
                                                        .slice = at.z * tile->depth + at.subresource / MipCount(),
                                                        .mip = at.subresource % MipCount()});
        // Rounding down gives the start of the tile that holds the mip, so all mips of a tail
        // yield the same offset.
        return offset / TileBytes * TileBytes;
    }

    /// The depth of a box runs through the slices of a volume or of an array.
    TileCoordinate InBox(TileCoordinate at, TileRegionSize box, uint32_t index) const
    {
        // A box extent of 0 counts as 1. In a box 3 wide and 2 high, index 7 is in layer 1 at x 1,
        // y 0. For an array, a layer further means the same mip of the next slice, which is
        // `MipCount()` subresources on.
        const uint32_t width = std::max(box.width, 1u);
        const uint32_t height = std::max<uint32_t>(box.height, 1);
        const uint32_t layer = index / width / height;
        at.x += index % width;
        at.y += index / width % height;
        at.z += surface_.IsVolume() ? layer : 0;
        at.subresource += surface_.IsVolume() ? 0 : layer * MipCount();
        return at;
    }

    // Goes along x, then y, then z, and after the last tile to the first of the next subresource.
    // The position given must lie inside the extent.
    static TileCoordinate Following(TileCoordinate at, TileShape extent)
    {
        if (at.x + 1 < extent.width) {
            return {at.x + 1, at.y, at.z, at.subresource};
        }
        if (at.y + 1 < extent.height) {
            return {0, at.y + 1, at.z, at.subresource};
        }
        return at.z + 1 < extent.depth ? TileCoordinate{0, 0, at.z + 1, at.subresource}
                                       : TileCoordinate{0, 0, 0, at.subresource + 1};
    }

    const Surface& surface_;
};

/// The way back into the driver.
struct Requester {
    template <class Request>
    bool operator()(Request request) const
    {
        // The request is taken by value so that the context can be written into it. The call
        // points into this local copy, which ends with this function.
        request.header.updateContext = context;
        const RlaPageTableCall call{device, &request.header, sizeof request};
        const DriverScope scope;
        return callback(runtimeAdapter, &call, nullptr) == S_OK;
    }

    // `Serve` fills these by position, and the first two have the same type, so swapping them
    // would compile unnoticed.
    void* runtimeAdapter;
    void* device;
    TileUpdateContext* context;
    RlaPageTableCallback* callback;
};

// `start` is relative to the surface's base address, while `poolOffset` is relative to the pool's
// allocation; both are in bytes.
RlaMapTilesRequest Mapping(const RlaResourceInfo& surface, uint64_t start, uint64_t length, const RlaTilePool& pool,
                           uint64_t poolOffset, uint32_t array)
{
    return {.allocation = pool.allocation,
            .allocationOffset = poolOffset,
            .base = surface.GetMappedGpuAddress(),
            .limit = surface.GetSize(RlaSizeKind::Total),
            .start = start,
            .length = length,
            .array = array,
            .entryData = surface.GetMapFlags()};
}

/// Without sizes a region is one tile, and without starts as well it is the whole resource.
std::optional<std::vector<uint64_t>> TilesOfRegions(const RlaTileMappingUpdate& update)
{
    const TileGrid grid(*update.resource);
    const TileRegionSize implied{.tileCount = update.regionStarts ? 1 : grid.TileCount()};
    std::vector<uint64_t> offsets;
    for (uint32_t i = 0; i < update.regionCount; ++i) {
        if (!grid.AppendRegion(update.regionStarts ? update.regionStarts[i] : TileCoordinate{},
                               update.regionSizes ? update.regionSizes[i] : implied, offsets)) {
            return std::nullopt;
        }
    }
    return offsets;
}

bool UpdateRange(const Requester& request, const RlaTileMappingUpdate& update, uint32_t range,
                 std::span<const uint64_t> tiles)
{
    const TileRangeKind kind = update.rangeKinds ? update.rangeKinds[range] : TileRangeKind::Consecutive;
    uint64_t heapOffset = update.heapStartTiles ? update.heapStartTiles[range] * TileBytes : 0;
    // Stops at the first tile whose request fails.
    return std::ranges::all_of(tiles, [&](uint64_t tile) {
        if (kind == TileRangeKind::Skip) {
            return true;
        }
        if (kind == TileRangeKind::Null) {
            // Unmapping takes the full GPU address, where a mapping gives base and start apart.
            return request(RlaUnmapTilesRequest{
                .address = update.resource->GetMappedGpuAddress() + tile, .size = TileBytes, .array = MainArray});
        }
        // Only a consecutive range moves on in the heap: from heap tile 5, three tiles get 5, 6
        // and 7. Any other kind that arrives here maps all three to tile 5.
        const uint64_t source =
            std::exchange(heapOffset, heapOffset + (kind == TileRangeKind::Consecutive ? TileBytes : 0));
        // A heap is required only here, since skipped and null ranges do not read from one.
        return update.heap && request(Mapping(*update.resource, tile, TileBytes, *update.heap, source, MainArray));
    });
}

bool Update(const Requester& request, const RlaTileMappingUpdate& update)
{
    const auto regionTiles = TilesOfRegions(update);
    if (!regionTiles) {
        return false;
    }
    std::span tiles = *regionTiles;
    for (uint32_t range = 0; range < update.rangeCount; ++range) {
        // Ranges use up the tiles of all regions as one list, whatever the region borders. With
        // regions of 4 and 2 tiles and two ranges of 3, the second range gets the last tile of the
        // first region. Without counts a range takes all that is left.
        const size_t count = update.rangeTileCounts ? update.rangeTileCounts[range] : tiles.size();
        if (count > tiles.size() || !UpdateRange(request, update, range, tiles.first(count))) {
            return false;
        }
        tiles = tiles.subspan(count);
    }
    if (!update.auxSurface) {
        return true;
    }
    const RlaTilePool& pool = update.auxPools[0];
    // The smaller of the two sizes keeps the mapping within the pool.
    const uint64_t size = std::min(update.auxSurface->GetSize(RlaSizeKind::Total), pool.info->GetWidth());
    return request(Mapping(*update.auxSurface, 0, size, pool, 0, AuxArray));
}

bool Copy(const Requester& request, const RlaTileMappingCopy& copy)
{
    std::vector<uint64_t> from;
    std::vector<uint64_t> to;
    bool valid = copy.sourceStart && copy.destinationStart && copy.size &&
                 TileGrid(*copy.source).AppendRegion(*copy.sourceStart, *copy.size, from) &&
                 TileGrid(*copy.destination).AppendRegion(*copy.destinationStart, *copy.size, to);
    // Regions of one resource may overlap.
    if (valid && copy.source == copy.destination && to > from) {
        // When the destination lies further on, copying runs from the end, so that no source is
        // overwritten before it is read: tiles 0 to 2 moved to 1 to 3 go 2, 1, 0. Both lists are
        // reversed to keep their pairs.
        std::ranges::reverse(from);
        std::ranges::reverse(to);
    }
    // Both lists have one entry per tile of the shared size, so one index serves for both.
    for (size_t i = 0; valid && i < from.size(); ++i) {
        valid = request(RlaCopyTilesRequest{.source = copy.source->GetMappedGpuAddress() + from[i],
                                            .size = TileBytes,
                                            .destination = copy.destination->GetMappedGpuAddress() + to[i],
                                            .array = MainArray});
    }
    return valid;
}

template <auto Operation, class Block, class Last>
uint32_t Serve(RlaContext*, void* runtimeAdapter, void* device, uint32_t, TileUpdateContext* context,
               RlaPageTableManager*, Block block, RlaPageTableCallback* callback, uint32_t, Last)
{
    const StandInScope scope;
    // Returns 0 for success and 1 for failure. A fault that strikes fails the call before any
    // request is made.
    return Faults::Strike() || !Operation(Requester{runtimeAdapter, device, context, callback}, block);
}

} // namespace

void AddTileMappingOperations(RlaContext::Table& table)
{
    table.Set<RlaContextSlot::UpdateTileMappings>(Serve<Update>);
    table.Set<RlaContextSlot::CopyTileMappings>(Serve<Copy>);
    // Answers directly, without `Serve`, and so is not subject to its faults.
    table.Set<RlaContextSlot::GetMappingStorageSize>(
        [](const RlaContext*, const RlaResourceInfo* info, uint64_t limit) {
            return std::min(info->GetSize(RlaSizeKind::MainSurface), limit);
        });
}

} // namespace NUVRA::sim
