#pragma once

#include "resources/surface_plan.h"

namespace NUVRA {

struct AdapterSettings;

struct AllocationQuery {
    bool isPrimary = false;
    bool noColorAux = false;
    bool extensionSurfaceBit = false;
    uint64_t alignmentRestriction = 0; ///< Unless 0, no larger alignment is reported.
};

/// What a description needs wherever the resource may be placed, and so with every auxiliary surface that it could
/// get. None when the Rla library cannot lay it out.
std::optional<ResourceAllocationInfo> ComputeAllocationInfo(const MemoryContext& memory, const ResourceDesc& desc,
                                                            const AllocationQuery& query);

/// Under the packed-size setting, reports some resources with the size that applications expect of them. Returns by
/// how much a texture is then reported smaller than it is.
uint64_t AdjustAllocationInfo(const AdapterSettings& settings, const ResourceDesc& desc, ResourceAllocationInfo& info,
                              bool notPlacedInBuffer);

LegacyResourceAllocationInfo ToLegacyForm(const ResourceAllocationInfo& info);

} // namespace NUVRA
