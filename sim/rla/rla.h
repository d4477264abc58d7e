#pragma once

#include "sim/rla/surface_layout.h"

#include <velna/rla.h>

#include <optional>
#include <vector>

// What the other stand-ins and the tests may ask of the resource-layout library.
namespace NUVRA::sim {

/// The GPU address ranges that every device is given. Ranges 6 and 8 hold state heaps, whose offsets have 32 bits.
inline constexpr GpuAddressRanges RlaAddressRanges = [] {
    GpuAddressRanges ranges{};
    for (uint64_t i = 0; i < ranges.size(); ++i) {
        const uint64_t start = (i + 1) << 38;
        ranges[i] = {start, start + (uint64_t{1} << (i == 6 || i == 8 ? 32 : 37))};
    }
    return ranges;
}();

/// The low half of the register pair in which an active page-table manager names its tables to a new context.
inline constexpr uint32_t PageTableRegister = 0x4200;

inline constexpr uint32_t RlaGpuAddressBits = 44;
inline constexpr uint32_t CpuVisibleSegmentSet = 0x5;
inline constexpr uint32_t PreferredCpuVisibleSegment = 0x3;

/// Seven bits, of which the upper six differ between any two usages that the driver knows.
uint32_t CachePolicyOf(RlaUsage usage);

struct RlaAllocationFacts {
    uint64_t size;
    uint32_t alignment;
    RlaUsage usage;
    RlaFlags flags; ///< As they were when the allocation was made.
    RlaSurfaceRequest request;
};

/// Reads an allocation's private data as the kernel driver does; none when the library did not write it.
std::optional<RlaAllocationFacts> DescribeAllocation(const void* privateData);

SurfaceLayout LayoutOf(const RlaResourceInfo& info);

/// Both count over all adapters. What is left when its adapter closes is a violation.
size_t LiveRlaInfos();
size_t LiveRlaContexts();

/// Records what the driver asks of the library for as long as it lives. Only one exists at a time.
struct RlaProbe {
    RlaProbe();
    ~RlaProbe();
    RlaProbe(const RlaProbe&) = delete;
    RlaProbe& operator=(const RlaProbe&) = delete;

    struct Registration {
        RlaDeviceRecord device;
        uint16_t word;
        uint8_t byte;
    };

    struct ResidencyNotice {
        RlaResidencyOperation operation;
        uint32_t count;
        std::vector<const RlaResourceInfo*> infos;
        uint64_t pagingQueue;
    };

    std::vector<RlaInitBlock> initialisations;
    std::vector<RlaUsage> cachePolicyQueries;
    std::vector<RlaDeviceOpenArgs> deviceOpens;
    std::vector<Registration> registrations;
    std::vector<RlaSurfaceRequest> requests;
    std::vector<ResidencyNotice> residencyNotices;
    uint32_t evictionsPrepared = 0;
    uint32_t pageTableManagersCreated = 0;
    uint32_t pageTableManagersDestroyed = 0;

    bool refuseDeviceOpen = false;
    /// Has multisampled layouts say that they are stored in a physical layout: the rows of each sample follow those of
    /// the one before, so a mip is as many times higher as it has samples. True to the storage of a single mip.
    bool physicalLayouts = false;
    /// Has every surface say that it is copied through a linear footprint: at its start, with its own pitches.
    bool linearFootprints = false;
    /// The rows to which the mips of colour textures laid out from now on are rounded: 4, 8 or 16.
    uint32_t verticalAlignment = 4;
    /// The columns to which the mips of colour textures laid out from now on say they are rounded: 4, 8 or 16. Only
    /// said: the mips lie where they would in any case, which is all the same for a texture of one mip.
    uint32_t horizontalAlignment = 4;
    /// Has reserved volumes laid out from now on keep their smallest mips in one tile, one behind another in depth,
    /// and tell where a mip or depth slice of such a volume starts by the tile that holds it and a slice of that tile.
    bool volumeMipTails = false;
    /// Handed to the devices that register from now on, in place of `RlaAddressRanges`.
    std::optional<GpuAddressRanges> addressRanges;
    std::optional<size_t> refuseRequest; ///< The index in `requests` of one that is to get no layout.
};

} // namespace NUVRA::sim
