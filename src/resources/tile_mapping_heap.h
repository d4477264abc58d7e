#pragma once

#include "resources/resource_context.h"

#include <velna/rla_resource_info.h>

#include <span>

namespace NUVRA {

class Resource;

/// The auxiliary surface of a reserved resource, and the allocations that back it. The application maps only the
/// tiles of the main surface, so that memory is the driver's and the Rla library's.
struct AuxBacking {
    std::span<const RlaTilePool> Pools() const
    {
        return libraryPools.size() > 1 ? libraryPools : std::span(&mappingHeap, auxSurface ? 1 : 0);
    }

    /// Null for a resource that has none.
    RlaResourceInfo* auxSurface = nullptr;
    RlaTilePool mappingHeap{};
    /// Begins with the mapping heap.
    std::span<const RlaTilePool> libraryPools;
};

/// Gives the resource its `tileMapping` heap the first time, and later makes the library's allocations resident.
/// Any thread may call it. Fails with E_OUTOFMEMORY.
AuxBacking PrepareAuxBacking(ResourceContext context, Resource& resource);

} // namespace NUVRA
