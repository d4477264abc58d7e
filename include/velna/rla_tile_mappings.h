#pragma once

#include <velna/page_table_update.h>
#include <velna/rla_page_tables.h>
#include <velna/rla_resource_info.h>

#include <optional>

// The library works out what a tile-mapping call changes, and hands the driver each change as a request.

namespace NUVRA {

struct TileCoordinate;
struct TileRegionSize;
enum class TileRangeKind : uint32_t;

/// The update context of a tile-mapping call.
struct TileUpdateContext {
    /// The context of the translation-table callbacks.
    void* queue;
    void* batch;
    /// Of the queue's internal batch; both 0 when none is open.
    KernelHandle batchFence;
    uint64_t batchFenceValue;
};

struct RlaTileMappingUpdate {
    RlaResourceInfo* resource;
    uint32_t regionCount;
    const TileCoordinate* regionStarts;
    const TileRegionSize* regionSizes;
    uint32_t rangeCount;
    const TileRangeKind* rangeKinds;
    const uint32_t* heapStartTiles;
    const uint32_t* rangeTileCounts;
    uint32_t heapCount;
    const RlaTilePool* heap;
    /// With the allocations that back it.
    RlaResourceInfo* auxSurface;
    uint32_t auxPoolCount;
    const RlaTilePool* auxPools;
};

struct RlaTileMappingCopy {
    RlaResourceInfo* destination;
    const TileCoordinate* destinationStart;
    RlaResourceInfo* source;
    uint64_t reserved[4];
    const TileCoordinate* sourceStart;
    const TileRegionSize* size;
    uint32_t flags;
    uint32_t reservedTail;
};

/// The driver collects updates in this many arrays, and each request names one.
inline constexpr uint32_t TileUpdateArrayCount = 2;

struct RlaMapTilesRequest {
    RlaPageTableRequest header{.operation = RlaPageTableOperation::MapTiles};
    KernelHandle allocation;
    uint64_t allocationOffset;
    uint64_t base;
    uint64_t limit; ///< Counted from `base`, as is `start`.
    uint64_t start;
    uint64_t length;
    uint32_t array;
    uint64_t entryData;
};
static_assert(offsetof(RlaMapTilesRequest, allocation) == 40 && offsetof(RlaMapTilesRequest, entryData) == 96);

struct RlaUnmapTilesRequest {
    RlaPageTableRequest header{.operation = RlaPageTableOperation::UnmapTiles};
    uint64_t reserved;
    uint64_t address;
    uint64_t size;
    uint32_t array;
};
static_assert(offsetof(RlaUnmapTilesRequest, address) == 48 && offsetof(RlaUnmapTilesRequest, array) == 64);

struct RlaCopyTilesRequest {
    RlaPageTableRequest header{.operation = RlaPageTableOperation::CopyTiles};
    uint64_t source;
    uint64_t size;
    uint64_t destination;
    uint32_t array;
};
static_assert(offsetof(RlaCopyTilesRequest, source) == 40 && offsetof(RlaCopyTilesRequest, array) == 64);

/// What one of those three requests asks for.
struct RequestedTileUpdate {
    PageTableUpdate update;
    uint32_t array;
    uint64_t entryData = 0;
};

/// None for a mapping that reaches past its limit, and for any other operation.
inline std::optional<RequestedTileUpdate> TileUpdateOf(const RlaPageTableRequest& request)
{
    using enum PageTableUpdate::Kind;
    switch (request.operation) {
    case RlaPageTableOperation::MapTiles: {
        const auto& map = reinterpret_cast<const RlaMapTilesRequest&>(request);
        if (map.start + map.length > map.limit) {
            return std::nullopt;
        }
        return RequestedTileUpdate{{.kind = Map,
                                    .address = map.base + map.start,
                                    .size = map.length,
                                    .operand = map.allocation,
                                    .allocationOffset = map.allocationOffset,
                                    .allocationSize = map.length},
                                   map.array,
                                   map.entryData};
    }
    case RlaPageTableOperation::UnmapTiles: {
        const auto& unmap = reinterpret_cast<const RlaUnmapTilesRequest&>(request);
        return RequestedTileUpdate{
            {.kind = Unmap, .address = unmap.address, .size = unmap.size, .operand = PageTableUpdate::ReadsAsZero},
            unmap.array};
    }
    case RlaPageTableOperation::CopyTiles: {
        const auto& copy = reinterpret_cast<const RlaCopyTilesRequest&>(request);
        return RequestedTileUpdate{
            {.kind = Copy, .address = copy.source, .size = copy.size, .operand = copy.destination}, copy.array};
    }
    default: return std::nullopt;
    }
}

} // namespace NUVRA
